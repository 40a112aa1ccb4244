#!/usr/bin/env python3
"""Makes the .NET Standard 2.0 Pelta.Net.dll from one that Mono's compiler built against the .NET
Framework reference assemblies: every type it uses is looked up in the netstandard facade's list
of .NET Standard 2.0 types (any other fails the build), the assembly is disassembled (monodis),
its references to mscorlib, System and System.Core become references to netstandard 2.0.0.0, and
it is assembled again (ilasm). Mono's ilasm names mscorlib's ValueType and Enum itself for the
structs and enums that it assembles: those two type references are pointed at netstandard in the
metadata, and the reference to mscorlib that they needed is taken out. The result references
netstandard alone, which every runtime that implements .NET Standard 2.0 resolves to its own
types.

    retarget_netstandard.py IN.dll OUT.dll --facade netstandard.dll [--monodis monodis] [--ilasm ilasm]
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

FROM = ("mscorlib", "System", "System.Core")
# A type in a custom attribute's arguments is named with its assembly (the fixed buffers' element type).
QUALIFIED = re.compile(rb", (mscorlib|System|System\.Core), Version=4\.0\.0\.0, Culture=neutral, PublicKeyToken=b77a5c561934e089")
STANDARD_NAME = b", netstandard, Version=2.0.0.0, Culture=neutral, PublicKeyToken=cc7b13ffcd2ddd51"
BLOB = re.compile(r"=\s*\(((?:\s*(?:[0-9A-F]{2}\b|//[^\n]*))+)\s*\)")
NETSTANDARD = """.assembly extern netstandard
{
  .ver 2:0:0:0
  .publickeytoken = (CC 7B 13 FF CD 2D DD 51 )
}
"""


def monodis(tool: str, *args: str) -> str:
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def table(tool: str, option: str, path: str) -> list[str]:
    # "N: TEXT" rows after the table's title line.
    return [line.split(": ", 1)[1] for line in monodis(tool, option, path).splitlines()
            if re.match(r"^\d+: ", line)]


def retarget_blob(blob: bytes) -> bytes:
    """Renames the assembly in every assembly-qualified type name of an attribute's arguments; each
    is a string of one length byte and its UTF-8 bytes."""
    out = bytearray(blob)
    while (m := QUALIFIED.search(out)):
        end = m.end()
        start = next((s for s in range(m.start(), 0, -1) if out[s - 1] == end - s), None)
        if start is None or end - start + len(STANDARD_NAME) - len(m.group(0)) > 0x7F:
            raise ValueError("an assembly-qualified name in an attribute that is not a short string")
        renamed = bytes(out[start:m.start()]) + STANDARD_NAME
        out[start - 1:end] = bytes([len(renamed)]) + renamed
    return bytes(out)


def retarget_blobs(il: str) -> str:
    def one(m: re.Match) -> str:
        hexes = re.sub(r"//[^\n]*", "", m.group(1)).split()
        blob = retarget_blob(bytes(int(h, 16) for h in hexes))
        return "= (" + " ".join(f"{b:02X}" for b in blob) + ")"
    return BLOB.sub(one, il)


def references(tool: str, path: str) -> list[str]:
    return re.findall(r"Name=(\S+)", monodis(tool, "--assemblyref", path))


# ---- the metadata tables (ECMA-335 II.22, II.24), as far as AssemblyRef ----

TYPEREF, TYPEDEF, FIELD, METHODDEF, PARAM, INTERFACEIMPL, MEMBERREF, DECLSECURITY = 0x01, 0x02, 0x04, 0x06, 0x08, 0x09, 0x0A, 0x0E
STANDALONESIG, EVENT, PROPERTY, MODULEREF, TYPESPEC, ASSEMBLY, ASSEMBLYREF = 0x11, 0x14, 0x17, 0x1A, 0x1B, 0x20, 0x23
FILE, EXPORTEDTYPE, MANIFESTRESOURCE, GENERICPARAM, METHODSPEC, GENERICPARAMCONSTRAINT = 0x26, 0x27, 0x28, 0x2A, 0x2B, 0x2C
CODED = {  # tag bits and tables of each coded index
    "TypeDefOrRef": (2, [TYPEDEF, TYPEREF, TYPESPEC]),
    "HasConstant": (2, [FIELD, PARAM, PROPERTY]),
    "HasCustomAttribute": (5, [METHODDEF, FIELD, TYPEREF, TYPEDEF, PARAM, INTERFACEIMPL, MEMBERREF, 0x00, DECLSECURITY,
                               PROPERTY, EVENT, STANDALONESIG, MODULEREF, TYPESPEC, ASSEMBLY, ASSEMBLYREF, FILE,
                               EXPORTEDTYPE, MANIFESTRESOURCE, GENERICPARAM, GENERICPARAMCONSTRAINT, METHODSPEC]),
    "HasFieldMarshal": (1, [FIELD, PARAM]),
    "HasDeclSecurity": (2, [TYPEDEF, METHODDEF, ASSEMBLY]),
    "MemberRefParent": (3, [TYPEDEF, TYPEREF, MODULEREF, METHODDEF, TYPESPEC]),
    "HasSemantics": (1, [EVENT, PROPERTY]),
    "MethodDefOrRef": (1, [METHODDEF, MEMBERREF]),
    "MemberForwarded": (1, [FIELD, METHODDEF]),
    "CustomAttributeType": (3, [METHODDEF, MEMBERREF]),
    "ResolutionScope": (2, [0x00, MODULEREF, ASSEMBLYREF, TYPEREF]),
}
# Columns of tables 0x00 to 0x23: 1, 2 or 4 for a constant of that many bytes, "s"/"g"/"b" for an
# index into the strings, GUID or blob heap, ("t", TABLE) for an index into a table, or the name of
# a coded index.
F, M, P, T, E, R = ("t", FIELD), ("t", METHODDEF), ("t", PARAM), ("t", TYPEDEF), ("t", EVENT), ("t", PROPERTY)
COLUMNS = [
    [2, "s", "g", "g", "g"],                              # 0x00 Module
    ["ResolutionScope", "s", "s"],                        # 0x01 TypeRef
    [4, "s", "s", "TypeDefOrRef", F, M],                  # 0x02 TypeDef
    [F], [2, "s", "b"], [M],                              # 0x03 FieldPtr, 0x04 Field, 0x05 MethodPtr
    [4, 2, 2, "s", "b", P], [P], [2, 2, "s"],             # 0x06 MethodDef, 0x07 ParamPtr, 0x08 Param
    [T, "TypeDefOrRef"], ["MemberRefParent", "s", "b"],   # 0x09 InterfaceImpl, 0x0A MemberRef
    [2, "HasConstant", "b"],                              # 0x0B Constant
    ["HasCustomAttribute", "CustomAttributeType", "b"],   # 0x0C CustomAttribute
    ["HasFieldMarshal", "b"], [2, "HasDeclSecurity", "b"],  # 0x0D FieldMarshal, 0x0E DeclSecurity
    [2, 4, T], [4, F], ["b"], [T, E], [E],                # 0x0F ClassLayout .. 0x13 EventPtr
    [2, "s", "TypeDefOrRef"], [T, R], [R], [2, "s", "b"],  # 0x14 Event .. 0x17 Property
    [2, M, "HasSemantics"], [T, "MethodDefOrRef", "MethodDefOrRef"],  # 0x18 MethodSemantics, 0x19 MethodImpl
    ["s"], ["b"], [2, "MemberForwarded", "s", ("t", MODULEREF)], [4, F],  # 0x1A ModuleRef .. 0x1D FieldRVA
    [4, 4], [4], [4, 2, 2, 2, 2, 4, "b", "s", "s"],       # 0x1E EncLog, 0x1F EncMap, 0x20 Assembly
    [4], [4, 4, 4], [2, 2, 2, 2, 4, "b", "s", "s", "b"],  # 0x21, 0x22, 0x23 AssemblyRef
]
ASSEMBLYREF_NAME = 6
RESOLUTION_ASSEMBLYREF = 2          # the ResolutionScope tag of an AssemblyRef
ATTRIBUTE_ON_ASSEMBLYREF = 15       # the HasCustomAttribute tag of an AssemblyRef


def drop_corlib_reference(path: str) -> None:
    """Points the type references to mscorlib at netstandard, and takes mscorlib's reference out."""
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    directories = pe + 24 + (96 if magic == 0x10B else 112)
    section = [struct.unpack_from("<IIII", data, pe + 24 + optional + 40 * i + 8) for i in range(sections)]

    def offset(rva: int) -> int:
        for size, va, raw_size, raw in section:
            if va <= rva < va + max(size, raw_size):
                return raw + rva - va
        raise ValueError(f"RVA {rva:#x} is in no section")

    cli = offset(struct.unpack_from("<I", data, directories + 14 * 8)[0])
    root = offset(struct.unpack_from("<I", data, cli + 8)[0])
    count_at = root + 16 + struct.unpack_from("<I", data, root + 12)[0] + 2   # after the version and flags
    streams = {}
    header = count_at + 2
    for _ in range(struct.unpack_from("<H", data, count_at)[0]):
        start, size = struct.unpack_from("<II", data, header)
        end = data.index(b"\0", header + 8)
        streams[data[header + 8:end].decode()] = (root + start, size)
        header += 8 + (end - (header + 8) + 1 + 3) // 4 * 4   # the name with its NUL, to four bytes
    tables, tables_size = streams["#~"]
    strings = streams["#Strings"][0]
    heaps = data[tables + 6]
    valid = struct.unpack_from("<Q", data, tables + 8)[0]
    present = [t for t in range(64) if valid >> t & 1]
    rows = dict.fromkeys(range(64), 0)
    for i, t in enumerate(present):
        rows[t] = struct.unpack_from("<I", data, tables + 24 + 4 * i)[0]
    if rows[EXPORTEDTYPE] or rows[MANIFESTRESOURCE] or any(t > ASSEMBLYREF and t not in (0x29, GENERICPARAM, METHODSPEC, GENERICPARAMCONSTRAINT) for t in present):
        raise ValueError("tables beyond those of a plain library: not retargeted")
    heap_bit = {"s": 1, "g": 2, "b": 4}

    def width(column) -> int:
        if isinstance(column, int):
            return column
        if isinstance(column, tuple):
            return 2 if rows[column[1]] < 1 << 16 else 4
        if column in heap_bit:
            return 4 if heaps & heap_bit[column] else 2
        bits, targets = CODED[column]
        return 2 if max(rows[t] for t in targets) < 1 << (16 - bits) else 4

    widths = {t: [width(c) for c in COLUMNS[t]] for t in range(ASSEMBLYREF + 1)}
    starts = {}
    at = tables + 24 + 4 * len(present)
    for t in range(ASSEMBLYREF + 1):
        starts[t] = at
        at += rows[t] * sum(widths[t])

    def place(t: int, row: int, column: int) -> tuple[int, str]:
        w = widths[t]
        return starts[t] + (row - 1) * sum(w) + sum(w[:column]), "<H" if w[column] == 2 else "<I"

    def read(t: int, row: int, column: int) -> int:
        where, form = place(t, row, column)
        return struct.unpack_from(form, data, where)[0]

    def text(index: int) -> str:
        return data[strings + index:data.index(b"\0", strings + index)].decode()

    names = [text(read(ASSEMBLYREF, r, ASSEMBLYREF_NAME)) for r in range(1, rows[ASSEMBLYREF] + 1)]
    if "mscorlib" not in names:
        return
    if names.count("netstandard") != 1 or names.count("mscorlib") != 1 or names[-1] != "mscorlib":
        raise ValueError(f"assembly references {names}: not netstandard and then mscorlib")
    corlib, standard = len(names), names.index("netstandard") + 1
    for r in range(1, rows[0x0C] + 1):
        if read(0x0C, r, 0) == corlib << 5 | ATTRIBUTE_ON_ASSEMBLYREF:
            raise ValueError("a custom attribute sits on the mscorlib reference")
    for r in range(1, rows[TYPEREF] + 1):
        if read(TYPEREF, r, 0) == corlib << 2 | RESOLUTION_ASSEMBLYREF:
            where, form = place(TYPEREF, r, 0)
            struct.pack_into(form, data, where, standard << 2 | RESOLUTION_ASSEMBLYREF)
    # mscorlib's row, the last of AssemblyRef, goes: the tables after it move up by one row, and
    # the stream keeps its size.
    row_size = sum(widths[ASSEMBLYREF])
    cut = starts[ASSEMBLYREF] + (corlib - 1) * row_size
    end = tables + tables_size
    data[cut:end] = data[cut + row_size:end] + bytes(row_size)
    struct.pack_into("<I", data, tables + 24 + 4 * present.index(ASSEMBLYREF), rows[ASSEMBLYREF] - 1)
    open(path, "wb").write(data)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--facade", required=True, help="Mono's netstandard.dll facade (its types are .NET Standard 2.0)")
    ap.add_argument("--monodis", default="monodis")
    ap.add_argument("--ilasm", default="ilasm")
    a = ap.parse_args()

    refs = references(a.monodis, a.input)
    other = sorted(set(refs) - set(FROM))
    if other:
        print(f"retarget: {a.input} references {', '.join(other)}, which .NET Standard does not hold", file=sys.stderr)
        return 1
    standard = {row.split(" is in ")[0] for row in table(a.monodis, "--exported", a.facade)}
    if len(standard) < 1000:
        print(f"retarget: {a.facade} lists {len(standard)} types: not the netstandard facade", file=sys.stderr)
        return 1
    used = [t.split("]", 1)[1] for t in table(a.monodis, "--typeref", a.input)]
    # A nested type is listed by its own name in the facade, and stands or falls with its outer type.
    missing = sorted({t for t in used if t.split("/")[0] not in standard})
    if missing:
        print("retarget: not in .NET Standard 2.0: " + ", ".join(missing), file=sys.stderr)
        return 1

    il = monodis(a.monodis, a.input)
    for name in FROM:
        il = re.sub(r"^\.assembly extern " + re.escape(name) + r"\n\{\n[^}]*\}\n", "", il, flags=re.M)
    if ".assembly extern" in il:
        print("retarget: an assembly reference was left over in the disassembly", file=sys.stderr)
        return 1
    il = NETSTANDARD + retarget_blobs(re.sub(r"\[(?:mscorlib|System|System\.Core)\]", "[netstandard]", il))
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "retarget.il")
        with open(source, "w", encoding="utf-8") as f:
            f.write(il)
        done = subprocess.run([a.ilasm, "/dll", "/quiet", "/output:" + a.output, source], capture_output=True, text=True)
        if done.returncode != 0:
            print("retarget: ilasm failed:\n" + done.stdout + done.stderr, file=sys.stderr)
            return 1
    drop_corlib_reference(a.output)
    held = references(a.monodis, a.output)
    if held != ["netstandard"] or QUALIFIED.search(open(a.output, "rb").read()):
        print(f"retarget: {a.output} references {held} or names a type of the .NET Framework's assemblies, "
              "not netstandard alone", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
