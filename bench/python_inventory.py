#!/usr/bin/env python3
"""The Python package's inventory iterator against the C collector, side by side in one run, each
against a fresh bench/flood_peer on loopback TCP (which streams tag reports as fast as the link
takes them). The runs take turns for three rounds and each keeps its best:

    C collector                      pelta_inventory_collector: the library's Pelta_ISO_GetTagUii loop
    Python iterator                  `for tag in reader.inventory()`: TagReports from the bulk collector
    Python, one checked call a report  reader.library.Pelta_ISO_GetTagUii in a loop, for comparison

    bench/python_inventory.py BUILD_DIR [SECONDS]

Nothing passes or fails here: it prints a table to compare.
"""
import os
import subprocess
import sys

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
peer_path = os.path.join(build, "bench", "pelta_flood_peer")
collector_path = os.path.join(build, "bench", "pelta_inventory_collector")
ENV = dict(os.environ, PYTHONPATH=os.path.join(build, "python", "pkg"),
           PELTA_LIBRARY=os.path.join(build, "libpelta.so.0"),
           PELTA_SESSION_LIBRARY=os.path.join(build, "libpelta-session.so.0"))

# Both Python runs count reports for SECONDS, looking at the clock every 4096 reports as the C
# collector does, and print "reports N seconds S".
ITERATOR = """
import sys, time, pelta
with pelta.Reader.open(f"tcp://127.0.0.1:{sys.argv[1]}") as reader:
    n, begin, limit = 0, time.monotonic(), float(sys.argv[2])
    for tag in reader.inventory():
        n += 1
        if not n & 4095 and time.monotonic() - begin >= limit:
            break
    print("reports", n, "seconds", time.monotonic() - begin)
"""
PER_CALL = """
import sys, time, pelta
with pelta.Reader.open(f"tcp://127.0.0.1:{sys.argv[1]}") as reader:
    lib, h, rec = reader.library, reader.handle, pelta.TagUiiRecord()
    get = lib.Pelta_ISO_GetTagUii
    lib.Pelta_ISO_InventoryContinue(h, 0, 0)
    n, begin, limit = 0, time.monotonic(), float(sys.argv[2])
    while True:
        for _ in range(4096):
            n += get(h, rec, 200) == pelta.RC_OK
        if time.monotonic() - begin >= limit:
            break
    took = time.monotonic() - begin
    lib.Pelta_ISO_InventoryStop(h, 2000)
    print("reports", n, "seconds", took)
"""


def run(command):
    p = subprocess.Popen([peer_path, "--tcp"], stdout=subprocess.PIPE, text=True)
    try:
        kind, port = p.stdout.readline().split()
        assert kind == "tcp", kind
        out = subprocess.run([*command, port, str(seconds)], capture_output=True, text=True, check=True,
                             env=ENV).stdout
    finally:
        p.terminate()
        p.wait(timeout=10)
    words = out.split()
    return int(words[1]) / float(words[3])


def main():
    runs = [("C collector (Pelta_ISO_GetTagUii)", [collector_path]),
            ("Python iterator (bulk collector)", [sys.executable, "-c", ITERATOR]),
            ("Python, one checked call a report", [sys.executable, "-c", PER_CALL])]
    best = {name: 0.0 for name, _ in runs}
    for _ in range(3):
        for name, command in runs:
            best[name] = max(best[name], run(command))
    base = best[runs[0][0]]
    print(f"{'run':40} {'reports/s':>12} {'of C':>7}")
    for name, rate in best.items():
        print(f"{name:40} {rate:12,.0f} {100 * rate / base:6.2f}%")


if __name__ == "__main__":
    main()
