#!/usr/bin/python3
"""Register round trips through an FPGA model plug-in: the Verilated example
design (examples/fpga-model) against a C model (the test model unruly_model,
plain memory), each behind its own morvane-sim in traffic time.

    bench/model_round_trips.py [--build DIR] [--repetitions N]

Every repetition runs `mvtool bench --read-only` once per model, in ABBA
order, so that a drift of the machine's speed favours neither.  scripts/bench
imports measure() for its table (nothing when a model is not built); run
alone, this prints the rates and their ratio.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODELS = {"rtl": ("examples", "fpga-model", "libmorvane-fpga-example.so"),
          "c": ("tests", "fpga_model", "libunruly_model.so")}
# Inside the example's pattern window, which every read of the C model's memory decodes too.
ADDRESS = "0x10000"


def paths(build: str) -> dict[str, str] | None:
    found = {kind: os.path.join(build, *parts) for kind, parts in MODELS.items()}
    return found if all(os.path.exists(path) for path in found.values()) else None


def rate(build: str, model: str) -> float:
    """Round trips per second of one mvtool bench run on a board with model."""
    command = [os.path.join(build, "sim", "morvane-sim"), "--time", "traffic", "--fpga-model", model, "--",
               os.path.join(build, "tools", "mvtool", "mvtool"), "bench", "--read-only", "--address", ADDRESS,
               "--size", "4096", "--seconds", "2", "--json"]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"model_round_trips: {os.path.basename(model)}: {done.stderr.strip()}")
    return float(json.loads(done.stdout)["registers"]["round_trips_per_s"])


def measure(build: str, repetitions: int) -> dict[str, list[float]] | None:
    """{"rtl": [...], "c": [...]} round trips per second, or None when a model is not built."""
    models = paths(build)
    if models is None:
        return None
    rates: dict[str, list[float]] = {kind: [] for kind in MODELS}
    for repetition in range(repetitions):
        order = list(MODELS) if repetition % 2 == 0 else list(reversed(MODELS))
        for kind in order:
            rates[kind].append(rate(build, models[kind]))
    return rates


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repetitions", type=int, default=4)
    args = parser.parse_args()
    rates = measure(args.build, args.repetitions)
    if rates is None:
        sys.exit(f"model_round_trips: build the example model and the tests in {args.build} first")
    rtl, c = statistics.median(rates["rtl"]), statistics.median(rates["c"])
    print(f"RTL example {rtl:.0f}/s, C model {c:.0f}/s: the RTL round trip costs {c / rtl:.2f} x the C one")


if __name__ == "__main__":
    main()
