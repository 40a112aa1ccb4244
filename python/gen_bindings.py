#!/usr/bin/env python3
"""Writes pelta/_generated.py from the public C header.

The module holds the library's version, its result codes with their names and sentences, the
reader status bytes and access command codes, one ctypes Structure per record and the parameter
list of every exported function. Everything is read from declarations, `#define` lines and the
two header-only functions Pelta_ResultName and Pelta_ResultText; comments are never read, so
rewording them cannot change the bindings. From the session header (pelta/session.h beside it) it
adds the session functions' parameter lists, the session's records and codes, and the session
function of each compatible function: the one whose name is the same letters without the
underscores and case, else the one whose parameters after the session are the same.

    gen_bindings.py HEADER [--version-header FILE | --version X.Y.Z] [--build-library PATH]
                    [--session-header FILE] OUTPUT
"""
from __future__ import annotations

import argparse
import re
import sys
from dataclasses import dataclass
from pathlib import Path

# Comments and string literals in one pass, so that "/*" inside a string stays text.
_TOKENS = re.compile(r'"(?:[^"\\\n]|\\.)*"|/\*.*?\*/|//[^\n]*', re.S)
_DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+((?:RC|PELTA_STATUS|PELTA_CMD)_\w+)[ \t]+"
                     r"\(?[ \t]*(-?(?:0[xX][0-9A-Fa-f]+|\d+))[ \t]*\)?[ \t]*$", re.M)
_STRUCT = re.compile(r"typedef\s+struct\s+(\w+)\s*\{(.*?)\}\s*(\w+)\s*;", re.S)
_FIELD = re.compile(r"^(?P<type>(?:const\s+)?\w+)\s+(?P<name>\w+)\s*(?:\[\s*(?P<count>\d+)\s*\])?$")
_FUNCTION = re.compile(r"\bPELTA_API\s+(Pelta_\w+)\s*\(([^)]*)\)\s*;")
_STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
_SESSION_FUNCTION = re.compile(r"\bPELTA_SESSION_API\s+(pelta_\w+)\s*\(([^)]*)\)\s*;")
_SESSION_DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(PELTA_(?:CANCELLED|LINK_\w+|DEFAULT_\w+))[ \t]+"
                             r"\(?[ \t]*(-?(?:0[xX][0-9A-Fa-f]+|\d+))[ \t]*\)?[ \t]*$", re.M)

# The integer types of record fields and parameters, as ctypes names; parameters may also point
# at char (a narrow string), pelta_char16_t (UTF-16 text) or void.
SCALARS = {"int32_t": "c_int32", "uint8_t": "c_uint8", "uint16_t": "c_uint16", "uint32_t": "c_uint32"}
POINTEES = {"char", "pelta_char16_t", "void"}
# The session header's records may hold text (char); its functions take the opaque session.
RECORD_SCALARS = {**SCALARS, "char": "c_char"}
SESSION = "pelta_session"


class HeaderError(Exception):
    """The header does not have the shape this generator reads."""


@dataclass
class Header:
    defines: dict[str, int]
    records: dict[str, list[tuple[str, str, int]]]      # field name, C type, array count (0: scalar)
    functions: dict[str, list[tuple[str, str]]]          # C type ("const uint8_t*"), parameter name
    names: dict[str, str]                                # Pelta_ResultName: macro -> name
    name_status: str                                     # its name for an unmapped status byte
    name_unknown: str
    texts: dict[str, str]                                # Pelta_ResultText: macro -> sentence
    text_status: str
    text_unknown: str


@dataclass
class SessionHeader:
    defines: dict[str, int]
    records: dict[str, list[tuple[str, str, int]]]
    functions: dict[str, list[tuple[str, str]]]
    compatible: dict[str, str]                           # compatible function -> session function


def _strip_comments(text: str) -> str:
    return _TOKENS.sub(lambda m: m.group(0) if m.group(0).startswith('"') else " ", text)


def _c_string(literals: str) -> str:
    """The value of one or more adjacent C string literals."""
    parts = _STRING.findall(literals)
    if not parts:
        raise HeaderError(f"no string literal in {literals!r}")
    escapes = {"n": "\n", "t": "\t"}
    out: list[str] = []
    for part in parts:
        out.append(re.sub(r"\\(.)", lambda m: escapes.get(m.group(1), m.group(1)), str(part)))
    return "".join(out)


