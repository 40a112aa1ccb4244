#!/usr/bin/env python3
"""Writes the low level of the .NET binding from the public C header, with the parser that the
Python bindings use (python/gen_bindings.py: declarations, `#define` lines and the two
header-only result functions, never comments).

    gen_dotnet.py HEADER --version-header FILE --cs OUT.cs [--layout-c OUT.c] [--session-header SESSION_H]

OUT.cs (namespace Pelta.Interop) holds one [DllImport] per exported function, one blittable
struct with explicit offsets per record, the result codes, status bytes and command codes as
constants, and the names and sentences of Pelta_ResultName / Pelta_ResultText as a lookup; with
--session-header also every function, record and constant of the session API (libpelta-session).
OUT.c prints every record's size and field offsets as the C compiler lays them out ("T size N",
"T.f N") and the name and sentence of every result from -300 to 300 ("name RC NAME", "text RC TEXT"); built with -DPELTA_LAYOUT_EXPECTED=\"FILE\" it instead checks at compile time that the
compiler agrees with FILE's PELTA_SIZE(T, n) and PELTA_FIELD(T, f, n) lines, which the tests
write from the compiled assembly, so that a cross compiler that cannot run checks it too.
"""
from __future__ import annotations

import argparse
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "python"))
import gen_bindings as G  # noqa: E402  (the one header parser)

CS_SCALARS = {"int32_t": "int", "uint8_t": "byte", "uint16_t": "ushort", "uint32_t": "uint"}
C_SIZES = {"int32_t": 4, "uint8_t": 1, "uint16_t": 2, "uint32_t": 4, "char": 1}
RECORD_TYPES = {**CS_SCALARS, "char": "byte"}   # a char field is a byte: text is the caller's to decode
KEYWORDS = set("""abstract as base bool break byte case catch char checked class const continue decimal
default delegate do double else enum event explicit extern false finally fixed float for foreach goto if
implicit in int interface internal is lock long namespace new null object operator out override params
private protected public readonly ref return sbyte sealed short sizeof stackalloc static string struct
switch this throw true try typeof uint ulong unchecked unsafe ushort using virtual void volatile
while""".split())


def ident(name: str) -> str:
    return "@" + name if name in KEYWORDS else name


def cs_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


def xml(text: str) -> str:
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def layout(fields: list[tuple[str, str, int]]) -> tuple[list[int], int]:
    """Offsets and size under natural alignment: each field at a multiple of its size, the record
    rounded up to its widest field. gcc and mingw-w64 (i686 and x86_64) lay these types out so."""
    offsets, at, widest = [], 0, 1
    for _, ctype, _count in fields:
        size = C_SIZES[ctype]
        at = (at + size - 1) // size * size
        offsets.append(at)
        at += size * max(_count, 1)
        widest = max(widest, size)
    return offsets, (at + widest - 1) // widest * widest


def cs_param(ctype: str, name: str, records: dict) -> tuple[str, str]:
    """The C# parameter declaration and the text shown in the docs."""
    base = ctype.replace("const ", "").rstrip("*").strip()
    if base == "pelta_session":
        # The opaque session: its pointer, and the pointer that receives it.
        return ("IntPtr* " if ctype.endswith("**") else "IntPtr ") + ident(name), f"{ctype} {name}"
    if not ctype.endswith("*"):
        return f"{CS_SCALARS[base]} {ident(name)}", f"{ctype} {name}"
    if base == "char":
        if not ctype.startswith("const "):
            raise G.HeaderError(f"{name}: a writable char buffer has no mapping here")
        return f"[MarshalAs(UnmanagedType.LPStr)] string {ident(name)}", f"{ctype} {name}"
    if base == "pelta_char16_t":
        return f"[MarshalAs(UnmanagedType.LPWStr)] string {ident(name)}", f"{ctype} {name}"
    if base == "void":
        return f"void* {ident(name)}", f"{ctype} {name}"
    target = CS_SCALARS.get(base) or (base if base in records else None)
    if target is None:
        raise G.HeaderError(f"{name}: no C# type for {ctype}")
    return f"{target}* {ident(name)}", f"{ctype} {name}"


_SESSION_FUNCTION = re.compile(r"\bPELTA_SESSION_API\s+(pelta_\w+)\s*\(([^)]*)\)\s*;")
_SESSION_DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(PELTA_(?:CANCELLED|DEFAULT_\w+|LINK_\w+))[ \t]+"
                               r"\(?[ \t]*(-?(?:0[xX][0-9A-Fa-f]+|\d+))[ \t]*\)?[ \t]*$", re.M)
