#!/usr/bin/env python3
"""Throughput of Board.read_block_into against MvReadBlock called from C.

    bench/python_read_into.py [BUILD_DIR]     (default: build)

Serves two virtual boards with BUILD_DIR/sim/morvane-sim.  Under it,
BUILD_DIR/bench/read_block_loop (the C loop, a process of its own) holds one
board and this script the other; rounds of the C loop and of the same loop in
Python (read_block_into on one preallocated bytearray) alternate, for each
block size.  Prints the best round of each in MB/s, their ratio Python / C,
and the median of the ratios of neighbouring rounds; the binding aims at 0.95
or more from 1 MiB on.  Not a test: the figures depend on the machine.
"""

from __future__ import annotations

import os
import pathlib
import statistics
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parent.parent
SIZES = {1 << 20: 60, 4 << 20: 16, 0xFFE000: 4}  # block size: reads per round
ROUNDS = 21


class CLoop:
    """The C loop process: one round per request."""

    def __init__(self, program: pathlib.Path) -> None:
        self.process = subprocess.Popen([str(program)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert self.process.stdin and self.process.stdout  # both are pipes
        self.requests, self.answers = self.process.stdin, self.process.stdout
        if self.answers.readline().strip() != "ready":
            raise SystemExit("read_block_loop did not start")

    def throughput(self, size: int, count: int) -> float:
        self.requests.write(f"{size} {count}\n")
        self.requests.flush()
        answer = self.answers.readline()
        if not answer:
            raise SystemExit("read_block_loop failed")
        return float(answer)

    def close(self) -> None:
        self.requests.close()
        self.process.wait()


def python_throughput(board, buffer: bytearray, count: int) -> float:
    board.read_block_into(0, buffer)  # untimed, as in the C loop
    start = time.perf_counter()
    for _ in range(count):
        board.read_block_into(0, buffer)
    return len(buffer) * count / (time.perf_counter() - start)


def main() -> int:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    if "UMOCKDEV_DIR" not in os.environ:  # not yet under the launcher
        os.environ.setdefault("MORVANE_LIBRARY", str(build / "baseapi" / "libmorvane-1.0.so.0"))
        simulator = str(build / "sim" / "morvane-sim")
        os.execv(simulator, [simulator, "--boards", "2", "--", sys.executable, __file__, str(build)])
    sys.path.insert(0, str(SOURCE / "python"))
    import morvane

    morvane.set_log_level(1)  # the C loop's board is in use: no warning about it
    c_loop = CLoop(build / "bench" / "read_block_loop")  # takes the first free board
    print(f"{'block':>10} {'C MB/s':>10} {'Python MB/s':>12} {'ratio':>7} {'median':>7}")
    with morvane.Board() as board:                      # and this one the other
        for size, count in SIZES.items():
            buffer = bytearray(size)
            c_rounds, python_rounds = [], []
            for _ in range(ROUNDS):
                c_rounds.append(c_loop.throughput(size, count))
                python_rounds.append(python_throughput(board, buffer, count))
            # Each Python round against the mean of the C rounds either side.
            pairs = [p / ((c_rounds[i] + c_rounds[min(i + 1, ROUNDS - 1)]) / 2) for i, p in enumerate(python_rounds)]
            best_c, best_python = max(c_rounds), max(python_rounds)
            print(f"{size:>10} {best_c / 1e6:>10.0f} {best_python / 1e6:>12.0f} "
                  f"{best_python / best_c:>7.3f} {statistics.median(pairs):>7.3f}")
    c_loop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
