#!/usr/bin/env python3
"""Checks the dynamic export table of the built library against the public header.

Every function the header declares must be exported, nothing else may be, and the two
pairs of names that share an entry point must resolve to one address.
Usage: check_exports.py LIBRARY HEADER [--complete]
  --complete  also require the full table: 116 names on 114 distinct addresses.
"""
import re
import subprocess
import sys

ALIASES = [("Pelta_ISO_GetTagResp", "Pelta_GB_GetTagResp"),
           ("Pelta_GRL_GetRFIcReg", "Pelta_GRL_SetRFIcReg")]


def main():
    lib, header = sys.argv[1], sys.argv[2]
    complete = "--complete" in sys.argv[3:]
    declared = set(re.findall(r"^PELTA_API\s+(Pelta_\w+)\s*\(", open(header).read(), re.M))
    out = subprocess.run(["nm", "-D", "--defined-only", lib], check=True,
                         capture_output=True, text=True).stdout
    exported = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "TtWiV":
            exported[parts[2]] = parts[0]
        elif len(parts) == 3:
            exported[parts[2]] = parts[0]
    # The dynamic table of a shared library also carries the linker's own section symbols.
    ours = {n: a for n, a in exported.items() if not n.startswith(("_init", "_fini", "__bss", "_edata", "_end"))}
    problems = []
    for name in sorted(set(ours) - declared):
        problems.append(f"exported but not declared in the header: {name}")
    for name in sorted(declared - set(ours)):
        problems.append(f"declared but not exported: {name}")
    for a, b in ALIASES:
        if a in ours and b in ours and ours[a] != ours[b]:
            problems.append(f"{a} and {b} must share one entry point")
    if complete:
        if len(ours) != 116:
            problems.append(f"expected 116 exported names, found {len(ours)}")
        if len(set(ours.values())) != 114:
            problems.append(f"expected 114 distinct entry points, found {len(set(ours.values()))}")
    for p in problems:
        print(p)
    print(f"{len(ours)} names exported on {len(set(ours.values()))} entry points")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
