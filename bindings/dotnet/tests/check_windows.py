#!/usr/bin/env python3
"""The Windows side of the .NET binding, which no .NET runtime here can run:

- the assembly's record layouts (written by the test runner's --layout-expected) compiled as
  static assertions by the i686 and x86_64 mingw-w64 compilers, the C layouts of win-x86 and
  win-x64;
- every DllImport name of the assembly (the runner's --imports) in the export table of each given
  pelta.dll, and the EPC binding's in the pelta-epc.dll beside it.

    check_windows.py --runner PeltaTests.exe --mono MONO --layout-c record_layout.c --include DIR...
                     [--dll ARCH=pelta.dll ...]      ARCH: x86_64 or i686

Each part whose tool or DLL is missing says SKIP; the exit status is 77 when nothing ran.
"""
from __future__ import annotations

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ARCHES = ("i686", "x86_64")


def tool(arch: str, name: str) -> str | None:
    for candidate in (f"{arch}-w64-mingw32-{name}-posix", f"{arch}-w64-mingw32-{name}"):
        path = shutil.which(candidate)
        if path:
            return path
    return None


def exports(objdump: str, dll: Path) -> set[str]:
    out = subprocess.run([objdump, "-p", str(dll)], check=True, capture_output=True, text=True).stdout
    # The name table of the export directory: "[ordinal] name" lines after "[Ordinal/Name Pointer] Table".
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    if len(table) != 2:
        raise SystemExit(f"{dll}: objdump shows no export name table")
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table[1], re.M))


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runner", required=True)
    ap.add_argument("--mono", default="mono")
    ap.add_argument("--layout-c", required=True)
    ap.add_argument("--include", action="append", default=[])
    ap.add_argument("--dll", action="append", default=[], metavar="ARCH=DLL")
    args = ap.parse_args()
    ran = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        expected = Path(tmp) / "expected.h"
        subprocess.run([args.mono, args.runner, "--layout-expected", str(expected)], check=True)
        lines = expected.read_text().splitlines()
        for arch in ARCHES:
            cc = tool(arch, "gcc")
            if not cc:
                print(f"SKIP layouts for {arch}: no {arch}-w64-mingw32-gcc (Debian: gcc-mingw-w64-{arch.replace('_', '-')}-posix)")
                continue
            ran += 1
            cmd = [cc, "-std=c11", "-fsyntax-only", "-Werror", f"-DPELTA_LAYOUT_EXPECTED=\"{expected}\"",
                   *[f"-I{d}" for d in args.include], args.layout_c]
            r = subprocess.run(cmd, capture_output=True, text=True)
            if r.returncode != 0:
                failed += 1
                print(f"FAIL the {arch} mingw compiler lays the records out otherwise than the assembly:\n{r.stderr}")
            else:
                print(f"ok   {len(lines)} sizes and offsets of the assembly's records hold for {arch}-w64-mingw32")

        imports: dict[str, list[str]] = {}
        for line in subprocess.run([args.mono, args.runner, "--imports"], check=True, capture_output=True,
                                   text=True).stdout.splitlines():
            library, name = line.split()
            imports.setdefault(library, []).append(name)
        for entry in args.dll:
            arch, _, dll = entry.partition("=")
            objdump = tool(arch, "objdump") or shutil.which(f"{arch}-w64-mingw32-objdump")
            if not objdump:
                print(f"SKIP the export tables beside {dll}: no {arch}-w64-mingw32-objdump")
                continue
            for library, names in sorted(imports.items()):
                path = Path(dll).with_name(library + ".dll")
                ran += 1
                missing = sorted(set(names) - exports(objdump, path))
                if missing or (library == "pelta" and len(names) != 116):
                    failed += 1
                    print(f"FAIL {path} ({arch}) does not export {missing} ({len(names)} imports)")
                else:
                    print(f"ok   all {len(names)} DllImport names of \"{library}\" are in the export table of {path} ({arch})")
        if not args.dll:
            print("SKIP the DLL export tables: this build names no Windows DLL (.ci/windows.sh checks both)")
    print(f"{ran - failed} passed, {failed} failed")
    if failed:
        return 1
    return 0 if ran else 77


if __name__ == "__main__":
    sys.exit(main())