def _switch(code: str, function: str) -> tuple[dict[str, str], str, str]:
    """The cases of the switch in a header-only function that maps a result code to a string:
    {macro: string}, and the two strings of its default (an unmapped status byte, anything else)."""
    start = re.search(r"\b" + function + r"\s*\(\s*int32_t\s+(\w+)\s*\)\s*\{", code)
    if not start:
        raise HeaderError(f"{function} is not defined in the header")
    depth, pos = 1, start.end()
    while depth:
        if pos >= len(code):
            raise HeaderError(f"the body of {function} does not end")
        char = code[pos]
        if char == '"':
            pos = _STRING.match(code, pos).end()  # type: ignore[union-attr]
            continue
        depth += {"{": 1, "}": -1}.get(char, 0)
        pos += 1
    body = code[start.end():pos - 1]
    strings = r'((?:\s*"(?:[^"\\\n]|\\.)*")+)'
    cases = {m.group(1): _c_string(m.group(2))
             for m in re.finditer(r"\bcase\s+(\w+)\s*:\s*return" + strings + r"\s*;", body)}
    default = re.search(r"\bdefault\s*:\s*return\s*([^?\"]*?)\?" + strings + r"\s*:" + strings + r"\s*;", body, re.S)
    if not cases or not default:
        raise HeaderError(f"{function}: expected `case RC_...: return \"...\";` and a default with `?:`")
    rc = start.group(1)
    condition = re.sub(r"[\s()]", "", default.group(1))
    if condition not in {f"{rc}>0&&{rc}<=255", f"{rc}>=1&&{rc}<=255", f"0<{rc}&&{rc}<=255", f"1<={rc}&&{rc}<=255"}:
        raise HeaderError(f"{function}: the default tells status bytes apart by ({condition}), not 1 to 255")
    return cases, _c_string(default.group(2)), _c_string(default.group(3))


def _param(text: str) -> tuple[str, str]:
    words = text.replace("*", " * ").split()
    if len(words) < 2 or not re.fullmatch(r"\w+", words[-1]):
        raise HeaderError(f"a parameter without a name: {text!r}")
    return " ".join(words[:-1]).replace(" *", "*"), words[-1]


def _records(code: str, scalars: dict[str, str]) -> dict[str, list[tuple[str, str, int]]]:
    records: dict[str, list[tuple[str, str, int]]] = {}
    for tag, body, name in _STRUCT.findall(code):
        if tag != name:
            raise HeaderError(f"typedef struct {tag} names the type {name}")
        fields = []
        for decl in (d.strip() for d in body.split(";")):
            if not decl:
                continue
            m = _FIELD.match(" ".join(decl.split()))
            if not m or m.group("type") not in scalars:
                raise HeaderError(f"{name}: a field this generator cannot lay out: {decl!r}")
            fields.append((m.group("name"), m.group("type"), int(m.group("count") or 0)))
        records[name] = fields
    return records


def _functions(pattern: re.Pattern[str], code: str, pointees: set[str]) -> dict[str, list[tuple[str, str]]]:
    functions = {}
    for name, params in pattern.findall(code):
        parsed = [_param(" ".join(p.split())) for p in params.split(",")]
        for ctype, pname in parsed:
            base = ctype.replace("const ", "").rstrip("*")
            pointer = ctype.endswith("*")
            if base not in SCALARS and not (pointer and (base in POINTEES or base in pointees)):
                raise HeaderError(f"{name}: parameter {pname} has the unknown type {ctype}")
        functions[name] = parsed
    return functions


def parse_session(text: str, compatible: Header) -> SessionHeader:
    """Reads the session header: its codes, records and functions, and the session function of
    each compatible function."""
    code = _strip_comments(text)
    defines = {name: int(value, 0) for name, value in _SESSION_DEFINE.findall(code)}
    records = _records(code, RECORD_SCALARS)
    functions = _functions(_SESSION_FUNCTION, code, set(records) | set(compatible.records) | {SESSION})
    if not functions or "PELTA_CANCELLED" not in defines:
        raise HeaderError("the session header declares no PELTA_SESSION_API functions or no PELTA_CANCELLED")
    for name, params in functions.items():
        if name not in ("pelta_link_parse", "pelta_session_open") and params[0][0] != SESSION + "*":
            raise HeaderError(f"{name}: the first parameter is not the session")

    def key(name: str) -> str:
        return name.replace("_", "").lower()
    by_key = {key(name): name for name in functions}
    sessioned = {n: p for n, p in compatible.functions.items() if p[0] == ("int32_t", "handle")}
    mapping = {n: by_key[key(n)] for n in sessioned if key(n) in by_key}
    # A session function named by hand (one for two compatible names) is found by its parameters.
    spare = [s for s in functions if s not in mapping.values()]
    for name, params in sessioned.items():
        same = [s for s in spare if functions[s][1:] == params[1:]]
        if name not in mapping and len(same) == 1:
            mapping[name] = same[0]
    for name, found in mapping.items():
        if functions[found][1:] != sessioned[name][1:]:
            raise HeaderError(f"{found} does not take the parameters of {name} after the session")
    missing = sorted(n for n in sessioned if n not in mapping and n != "Pelta_GRL_CloseDevice")
    if missing:
        raise HeaderError(f"no session function for {missing}")
    return SessionHeader(defines, records, functions, mapping)


