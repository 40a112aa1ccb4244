#!/usr/bin/env python3
"""The gateway's CPU at the serial line rate under qemu-user (an ARM build) against the build
machine's own build, side by side in one run. Not a test: it measures.

  qemu_line_rate.py --native GATEWAY --emulated "qemu-aarch64-static -L / GATEWAY" [--seconds S] [--rounds N]

Each round runs one gateway of each build, one after the other, against the same native emulator
paced at 115200 baud 8N2 (about 361 reports a second, 20 tags) into one Mosquitto, as
`gw_bench.py single --line-rate` does. The CPU of the emulated gateway is qemu's (the translation
included), the price of running the ARM build here, not of an ARM board. It prints a JSON line a
run and one with the medians and the ratio emulated / native of the gateway's CPU.

Needs PELTA_SIM (the native emulator) and GW_BENCH_SUB (the native subscriber), as gw_bench.py."""

import argparse
import json
import os
import shlex
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gw_bench  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--native", required=True, help="the build machine's pelta-gateway")
    ap.add_argument("--emulated", required=True, help="the ARM pelta-gateway as a command, its emulator first")
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--rounds", type=int, default=2)
    args = ap.parse_args()
    sim_args = ["--iso-tags", "20", "--rate", "0", "--line-rate"]
    runs = {"native": [], "emulated": []}
    workdir = tempfile.mkdtemp(prefix="pelta-qemu-bench-", dir=os.environ.get("GW_BENCH_DIR"))
    try:
        for round_ in range(args.rounds):
            for kind, command in (("native", shlex.split(args.native)), ("emulated", shlex.split(args.emulated))):
                run_dir = os.path.join(workdir, f"{kind}{round_}")
                os.mkdir(run_dir)
                result = gw_bench.run(1, args.seconds, sim_args, run_dir, gateway=command)
                result["gateway"] = kind
                print(json.dumps(result), flush=True)
                runs[kind].append(result)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    def median(kind, key):
        return round(statistics.median(r[key] for r in runs[kind]), 4)
    summary = {"rounds": args.rounds, "seconds": args.seconds}
    for kind in runs:
        summary[f"{kind}_reads_per_s"] = median(kind, "rate")
        summary[f"{kind}_cpu_core_fraction"] = median(kind, "gateway_cpu_core_fraction_each")
        summary[f"{kind}_cpu_us_per_read"] = median(kind, "gateway_cpu_us_per_read")
        summary[f"{kind}_p50_ms"] = median(kind, "p50_ms")
    summary["cpu_ratio_emulated_to_native"] = round(summary["emulated_cpu_core_fraction"] /
                                                    max(summary["native_cpu_core_fraction"], 1e-9), 2)
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
