#!/usr/bin/python3
"""1 MiB block writes and reads through the AXI4 burst manager of the bus
models: the recorder design of tests/fpga_bus as a board's FPGA model under
morvane-sim in traffic time (mvtool bench), against bench/bus_testbench, a
plain Verilator testbench clocking the same design through the same manager
in one process.

    bench/model_bursts.py [--build DIR] [--repetitions N]

Every repetition runs each side once, in ABBA order, so that a drift of the
machine's speed favours neither.  scripts/bench imports measure() for its
table (nothing when the recorder or the testbench is not built); run alone,
this prints the rates and their ratios.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODEL = ("tests", "fpga_bus", "libbus_recorder_model.so")
TESTBENCH = ("bench", "bus_testbench")
MEMORY = "0x10000000"  # the recorder's AXI4 memory
SECONDS = 2


def run(command: list[str]) -> dict:
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"model_bursts: {os.path.basename(command[-1])}: {done.stderr.strip()}")
    return json.loads(done.stdout)


def cosimulated(build: str) -> dict:
    return run([os.path.join(build, "sim", "morvane-sim"), "--time", "traffic", "--fpga-model",
                os.path.join(build, *MODEL), "--", os.path.join(build, "tools", "mvtool", "mvtool"), "bench",
                "--address", MEMORY, "--size", str(1 << 20), "--seconds", str(SECONDS * 3 // 2), "--json"])


def testbench(build: str) -> dict:
    return run([os.path.join(build, *TESTBENCH), str(SECONDS)])


def measure(build: str, repetitions: int) -> dict[str, dict[str, list[float]]] | None:
    """{"cosim"|"testbench": {"write"|"read": [MB/s, ...]}}, or None when a side is not built."""
    if not all(os.path.exists(os.path.join(build, *parts)) for parts in (MODEL, TESTBENCH)):
        return None
    sides = {"cosim": cosimulated, "testbench": testbench}
    rates = {side: {"write": [], "read": []} for side in sides}
    for repetition in range(repetitions):
        for side in (list(sides) if repetition % 2 == 0 else list(reversed(sides))):
            result = sides[side](build)
            for direction in ("write", "read"):
                rates[side][direction].append(float(result[direction]["mb_per_s"]))
    return rates


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repetitions", type=int, default=4)
    args = parser.parse_args()
    rates = measure(args.build, args.repetitions)
    if rates is None:
        sys.exit(f"model_bursts: build the tests and the benchmarks in {args.build} first")
    for direction in ("write", "read"):
        cosim = statistics.median(rates["cosim"][direction])
        plain = statistics.median(rates["testbench"][direction])
        print(f"1 MiB {direction}s: co-simulated {cosim:.1f} MB/s, plain testbench {plain:.1f} MB/s, "
              f"ratio {cosim / plain:.2f}")


if __name__ == "__main__":
    main()
