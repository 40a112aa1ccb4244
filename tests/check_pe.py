#!/usr/bin/env python3
"""Checks the hardening and the debug directory of a Windows DLL from its PE headers.

Usage: check_pe.py DLL [--pdb=NAME] [--timestamp=N] [--objdump=PATH] [--cfguard]
  always          ASLR (DYNAMIC_BASE) and DEP (NX_COMPAT); on x86_64 also HIGH_ENTROPY_VA; on x86
                  either a SafeSEH table in the load configuration or NO_SEH, and with NO_SEH (given
                  --objdump) no code that touches the SEH chain at fs:[0].
  --cfguard       Control Flow Guard: the GUARD_CF flag, and a load configuration with the guard's
                  flags, its function table and a check pointer that leads into the image.
  --pdb=NAME      the debug directory holds a CodeView (RSDS) entry naming NAME, exactly: no build
                  path; and the image carries no DWARF sections.
  --timestamp=N   the COFF header's TimeDateStamp (and the debug entries') is N.
A Control Flow Guard flag, when set, is checked as with --cfguard: a flag that no table backs
would promise what the loader does not do.
"""
import re
import struct
import subprocess
import sys

MACHINES = {0x14C: "x86", 0x8664: "x86_64"}
DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT, NO_SEH, GUARD_CF = 0x40, 0x20, 0x100, 0x400, 0x4000
DEBUG_DIR, LOAD_CONFIG_DIRECTORY = 6, 10
GUARD_CF_INSTRUMENTED, GUARD_CF_FUNCTION_TABLE_PRESENT = 0x100, 0x400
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
        self.image_base = (struct.unpack_from("<Q", data, opt + 24)[0] if self.pe32plus
                           else struct.unpack_from("<I", data, opt + 28)[0])
        self.image_size = struct.unpack_from("<I", data, opt + 56)[0]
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
        """The load configuration's SafeSEH and Control Flow Guard fields (None for those its size
        leaves out), or None without one."""
        rva, _ = self.directory(LOAD_CONFIG_DIRECTORY)
        if not rva:
            return None
        at = self.offset(rva)
        size = struct.unpack_from("<I", self.data, at)[0]
        # Offsets and widths of SEHandlerTable, SEHandlerCount, GuardCFCheckFunctionPointer,
        # GuardCFDispatchFunctionPointer, GuardCFFunctionTable, GuardCFFunctionCount, GuardFlags.
        word, fields = ("<Q", (96, 104, 112, 120, 128, 136)) if self.pe32plus else ("<I", (64, 68, 72, 76, 80, 84))
        width = struct.calcsize(word)
        names = ("seh_table", "seh_count", "guard_check", "guard_dispatch", "guard_table", "guard_count")
        config = {n: struct.unpack_from(word, self.data, at + o)[0] if size >= o + width else None
                  for n, o in zip(names, fields)}
        flags_at = fields[-1] + width
        config["guard_flags"] = struct.unpack_from("<I", self.data, at + flags_at)[0] if size >= flags_at + 4 else None
        return config

    def pointer_at(self, va):
        """The pointer stored at virtual address VA."""
        word = "<Q" if self.pe32plus else "<I"
        return struct.unpack_from(word, self.data, self.offset(va - self.image_base))[0]

    def in_image(self, va):
        return self.image_base <= va < self.image_base + self.image_size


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
    config = pe.load_config() or {}
    seh_count = config.get("seh_count")
    seh_table = bool(config.get("seh_table")) and bool(seh_count)
    if machine == "x86":
        need(flags & NO_SEH or seh_table, "structured exception handlers: a SafeSEH table, or NO_SEH")
        if flags & NO_SEH and "objdump" in opts:
            code = subprocess.run([opts["objdump"], "-d", path], check=True, capture_output=True,
                                  text=True).stdout
            # The chain's head is fs:[0] itself; fs:[reg] (objdump's %fs:0x0(%ebp)) reads the TEB
            # at an offset held in a register.
            touches = [line.strip() for line in code.splitlines() if re.search(r"%fs:0(x0)?(?![(\w])", line)]
            need(not touches, "NO_SEH: no code reads or writes the SEH chain at fs:[0]"
                 + (f" (first: {touches[0]})" if touches else ""))
    guard_flags = config.get("guard_flags") or 0
    if flags & GUARD_CF or "--cfguard" in argv:
        need(flags & GUARD_CF, "Control Flow Guard (GUARD_CF)")
        need(guard_flags & GUARD_CF_INSTRUMENTED and guard_flags & GUARD_CF_FUNCTION_TABLE_PRESENT
             and config.get("guard_table") and config.get("guard_count"),
             "Control Flow Guard: the load configuration holds the guard's flags and its function table"
             f" ({config.get('guard_count') or 0} functions, flags {guard_flags:#x})")
        # The loader swaps its own check into the pointer that the load configuration names; until
        # then (or on a loader without the guard) the pointer must lead to code in the image.
        check = config.get("guard_check")
        need(check and pe.in_image(check) and pe.in_image(pe.pointer_at(check)),
             "Control Flow Guard: the check pointer is in the image and leads into it")
    print(f"  --  Control Flow Guard {'on' if flags & GUARD_CF else 'off'}"
          f"{'' if machine != 'x86' else '; SafeSEH handlers ' + (str(seh_count) if seh_table else 'none (no table)')}")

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