def parse(text: str) -> Header:
    """Reads the parts of the header that the bindings need."""
    code = _strip_comments(text)
    defines = {name: int(value, 0) for name, value in _DEFINE.findall(code)}
    records = _records(code, SCALARS)
    functions = _functions(_FUNCTION, code, set(records))
    names, name_status, name_unknown = _switch(code, "Pelta_ResultName")
    texts, text_status, text_unknown = _switch(code, "Pelta_ResultText")
    codes = {k for k in defines if k.startswith("RC_")}
    for what, table in (("Pelta_ResultName", names), ("Pelta_ResultText", texts)):
        if set(table) != codes:
            raise HeaderError(f"{what} does not cover exactly the RC_ codes: "
                              f"missing {sorted(codes - set(table))}, extra {sorted(set(table) - codes)}")
    if not functions:
        raise HeaderError("no PELTA_API declarations found")
    return Header(defines, records, functions, names, name_status, name_unknown, texts, text_status, text_unknown)


def read_version(version_header: Path) -> str:
    m = re.search(r'^\s*#\s*define\s+PELTA_VERSION_STRING\s+"([^"]+)"', version_header.read_text(), re.M)
    if not m or "@" in m.group(1):
        raise HeaderError(f"{version_header}: no PELTA_VERSION_STRING")
    return m.group(1)


def version_from_project(cmakelists: Path) -> str:
    """The version of `project(pelta VERSION x.y.z)`, for a checkout that has not been built."""
    m = re.search(r"project\s*\(\s*pelta\s+VERSION\s+([0-9.]+)", cmakelists.read_text())
    if not m:
        raise HeaderError(f"{cmakelists}: no project(pelta VERSION ...)")
    return m.group(1)


def _render_records(out: list[str], records: dict[str, list[tuple[str, str, int]]]) -> None:
    for name, fields in records.items():
        out += ["", "", f"class {name}(ctypes.Structure):", f'    """The C record {name}."""', "    _fields_ = ["]
        for field, ctype, count in fields:
            c = f"ctypes.{RECORD_SCALARS[ctype]}" + (f" * {count}" if count else "")
            out.append(f"        ({field!r}, {c}),")
        out.append("    ]")
        out.append("    if TYPE_CHECKING:")
        for field, ctype, count in fields:
            if ctype == "char":
                hint = "bytes"
            else:
                hint = f"ctypes.Array[ctypes.{SCALARS[ctype]}]" if count else "int"
            out.append(f"        {field}: {hint}")


