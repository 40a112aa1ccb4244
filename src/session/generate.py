#!/usr/bin/env python3
"""Writes the session API's thin layer from the compatible header include/pelta.h.

Every exported function of pelta.h but the opens and the close is one entry point of the engine,
pelta::cmd::<FAMILY>_<Operation>(Link, ...), and one session function, pelta_<family>_<operation>
(pelta_session*, ...). This script writes, from the prototypes in pelta.h:
  src/api/commands.h           the engine's declarations
  src/session/wrappers.cpp     the session functions, each one line over the engine
  include/pelta/session.h      the block of session prototypes between its GENERATED markers
  src/pelta-session.def        the Windows export table
  docs/session-mapping.md      the table from each compatible name to its session function
Usage: generate.py [--check]   (--check: write nothing, fail if a file is not up to date)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADER = ROOT / "include" / "pelta.h"
# The session's own open and close replace these.
OPENS = {"GRL_OpenDevice", "GRL_OpenNetConnection", "GRL_CloseDevice"}
# Second names of one entry point: the session has one function for each pair.
ALIASES = {"GB_GetTagResp": "ISO_GetTagResp", "GRL_SetRFIcReg": "GRL_GetRFIcReg"}
# Session names chosen by hand where the compatible name covers two names or families.
NAMES = {"ISO_GetTagResp": "pelta_get_tag_resp", "GRL_GetRFIcReg": "pelta_grl_rf_ic_reg"}
# Functions of the session library itself, beyond the generated ones, for the export table.
OWN = ["pelta_session_open", "pelta_session_close", "pelta_session_cancel",
       "pelta_result_text", "pelta_link_parse", "pelta_iso_get_tag_uiis", "pelta_gb_get_tag_uiis"]


def session_name(name):
    family, op = name.split("_", 1)
    if name in NAMES:
        return NAMES[name]
    words = re.findall(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+\d*|[A-Z]+\d*|\d+", op)
    return "pelta_" + family.lower() + "_" + "_".join(w.lower() for w in words)


def split_params(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
            continue
        depth += ch in "(["
        depth -= ch in ")]"
        cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def entry_points():
    text = HEADER.read_text()
    found = []
    for m in re.finditer(r"^(/\*\*(?:(?!\*/).)*\*/\n)?PELTA_API Pelta_(\w+)\((.*?)\);", text, re.M | re.S):
        doc, name, params = m.group(1) or "", m.group(2), " ".join(m.group(3).split())
        if name in OPENS or name in ALIASES:
            continue
        ps = split_params(params)
        assert ps[0] == "int32_t handle", name
        brief = re.search(r"@brief\s+(.*?)(?:\n \*\s*\n|\n \*\s*@|\*/)", doc, re.S)
        brief = " ".join(brief.group(1).replace("*", " ").split()) if brief else ""
        directions = dict((n, d) for d, n in re.findall(r"@param(\[[a-z,]+\])?\s+(\w+)", doc))
        found.append((name, ps[1:], brief, directions))
    return found


def arg_name(param):
    return re.search(r"(\w+)\s*(\[\w*\])?$", param).group(1)


def commands_h(eps):
    lines = ["// The engine's entry points: one per exported function of pelta.h but the opens and the close,",
             "// each taking the link it runs on. The compatible functions run them on the default link,",
             "// the session functions on a session's. Written by src/session/generate.py from pelta.h.",
             "#pragma once", "", "#include <cstdint>", "", '#include "pelta.h"', '#include "protocol/proto.h"', "",
             "namespace pelta::cmd {", ""]
    for name, ps, *_ in eps:
        lines.append(f"int32_t {name}({', '.join(['Link link'] + ps)});")
    lines += ["", "// The bulk collectors, which only the session API offers.",
              "int32_t ISO_GetTagUiis(Link link, TagUiiRecord* records, uint32_t max, uint32_t* count, "
              "uint16_t time_limit_ms);",
              "int32_t GB_GetTagUiis(Link link, TagUiiRecord* records, uint32_t max, uint32_t* count, "
              "uint16_t time_limit_ms);",
              "", "}  // namespace pelta::cmd", ""]
    return "\n".join(lines)


def wrappers_cpp(eps):
    lines = ["// The session functions: each runs its engine entry point on the session's link, under the",
             "// session's lock. Written by src/session/generate.py from pelta.h.",
             '#include "api/commands.h"', '#include "pelta/session.h"', '#include "session/session.h"', ""]
    for name, ps, *_ in eps:
        args = "".join(", " + arg_name(p) for p in ps)
        lines.append(f"PELTA_SESSION_API {session_name(name)}({', '.join(['pelta_session* s'] + ps)})")
        lines.append("{")
        lines.append(f"    return pelta::OnSession(s, pelta::cmd::{name}{args});")
        lines.append("}")
        lines.append("")
    for fam in ("iso", "gb"):
        lines.append(f"PELTA_SESSION_API pelta_{fam}_get_tag_uiis(pelta_session* s, TagUiiRecord* records, uint32_t max, "
                     "uint32_t* count, uint16_t time_limit_ms)")
        lines += ["{", f"    return pelta::OnSession(s, pelta::cmd::{fam.upper()}_GetTagUiis, records, max, count, "
                  "time_limit_ms);", "}", ""]
    return "\n".join(lines)


def header_block(eps):
    lines = []
    for name, ps, brief, directions in eps:
        also = ""
        for alias, target in ALIASES.items():
            if target == name:
                also = f" and Pelta_{alias}()"
        lines.append("/**")
        lines.append(f" * @brief {brief}")
        lines.append(f" * The session form of Pelta_{name}(){also}.")
        lines.append(" * @param[in,out] s the session.")
        for param in ps:
            lines.append(f" * @param{directions.get(arg_name(param), '')} {arg_name(param)} as for Pelta_{name}().")
        lines.append(f" * @return the results of Pelta_{name}(), RC_INVALID_HANDLE for a null or closing session,")
        lines.append(" *         PELTA_CANCELLED when pelta_session_cancel() ended its wait.")
        lines.append(" * @since 0.3")
        lines.append(" */")
        lines.append(f"PELTA_SESSION_API {session_name(name)}({', '.join(['pelta_session* s'] + ps)});")
    return "\n".join(lines) + "\n"


def def_file(eps):
    names = sorted(OWN + [session_name(n) for n, *_ in eps])
    return "; The exports of pelta-session.dll. Written by src/session/generate.py.\nLIBRARY pelta-session.dll\nEXPORTS\n" + \
        "".join(f"    {n}\n" for n in names)


def mapping_md(eps):
    lines = ["# Compatible names and session functions", "",
             "Each exported function of `pelta.h` but the opens and the close has one session function "
             "with the same arguments after the session in place of the handle, the same frames, result "
             "codes, time limits and mends. The opens and `Pelta_GRL_CloseDevice` are replaced by "
             "`pelta_session_open()` and `pelta_session_close()`. This table is written by "
             "`src/session/generate.py`.", "",
             "| Compatible function | Session function |", "|---|---|"]
    for name, *_ in eps:
        also = [a for a, t in ALIASES.items() if t == name]
        names = ", ".join(f"`Pelta_{n}`" for n in [name] + also)
        lines.append(f"| {names} | `{session_name(name)}` |")
    lines += ["| `Pelta_GRL_OpenDevice`, `Pelta_GRL_OpenNetConnection` | `pelta_session_open` |",
              "| `Pelta_GRL_CloseDevice` | `pelta_session_close` |", ""]
    return "\n".join(lines)


def splice_header(current, block):
    begin, end = "/* BEGIN GENERATED: src/session/generate.py */\n", "/* END GENERATED */\n"
    head, rest = current.split(begin, 1)
    _, tail = rest.split(end, 1)
    return head + begin + block + end + tail


def main():
    check = "--check" in sys.argv[1:]
    eps = entry_points()
    assert len(eps) == 111, len(eps)
    assert len({session_name(n) for n, *_ in eps}) == len(eps), "two session names coincide"
    session_h = ROOT / "include" / "pelta" / "session.h"
    outputs = {
        ROOT / "src" / "api" / "commands.h": commands_h(eps),
        ROOT / "src" / "session" / "wrappers.cpp": wrappers_cpp(eps),
        session_h: splice_header(session_h.read_text(), header_block(eps)),
        ROOT / "src" / "pelta-session.def": def_file(eps),
        ROOT / "docs" / "session-mapping.md": mapping_md(eps),
    }
    stale = []
    for path, text in outputs.items():
        if path.exists() and path.read_text() == text:
            continue
        stale.append(path)
        if not check:
            path.write_text(text)
    if check and stale:
        print("out of date (run src/session/generate.py): " + ", ".join(str(p.relative_to(ROOT)) for p in stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
