#!/usr/bin/env python3
"""Reader.Inventory() under Mono against the C collector, both through libpelta.so against the
TCP flood peer, taking turns for three rounds; each keeps its best round. The bare P/Invoke loop
(one Pelta_ISO_GetTagUii call per report from C#, nothing else) runs in the same turns: the
ceiling of one call per report on this runtime.

    compare.py SECONDS --peer pelta_flood_peer --collector pelta_dotnet_bench_collector
               --bench InventoryBench.exe [--mono mono]
"""
import argparse
import subprocess


def run(peer: str, cmd: list[str]) -> list[str]:
    p = subprocess.Popen([peer, "--tcp"], stdout=subprocess.PIPE, text=True)
    try:
        port = p.stdout.readline().split()[1]
        return subprocess.run(cmd(port), check=True, capture_output=True, text=True).stdout.split()
    finally:
        p.terminate()
        p.wait(10)


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("seconds", type=float)
    ap.add_argument("--peer", required=True)
    ap.add_argument("--collector", required=True)
    ap.add_argument("--bench", required=True)
    ap.add_argument("--mono", default="mono")
    a = ap.parse_args()
    best_c = best_dn = best_pi = 0.0
    per_report = 0.0
    for _ in range(3):
        c = run(a.peer, lambda port: [a.collector, port, str(a.seconds)])
        best_c = max(best_c, int(c[1]) / float(c[2]))
        b = run(a.peer, lambda port: [a.mono, a.bench, port, str(a.seconds), "--pinvoke"])
        best_pi = max(best_pi, int(b[1]) / float(b[2]))
        d = run(a.peer, lambda port: [a.mono, a.bench, port, str(a.seconds)])
        rate = int(d[1]) / float(d[2])
        if rate > best_dn:
            best_dn, per_report = rate, int(d[3]) / max(int(d[1]), 1)
    print(f"C collector (Pelta_ISO_GetTagUii):  {best_c / 1e3:8.1f} k reports/s")
    print(f"bare P/Invoke loop (Mono):          {best_pi / 1e3:8.1f} k reports/s   {best_pi / best_c * 100:.0f} % of C")
    print(f".NET Reader.Inventory() (Mono):     {best_dn / 1e3:8.1f} k reports/s   "
          f"{best_dn / best_c * 100:.0f} % of C, {per_report:.0f} bytes allocated a report")


if __name__ == "__main__":
    main()
