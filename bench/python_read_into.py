#!/usr/bin/env python3
"""Throughput of Board.read_block_into against MvReadBlock called from C.

    bench/python_read_into.py [BUILD_DIR]     (default: build)

Serves one virtual board with BUILD_DIR/sim/morvane-sim and, under it,
alternates runs of BUILD_DIR/bench/read_block_loop (the C loop, a process of
its own) and of the same loop in Python with read_block_into on one
preallocated bytearray, for each block size.  Prints the best of the rounds of each, in MB/s, and the
ratio Python / C; the binding aims at 0.95 or more from 1 MiB on.  Not a
test: the figures depend on the machine.
"""

from __future__ import annotations

import os
import pathlib
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parent.parent
SIZES = {1 << 20: 200, 4 << 20: 50, 0xFFE000: 12}  # block size: reads per round
ROUNDS = 9


def python_throughput(size: int, count: int) -> float:
    import morvane

    buffer = bytearray(size)
    with morvane.Board() as board:
        board.read_block_into(0, buffer)  # warm-up, as the C loop does
        start = time.perf_counter()
        for _ in range(count):
            board.read_block_into(0, buffer)
        return size * count / (time.perf_counter() - start)


def c_throughput(loop: pathlib.Path, size: int, count: int) -> float:
    done = subprocess.run([str(loop), str(size), str(count)], check=True, capture_output=True, text=True)
    return float(done.stdout)


def main() -> int:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    loop = build / "bench" / "read_block_loop"
    if "UMOCKDEV_DIR" not in os.environ:  # not yet under the launcher
        os.environ.setdefault("MORVANE_LIBRARY", str(build / "baseapi" / "libmorvane-1.0.so.0"))
        simulator = str(build / "sim" / "morvane-sim")
        os.execv(simulator, [simulator, "--boards", "1", "--", sys.executable, __file__, str(build)])
    sys.path.insert(0, str(SOURCE / "python"))

    print(f"{'block':>10} {'C MB/s':>10} {'Python MB/s':>12} {'ratio':>7}")
    for size, count in SIZES.items():
        runs = {"C": lambda: c_throughput(loop, size, count), "Python": lambda: python_throughput(size, count)}
        best = dict.fromkeys(runs, 0.0)
        for round_ in range(ROUNDS):
            # Alternating which goes first evens out drifts of the machine.
            for name in sorted(runs, reverse=round_ % 2 == 1):
                best[name] = max(best[name], runs[name]())
        print(f"{size:>10} {best['C'] / 1e6:>10.0f} {best['Python'] / 1e6:>12.0f} {best['Python'] / best['C']:>7.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
