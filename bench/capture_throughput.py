#!/usr/bin/python3
"""Capture throughput: mvtool capture (to /dev/null and to a file) and Python's
Board.stream against the bare MvReadBlock loop, same block size, same board;
and mvtool capture to /dev/null with the block it picks for the link.

    bench/capture_throughput.py [--build DIR] [--repetitions N] [--link-rate MB/S]

Runs under one morvane-sim with one board (started here).  Every repetition
runs each of the four once, each a process of its own that opens the board,
in ABBA order (reversed every other repetition) so that a drift of the
machine's speed favours none.  scripts/bench imports measure() for its table;
run alone, this prints the rates and their ratios.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BLOCK = 1 << 20
KINDS = ("bare", "null", "file", "python", "link")

# What a Python consumer does at least: takes every view, touches nothing.
PYTHON_ROUND = """
import sys, time, morvane
block, count = int(sys.argv[1]), int(sys.argv[2])
with morvane.Board() as board:
    board.read_block(0, block)                 # untimed, as in the C loop
    start = time.perf_counter()
    total = 0
    for view in board.stream(0, block, fixed=False, count=count):
        total += len(view)
    print(total / (time.perf_counter() - start))
"""

CAPTURED = re.compile(r"captured (\d+) bytes .* in ([0-9.]+) s ")


def run(command, stdin=None, env=None):
    done = subprocess.run(command, input=stdin, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"capture_throughput: {' '.join(command[:2])} failed: {done.stderr.strip()}")
    return done.stdout


def rate(kind, build, count, scratch):
    """Bytes per second of one round of count blocks."""
    if kind == "bare":
        answer = run([os.path.join(build, "bench", "read_block_loop")], stdin=f"{BLOCK} {count}\n")
        return float(answer.split()[-1])
    if kind == "python":
        env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"),
                   MORVANE_LIBRARY=os.path.join(build, "baseapi", "libmorvane-1.0.so.0"))
        return float(run([sys.executable, "-c", PYTHON_ROUND, str(BLOCK), str(count)], env=env))
    output = os.path.join(scratch, "capture.bin") if kind == "file" else "/dev/null"
    block = [] if kind == "link" else ["--block", str(BLOCK)]
    summary = run([os.path.join(build, "tools", "mvtool", "mvtool"), "capture", "0", *block,
                   "--bytes", str(BLOCK * count), "-o", output])
    found = CAPTURED.search(summary)
    if not found:
        sys.exit(f"capture_throughput: no summary in {summary!r}")
    return int(found.group(1)) / float(found.group(2))


def inner(build, repetitions, count):
    """Under the launcher: the rounds, as JSON {kind: [rate per repetition]}."""
    rates = {kind: [] for kind in KINDS}
    # The file goes where the build is, a real file system (not a tmpfs).
    with tempfile.TemporaryDirectory(dir=build) as scratch:
        for repetition in range(repetitions):
            order = KINDS if repetition % 2 == 0 else tuple(reversed(KINDS))
            for kind in order:
                rates[kind].append(rate(kind, build, count, scratch))
    print(json.dumps(rates))


def measure(build, repetitions, link_rate=None):
    """{kind: [bytes/s per repetition]} with the board's bulk data throttled
    to link_rate MB/s (None: as fast as the virtual board goes)."""
    # About a second a round unthrottled; a quarter of a GiB on a slow link.
    count = 256 if link_rate else 1024
    launcher = [os.path.join(build, "sim", "morvane-sim"), "--boards", "1"]
    if link_rate:
        launcher += ["--link-rate", str(link_rate)]
    print(f"running capture rounds{f' at {link_rate} MB/s' if link_rate else ''} ...", file=sys.stderr, flush=True)
    answer = run(launcher + ["--", sys.executable, os.path.abspath(__file__), "--inner", "--build", build,
                             "--repetitions", str(repetitions), "--count", str(count)])
    return json.loads(answer.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--link-rate", type=float)
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--count", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    if args.inner:
        inner(build, args.repetitions, args.count)
        return
    rates = measure(build, args.repetitions, args.link_rate)
    for kind in KINDS:
        base = "null" if kind in ("python", "link") else "bare"
        ratios = [r / b for r, b in zip(rates[kind], rates[base])]
        print(f"{kind:>7}: {statistics.median(rates[kind]) / 1e6:8.0f} MB/s, "
              f"vs {base} {statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f})")


if __name__ == "__main__":
    main()
