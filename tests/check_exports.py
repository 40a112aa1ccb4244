#!/usr/bin/env python3
"""Checks the dynamic export table of the built library against the public header.

Every function the header declares must be exported, nothing else may be, and the two
pairs of names that share an entry point must resolve to one address.
Usage: check_exports.py LIBRARY HEADER [--complete] [--nm=PATH] [--objdump=PATH]
  --complete      also require the full table: the 116 names of exports_116.txt on
                  114 distinct addresses.
  --nm=PATH       the nm that reads LIBRARY's dynamic symbols: the target's for a cross
                  build (aarch64-linux-gnu-nm); nm when not given.
  --objdump=PATH  LIBRARY is a Windows DLL: read its export table with this objdump
                  (x86_64-w64-mingw32-objdump, i686-w64-mingw32-objdump) and check
                  that it imports system libraries only.
"""
import os
import re
import subprocess
import sys

ALIASES = [("Pelta_ISO_GetTagResp", "Pelta_GB_GetTagResp"),
           ("Pelta_GRL_GetRFIcReg", "Pelta_GRL_SetRFIcReg")]
FULL_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "exports_116.txt")
# What a DLL linked with -static may import: the system libraries every Windows has.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "wsock32.dll"}


def elf_exports(lib, nm="nm"):
    out = subprocess.run([nm, "-D", "--defined-only", lib], check=True,
                         capture_output=True, text=True).stdout
    exported = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            exported[parts[2]] = parts[0]
    # The dynamic table of a shared library also carries the linker's own section symbols.
    return {n: a for n, a in exported.items()
            if not n.startswith(("_init", "_fini", "__bss", "_edata", "_end"))}, []


def pe_exports(lib, objdump):
    """Names and RVAs of a DLL's export table, and the DLLs it imports."""
    out = subprocess.run([objdump, "-p", lib], check=True, capture_output=True, text=True).stdout
    rvas = {}    # export address table index -> RVA
    names = {}   # name -> export address table index
    section = None
    for line in out.splitlines():
        if line.startswith("Export Address Table --"):
            section = "eat"
            continue
        if line.startswith("[Ordinal/Name Pointer] Table"):
            section = "names"
            continue
        if not line.strip():
            section = None
            continue
        if section == "eat":
            m = re.match(r"\s*\[\s*(\d+)\]\s+\+base\[\s*\d+\]\s+([0-9a-fA-F]+)\s+Export RVA", line)
            if m:
                rvas[int(m.group(1))] = m.group(2).lower()
        elif section == "names":
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
            if m:
                names[m.group(2)] = int(m.group(1))
    imports = re.findall(r"^\s*DLL Name:\s*(\S+)", out, re.M)
    return {n: rvas.get(i, f"?{i}") for n, i in names.items()}, imports


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    lib, header = args[0], args[1]
    complete = "--complete" in flags
    objdump = next((f.split("=", 1)[1] for f in flags if f.startswith("--objdump=")), None)
    nm = next((f.split("=", 1)[1] for f in flags if f.startswith("--nm=")), "nm")

    declared = set(re.findall(r"^PELTA_API\s+(Pelta_\w+)\s*\(", open(header).read(), re.M))
    ours, imports = pe_exports(lib, objdump) if objdump else elf_exports(lib, nm)
    problems = []
    for name in sorted(set(ours) - declared):
        problems.append(f"exported but not declared in the header: {name}")
    for name in sorted(declared - set(ours)):
        problems.append(f"declared but not exported: {name}")
    for a, b in ALIASES:
        if a in ours and b in ours and ours[a] != ours[b]:
            problems.append(f"{a} and {b} must share one entry point")
    for dll in imports:
        if dll.lower() not in SYSTEM_DLLS:
            problems.append(f"imports {dll}, which is not a system library (link the runtime statically)")
    if complete:
        full = {line.strip() for line in open(FULL_TABLE) if line.strip()}
        for name in sorted(full - set(ours)):
            problems.append(f"missing from the full table: {name}")
        for name in sorted(set(ours) - full):
            problems.append(f"not in the full table: {name}")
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
