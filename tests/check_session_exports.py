#!/usr/bin/env python3
"""Checks the export table of the session library against include/pelta/session.h.

Every function session.h declares must be exported, nothing else may be (in particular none of
the compatible library's Pelta_ names, which the engine inside it defines), and every name must
carry the lower-case pelta_ prefix.
Usage: check_session_exports.py LIBRARY HEADER [--nm=PATH] [--objdump=PATH]
  --nm=PATH       the nm that reads LIBRARY's dynamic symbols (the target's for a cross build).
  --objdump=PATH  LIBRARY is a Windows DLL: read its export table with this objdump and check
                  that it imports system libraries only.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_exports import SYSTEM_DLLS, elf_exports, pe_exports  # noqa: E402


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    lib, header = args[0], args[1]
    objdump = next((f.split("=", 1)[1] for f in flags if f.startswith("--objdump=")), None)
    nm = next((f.split("=", 1)[1] for f in flags if f.startswith("--nm=")), "nm")

    text = open(header).read()
    declared = set(re.findall(r"^PELTA_SESSION_(?:API|EXTERN[^(]*?)\s+(\w+)\s*\(", text, re.M))
    ours, imports = pe_exports(lib, objdump) if objdump else elf_exports(lib, nm)
    problems = []
    for name in sorted(set(ours) - declared):
        problems.append(f"exported but not declared in the header: {name}")
    for name in sorted(declared - set(ours)):
        problems.append(f"declared but not exported: {name}")
    for name in sorted(set(ours) | declared):
        if not name.startswith("pelta_"):
            problems.append(f"not a pelta_ name: {name}")
    for dll in imports:
        if dll.lower() not in SYSTEM_DLLS:
            problems.append(f"imports {dll}, which is not a system library (link the runtime statically)")
    for p in problems:
        print(p)
    print(f"{len(ours)} names exported, {len(declared)} declared")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