_SESSION_FIELD = re.compile(r"^(?P<type>\w+)\s+(?P<name>\w+)\s*(?:\[\s*(?P<count>\d+)\s*\])?$")


class Session:
    """The parts of pelta/session.h that the bindings need: its functions, records and defines."""

    def __init__(self, text: str, h: G.Header) -> None:
        code = G._strip_comments(text)
        self.defines = {n: int(v, 0) for n, v in _SESSION_DEFINE.findall(code)}
        self.records: dict[str, list[tuple[str, str, int]]] = {}
        for tag, body, name in G._STRUCT.findall(code):
            fields = []
            for decl in (d.strip() for d in body.split(";")):
                if not decl:
                    continue
                m = _SESSION_FIELD.match(" ".join(decl.split()))
                if not m or m.group("type") not in C_SIZES:
                    raise G.HeaderError(f"{name}: a field this generator cannot lay out: {decl!r}")
                fields.append((m.group("name"), m.group("type"), int(m.group("count") or 0)))
            self.records[name] = fields
        self.functions = {n: [G._param(" ".join(p.split())) for p in ps.split(",")]
                          for n, ps in _SESSION_FUNCTION.findall(code)}
        if "pelta_session_open" not in self.functions or "pelta_iso_get_tag_uiis" not in self.functions:
            raise G.HeaderError("session.h: no pelta_session_open or pelta_iso_get_tag_uiis declared")
        self.all_records = {**h.records, **self.records}


def render_records(records: dict[str, list[tuple[str, str, int]]], header: str) -> list[str]:
    o: list[str] = []
    for name, fields in records.items():
        offsets, size = layout(fields)
        o += [f"    /// <summary>The C record <c>{name}</c> of {header}: {size} bytes, blittable, laid out as the",
              "    /// C compiler lays it out (natural alignment).</summary>",
              f"    [StructLayout(LayoutKind.Explicit, Size = {size})]",
              f"    public unsafe struct {name}",
              "    {",
              f"        /// <summary>The size of the C record in bytes.</summary>",
              f"        public const int CSize = {size};"]
        for (field, ctype, count), off in zip(fields, offsets):
            cs = RECORD_TYPES[ctype]
            decl = f"{ctype} {field}" + (f"[{count}]" if count else "")
            o.append(f"        /// <summary>C field <c>{decl}</c> at offset {off}.</summary>")
            if count:
                o.append(f"        [FieldOffset({off})] public fixed {cs} {ident(field)}[{count}];")
            else:
                o.append(f"        [FieldOffset({off})] public {cs} {ident(field)};")
        o += ["    }", ""]
    return o


def render_functions(functions: dict[str, list[tuple[str, str]]], records: dict, header: str) -> list[str]:
    o: list[str] = []
    for name, params in functions.items():
        decls = [cs_param(t, p, records) for t, p in params]
        o += ["",
              f"        /// <summary>The C function <c>int32_t {name}({xml(', '.join(d[1] for d in decls))})</c> of {header}.</summary>"]
        for (t, p), d in zip(params, decls):
            o.append(f"        /// <param name=\"{ident(p).lstrip('@')}\">C parameter <c>{xml(d[1])}</c>.</param>")
        o += ["        /// <returns>RC_OK (0), a negative <c>RC_</c> code, or a reader status byte 1..255;",
              "        /// <see cref=\"Results.Text\"/> gives its sentence.</returns>",
              "        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]",
              f"        public static extern int {name}({', '.join(d[0] for d in decls)});"]
    return o