def render(h: Header, version: str, build_library: str | None, session: SessionHeader | None = None,
           build_session_library: str | None = None) -> str:
    """The text of pelta/_generated.py (without a session header, with no session functions)."""
    out = ['"""Generated by gen_bindings.py from pelta.h: do not edit."""',
           "# flake8: noqa",
           "import ctypes",
           "from typing import TYPE_CHECKING, Final",
           "",
           f"VERSION: Final = {version!r}",
           f"BUILD_LIBRARY: Final[str | None] = {build_library!r}",
           f"BUILD_SESSION_LIBRARY: Final[str | None] = {build_session_library!r}",
           ""]
    for name, value in h.defines.items():
        out.append(f"{name}: Final = {value if name.startswith('RC_') else hex(value)}")
    codes = [k for k in h.defines if k.startswith("RC_")]
    out.append("")
    out.append("RESULT_CODES: Final[dict[str, int]] = {")
    out += [f"    {k!r}: {h.defines[k]}," for k in codes]
    out.append("}")
    out.append("RESULT_NAMES: Final[dict[int, str]] = {")
    out += [f"    {h.defines[k]}: {h.names[k]!r}," for k in codes]
    out.append("}")
    out.append(f"NAME_STATUS: Final = {h.name_status!r}")
    out.append(f"NAME_UNKNOWN: Final = {h.name_unknown!r}")
    out.append("RESULT_TEXTS: Final[dict[int, str]] = {")
    out += [f"    {h.defines[k]}: {h.texts[k]!r}," for k in codes]
    out.append("}")
    out.append(f"TEXT_STATUS: Final = {h.text_status!r}")
    out.append(f"TEXT_UNKNOWN: Final = {h.text_unknown!r}")
    for prefix, table in (("PELTA_STATUS_", "STATUS_BYTES"), ("PELTA_CMD_", "COMMAND_CODES")):
        out.append(f"{table}: Final[dict[str, int]] = {{")
        out += [f"    {k!r}: {hex(v)}," for k, v in h.defines.items() if k.startswith(prefix)]
        out.append("}")
    out.append("")
    exported = [k for k in h.defines] + list(h.records) + ["RESULT_CODES", "STATUS_BYTES", "COMMAND_CODES", "RECORDS"]
    out.append("__all__ = [")
    out += [f"    {k!r}," for k in exported]
    out.append("]")
    _render_records(out, h.records)
    out += ["", "", "RECORDS: Final[dict[str, type[ctypes.Structure]]] = {"]
    out += [f"    {name!r}: {name}," for name in h.records]
    out.append("}")
    out.append("# The C layout of each record: field, C type, array count (0 for a scalar).")
    out.append("RECORD_FIELDS: Final[dict[str, tuple[tuple[str, str, int], ...]]] = {")
    for name, fields in h.records.items():
        out.append(f"    {name!r}: {tuple(fields)!r},")
    out.append("}")
    out.append("# Every exported function's parameters: C type, name. Each returns int32_t.")
    out.append("FUNCTIONS: Final[dict[str, tuple[tuple[str, str], ...]]] = {")
    for name, params in h.functions.items():
        out.append(f"    {name!r}: {tuple(params)!r},")
    out.append("}")
    out.append("")
    out.append("# The session header's codes, records and functions, and each compatible function's session function.")
    sd = session.defines if session else {}
    for name, value in sd.items():
        out.append(f"{name}: Final = {value}")
    out.append("SESSION_CODES: Final[dict[str, int]] = {")
    out += [f"    {k!r}: {v}," for k, v in sd.items() if k == "PELTA_CANCELLED"]
    out.append("}")
    _render_records(out, session.records if session else {})
    out.append("SESSION_RECORDS: Final[dict[str, type[ctypes.Structure]]] = {")
    out += [f"    {name!r}: {name}," for name in (session.records if session else {})]
    out.append("}")
    out.append("SESSION_FUNCTIONS: Final[dict[str, tuple[tuple[str, str], ...]]] = {")
    for name, params in (session.functions if session else {}).items():
        out.append(f"    {name!r}: {tuple(params)!r},")
    out.append("}")
    out.append("SESSION_OF: Final[dict[str, str]] = {")
    for name, found in (session.compatible if session else {}).items():
        out.append(f"    {name!r}: {found!r},")
    out.append("}")
    return "\n".join(out) + "\n"


def session_header(header: Path) -> Path:
    """The session header beside the compatible one."""
    return header.parent / "pelta" / "session.h"


def parse_both(header: Path, session: Path | None = None) -> tuple[Header, SessionHeader | None]:
    """The compatible header and, when it exists, the session header (by default beside it)."""
    h = parse(header.read_text())
    session = session or session_header(header)
    return h, parse_session(session.read_text(), h) if session.is_file() else None


def generate(header: Path, output: Path, version: str, build_library: str | None = None,
             session: Path | None = None, build_session_library: str | None = None) -> None:
    h, sh = parse_both(header, session)
    text = render(h, version, build_library, sh, build_session_library)
    output.parent.mkdir(parents=True, exist_ok=True)
    # Written only when changed, so that a build that reruns the generator touches nothing else.
    if not output.exists() or output.read_text() != text:
        output.write_text(text)


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("header", type=Path)
    ap.add_argument("output", type=Path)
    group = ap.add_mutually_exclusive_group(required=True)
    group.add_argument("--version-header", type=Path)
    group.add_argument("--version")
    ap.add_argument("--build-library", help="the library of the build tree, tried last when loading")
    ap.add_argument("--session-header", type=Path, help="the session header (default: pelta/session.h beside HEADER)")
    ap.add_argument("--build-session-library", help="the session library of the build tree, tried last")
    args = ap.parse_args(argv)
    try:
        version = args.version or read_version(args.version_header)
        generate(args.header, args.output, version, args.build_library, args.session_header,
                 args.build_session_library)
    except (HeaderError, OSError) as e:
        print(f"gen_bindings.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
