#!/usr/bin/env python3
"""The console's inventory output against the C collector, side by side in one run, each against a
fresh bench/flood_peer on loopback TCP (which streams tag reports as fast as the link takes them):

    C collector                    the library's loop, nothing printed
    pelta --json > /dev/null       the goal: at least 2 M lines/s
    pelta --json | reader          a pipe that a reader drains
    pelta --json --line-buffered   one write a line, > /dev/null

    bench/console_inventory.py BUILD_DIR [SECONDS]

Nothing passes or fails here: it prints a table to compare.
"""
import os
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
peer_path = os.path.join(build, "bench", "pelta_flood_peer")
collector_path = os.path.join(build, "bench", "pelta_inventory_collector")
console_path = os.path.join(build, "tools", "cli", "pelta")


def peer():
    p = subprocess.Popen([peer_path, "--tcp"], stdout=subprocess.PIPE, text=True)
    kind, port = p.stdout.readline().split()
    assert kind == "tcp", kind
    return p, port


def stop(p):
    p.terminate()
    p.wait(timeout=10)


def collector():
    p, port = peer()
    try:
        out = subprocess.run([collector_path, port, str(seconds)], capture_output=True, text=True, check=True).stdout
    finally:
        stop(p)
    words = out.split()
    return int(words[1]), float(words[3])


def console(extra, stdout):
    p, port = peer()
    try:
        c = subprocess.Popen([console_path, "--tcp", f"127.0.0.1:{port}", "--json", "--verbose", *extra,
                              "inventory", "--seconds", str(seconds)], stdout=stdout, stderr=subprocess.PIPE,
                             text=True)
        lines = 0
        if stdout == subprocess.PIPE:
            while True:
                chunk = c.stdout.buffer.read1(1 << 16) if hasattr(c.stdout, "buffer") else c.stdout.read(1 << 16)
                if not chunk:
                    break
                lines += chunk.count(b"\n")
        _, err = c.communicate(timeout=seconds + 30)
    finally:
        stop(p)
    for line in err.splitlines():
        if "reports in" in line:  # "pelta: 4 tags, 1234567 reports in 3.00 s"
            words = line.split()
            return int(words[3]), float(words[6])
    raise RuntimeError(f"no summary from the console: {err[-500:]}")


def main():
    rows = []
    reports, took = collector()
    base = reports / took
    rows.append(("C collector (Pelta_ISO_GetTagUii)", base))
    with open(os.devnull, "w") as null:
        reports, took = console([], null)
        rows.append(("pelta --json > /dev/null", reports / took))
        reports, took = console([], subprocess.PIPE)
        rows.append(("pelta --json | reader", reports / took))
        reports, took = console(["--line-buffered"], null)
        rows.append(("pelta --json --line-buffered > /dev/null", reports / took))
    print(f"{'run':44} {'lines/s':>12} {'of C':>7}")
    for name, rate in rows:
        print(f"{name:44} {rate:12,.0f} {100 * rate / base:6.1f}%")


if __name__ == "__main__":
    main()