def render_session(sess: Session) -> list[str]:
    o = ["    /// <summary>The session API's own constants (pelta/session.h), under their C names.</summary>",
         "    public static class SessionCodes",
         "    {"]
    for name, value in sess.defines.items():
        o.append(f"        /// <summary><c>{name}</c> ({value}).</summary>")
        o.append(f"        public const int {name} = {value};")
    o += ["    }", ""]
    o += render_records(sess.records, "pelta/session.h")
    o += ["    /// <summary>Every session function of pelta/session.h (libpelta-session), as declared there:",
          "    /// cdecl, C names, the session (an opaque pointer) in place of the handle.</summary>",
          "    [System.Security.SuppressUnmanagedCodeSecurity]",
          "    public static unsafe class SessionNativeMethods",
          "    {",
          "        /// <summary>The library name: <c>pelta-session.dll</c> on Windows, <c>libpelta-session.so</c> on Linux.</summary>",
          "        public const string Library = \"pelta-session\";",
          "",
          "        /// <summary><c>const char* pelta_result_text(int32_t rc)</c>: the sentence for any result,",
          "        /// <c>PELTA_CANCELLED</c> included.</summary>",
          "        /// <param name=\"rc\">A result code.</param>",
          "        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]",
          "        public static extern System.IntPtr pelta_result_text(int rc);"]
    o += render_functions(sess.functions, sess.all_records, "pelta/session.h")
    o += ["    }", ""]
    return o


def render_cs(h: G.Header, version: str, sess: "Session | None" = None) -> str:
    o: list[str] = [
        "// Generated by bindings/dotnet/gen_dotnet.py from include/pelta.h: do not edit.",
        "// <auto-generated/>",
        "using System;",
        "using System.Collections.Generic;",
        "using System.Reflection;",
        "using System.Runtime.InteropServices;",
        "",
        f"[assembly: AssemblyTitle(\"Pelta.Net\")]",
        f"[assembly: AssemblyDescription(\"pelta for .NET: drives a UHF RFID reader over a serial port or TCP\")]",
        f"[assembly: AssemblyVersion(\"{version}.0\")]",
        f"[assembly: AssemblyFileVersion(\"{version}.0\")]",
        f"[assembly: AssemblyInformationalVersion(\"{version}\")]",
        "",
        "namespace Pelta.Interop",
        "{",
    ]
    # ---- constants
    o += ["    /// <summary>The result codes (<c>RC_</c>), reader status bytes (<c>PELTA_STATUS_</c>) and",
          "    /// access reply command codes (<c>PELTA_CMD_</c>) of pelta.h, under their C names.</summary>",
          "    public static class Codes",
          "    {",
          f"        /// <summary>The version of the library these bindings were generated with.</summary>",
          f"        public const string Version = {cs_string(version)};"]
    for name, value in h.defines.items():
        kind = ("result code" if name.startswith("RC_") else
                "reader status byte" if name.startswith("PELTA_STATUS_") else "command code")
        shown = str(value) if name.startswith("RC_") else f"0x{value:02X}"
        o.append(f"        /// <summary>The {kind} <c>{name}</c> ({shown}).</summary>")
        o.append(f"        public const int {name} = {value};")
    o += ["    }", ""]
    # ---- result names and texts
    codes = [k for k in h.defines if k.startswith("RC_")]
    o += ["    /// <summary>The names and sentences of every result, as <c>Pelta_ResultName</c> and",
          "    /// <c>Pelta_ResultText</c> give them (both are header-only, out of P/Invoke's reach).</summary>",
          "    public static class Results",
          "    {",
          "        static readonly Dictionary<int, string> names = new Dictionary<int, string>",
          "        {"]
    o += [f"            {{ {h.defines[k]}, {cs_string(h.names[k])} }}," for k in codes]
    o += ["        };",
          "        static readonly Dictionary<int, string> texts = new Dictionary<int, string>",
          "        {"]
    o += [f"            {{ {h.defines[k]}, {cs_string(h.texts[k])} }}," for k in codes]
    o += ["        };",
          "        static readonly Dictionary<string, int> byName = new Dictionary<string, int>",
          "        {"]
    o += [f"            {{ {cs_string(k)}, {h.defines[k]} }}," for k in codes]
    o += ["        };",
          "",
          "        /// <summary>Every <c>RC_</c> code by its C name.</summary>",
          "        public static IReadOnlyDictionary<string, int> ByName { get { return byName; } }",
          "",
          "        /// <summary>The name of a result (<c>Pelta_ResultName</c>): the RC_ name, the status",
          "        /// name for a reader status byte 1..255 the library does not map, else the unknown name.</summary>",
          "        /// <param name=\"rc\">A result code.</param>",
          "        public static string Name(int rc)",
          "        {",
          "            string s;",
          "            if (names.TryGetValue(rc, out s)) return s;",
          f"            return rc >= 1 && rc <= 255 ? {cs_string(h.name_status)} : {cs_string(h.name_unknown)};",
          "        }",
          "",
          "        /// <summary>The sentence of a result (<c>Pelta_ResultText</c>): what happened and what to check.</summary>",
          "        /// <param name=\"rc\">A result code.</param>",
          "        public static string Text(int rc)",
          "        {",
          "            string s;",
          "            if (texts.TryGetValue(rc, out s)) return s;",
          f"            return rc >= 1 && rc <= 255 ? {cs_string(h.text_status)} : {cs_string(h.text_unknown)};",
          "        }",
          "    }",
          ""]
    # ---- records
    o += render_records(h.records, "pelta.h")
    # ---- functions
    o += ["    /// <summary>Every exported function of pelta.h, as declared there: cdecl, C names, each",
          "    /// returning its result code. Pointers are raw pointers: pass <c>fixed</c> buffers sized as",
          "    /// the C reference says. The high level (<see cref=\"Pelta.Reader\"/>) does this for you.</summary>",
          "    [System.Security.SuppressUnmanagedCodeSecurity]   // no stack walk per call on .NET Framework",
          "    public static unsafe class NativeMethods",
          "    {",
          "        /// <summary>The library name in every DllImport: <c>pelta.dll</c> on Windows,",
          "        /// <c>libpelta.so</c> on Linux (docs/dotnet.md gives the dllmap for an installed <c>libpelta.so.0</c>).</summary>",
          "        public const string Library = \"pelta\";",
          "",
          "        /// <summary>The names of every function declared here, in the header's order.</summary>",
          "        public static readonly string[] Exports =",
          "        {"]
    o += [f"            {cs_string(n)}," for n in h.functions]
    o += ["        };"]
    o += render_functions(h.functions, h.records, "pelta.h")
    o += ["    }", ""]
    if sess is not None:
        o += render_session(sess)
    o += ["}", ""]
    return "\n".join(o)


