#!/usr/bin/env python3
"""Checks the hardening and the debug directory of a Windows DLL from its PE headers.

Usage: check_pe.py DLL [--pdb=NAME] [--timestamp=N] [--objdump=PATH]
  always          ASLR (DYNAMIC_BASE) and DEP (NX_COMPAT); on x86_64 also HIGH_ENTROPY_VA; on x86
                  either a SafeSEH table in the load configuration or NO_SEH, and with NO_SEH (given
                  --objdump) no code that touches the SEH chain at fs:[0].
  --pdb=NAME      the debug directory holds a CodeView (RSDS) entry naming NAME, exactly: no build
                  path; and the image carries no DWARF sections.
  --timestamp=N   the COFF header's TimeDateStamp (and the debug entries') is N.
A Control Flow Guard flag, when set, must come with a load configuration that holds the guard's
function table: a flag that no table backs would promise what the loader does not do.
"""
import re
import struct
import subprocess
import sys

MACHINES = {0x14C: "x86", 0x8664: "x86_64"}
DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT, NO_SEH, GUARD_CF = 0x40, 0x20, 0x100, 0x400, 0x4000
DEBUG_DIR, LOAD_CONFIG_DIR = 6, 10
CODEVIEW = 2


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, sections, self.timestamp, _, _, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        self.pe32plus = magic == 0x20B
        self.dll_characteristics = struct.unpack_from("<H", data, opt + 70)[0]
        dirs = opt + (112 if self.pe32plus else 96)
        count = struct.unpack_from("<I", data, dirs - 4)[0]
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(count)]
        self.sections = []
        table = opt + opt_size
        for i in range(sections):
            name, vsize, rva, rsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(errors="replace"), rva, max(vsize, rsize), raw))

    def offset(self, rva):
        for _, start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} is in no section")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def debug_entries(self):
        rva, size = self.directory(DEBUG_DIR)
        if not rva:
            return []
        at = self.offset(rva)
        entries = []
        for i in range(size // 28):
            _, stamp, _, _, kind, length, _, raw = struct.unpack_from("<IIHHIIII", self.data, at + 28 * i)
            entries.append((kind, stamp, self.data[raw:raw + length]))
        return entries

    def load_config(self):
        """(SEHandlerCount or None, GuardCFFunctionCount or None) from the load configuration."""
        rva, _ = self.directory(LOAD_CONFIG_DIR)
        if not rva:
            return None, None
        at = self.offset(rva)
        size = struct.unpack_from("<I", self.data, at)[0]
        if self.pe32plus:
            seh = None
            guard = struct.unpack_from("<Q", self.data, at + 136)[0] if size >= 144 else None
        else:
            seh = struct.unpack_from("<I", self.data, at + 68)[0] if size >= 72 else None
            guard = struct.unpack_from("<I", self.data, at + 84)[0] if size >= 88 else None
        return seh, guard


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    opts = dict(a[2:].split("=", 1) for a in argv if a.startswith("--") and "=" in a)
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    path = args[0]
    with open(path, "rb") as f:
        pe = Pe(f.read())
    machine = MACHINES.get(pe.machine, hex(pe.machine))
    flags = pe.dll_characteristics
    problems = []

    def need(ok, what):
        print(f"  {'ok ' if ok else 'BAD'} {what}")
        if not ok:
            problems.append(what)

    print(f"{path}: {machine}, DllCharacteristics {flags:#06x}")
    need(flags & DYNAMIC_BASE, "ASLR (DYNAMIC_BASE)")
    need(flags & NX_COMPAT, "DEP (NX_COMPAT)")
    if machine == "x86_64":
        need(flags & HIGH_ENTROPY_VA, "high-entropy ASLR (HIGH_ENTROPY_VA)")
    seh_count, guard_count = pe.load_config()
    if machine == "x86":
        need(flags & NO_SEH or seh_count is not None,
             "structured exception handlers: a SafeSEH table, or NO_SEH")
        if flags & NO_SEH and "objdump" in opts:
            code = subprocess.run([opts["objdump"], "-d", path], check=True, capture_output=True,
                                  text=True).stdout
            touches = [line.strip() for line in code.splitlines() if re.search(r"%fs:0x0\b|%fs:0\b", line)]
            need(not touches, "NO_SEH: no code reads or writes the SEH chain at fs:[0]"
                 + (f" (first: {touches[0]})" if touches else ""))
    if flags & GUARD_CF:
        need(guard_count, "Control Flow Guard: the load configuration holds its function table")
    print(f"  --  Control Flow Guard {'on' if flags & GUARD_CF else 'off'}; "
          f"SafeSEH handlers {seh_count if seh_count is not None else 'none (no table)'}")

    if "pdb" in opts:
        names = []
        for kind, _, blob in pe.debug_entries():
            if kind == CODEVIEW and blob[:4] == b"RSDS":
                names.append(blob[24:].split(b"\0", 1)[0].decode(errors="replace"))
        need(names == [opts["pdb"]], f"the debug directory names {opts['pdb']} (found {names})")
        dwarf = [s[0] for s in pe.sections if s[0].startswith(".debug_") or s[0].startswith("/")]
        need(not dwarf, f"no DWARF sections in the image (found {dwarf})")
    if "timestamp" in opts:
        want = int(opts["timestamp"])
        need(pe.timestamp == want, f"TimeDateStamp {pe.timestamp} is {want}")
        stamps = {stamp for _, stamp, _ in pe.debug_entries()}
        need(stamps <= {want}, f"the debug entries' time stamps {sorted(stamps)} are {want}")
    if problems:
        print(f"{path}: {len(problems)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