def render_layout_c(h: G.Header, sess: "Session | None" = None) -> str:
    o = ["/* Generated by bindings/dotnet/gen_dotnet.py from pelta.h: do not edit.",
         " * Prints \"T size N\" and \"T.f N\" for every record, then \"name RC NAME\" and \"text RC TEXT\"",
         " * for every result from -300 to 300; with PELTA_LAYOUT_EXPECTED it checks the",
         " * compiler's layout against that file at compile time instead. */",
         "#include <stddef.h>",
         "#include <stdio.h>",
         "",
         "#include \"pelta.h\"",
         *(["#include \"pelta/session.h\""] if sess else []),
         "",
         "#ifdef PELTA_LAYOUT_EXPECTED",
         "#define PELTA_SIZE(T, n) _Static_assert(sizeof(T) == (n), #T \" is not \" #n \" bytes\");",
         "#define PELTA_FIELD(T, f, n) _Static_assert(offsetof(T, f) == (n), #T \".\" #f \" is not at \" #n);",
         "#include PELTA_LAYOUT_EXPECTED",
         "int main(void) { return 0; }",
         "#else",
         "int main(void)",
         "{"]
    for name, fields in (sess.all_records if sess else h.records).items():
        o.append(f"    printf(\"{name} size %u\\n\", (unsigned)sizeof({name}));")
        for field, _, _ in fields:
            o.append(f"    printf(\"{name}.{field} %u\\n\", (unsigned)offsetof({name}, {field}));")
    o += ["    for (int32_t rc = -300; rc <= 300; ++rc) {",
          "        printf(\"name %d %s\\n\", (int)rc, Pelta_ResultName(rc));",
          "        printf(\"text %d %s\\n\", (int)rc, Pelta_ResultText(rc));",
          "    }",
          "    return 0;", "}", "#endif", ""]
    return "\n".join(o)


def write(path: Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text() != text:  # unchanged output keeps its time stamp
        path.write_text(text)


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("header", type=Path)
    ap.add_argument("--cs", type=Path, required=True)
    ap.add_argument("--layout-c", type=Path)
    ap.add_argument("--session-header", type=Path, help="pelta/session.h, to bind the session API too")
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument("--version-header", type=Path)
    group.add_argument("--version")
    args = ap.parse_args(argv)
    try:
        h = G.parse(args.header.read_text())
        sess = Session(args.session_header.read_text(), h) if args.session_header else None
        version = args.version or G.read_version(args.version_header)
        write(args.cs, render_cs(h, version, sess))
        if args.layout_c:
            write(args.layout_c, render_layout_c(h, sess))
    except (G.HeaderError, OSError, KeyError) as e:
        print(f"gen_dotnet.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
