#!/usr/bin/env python3
"""Doxygen's input filter for the guides in docs/ (FILTER_PATTERNS): the Markdown that reads well
on a repository host becomes Markdown that doxygen links up.

  md_filter.py FILE      writes the filtered text of FILE to standard output

- A link to a heading of the same guide, [text](#some-heading), works on the host through the
  heading's generated anchor; doxygen knows only labels. Each heading that such a link names gets
  the label PAGE_ANCHOR ({#troubleshooting_rc_ok}), and the link is pointed at it: labels are
  global in doxygen, so they carry the guide's name.
- A link to an example program, [text](../examples/inventory.c), goes to the program's page, and
  a link to the header, [text](../include/pelta.h), to the reference's overview.
- A guide's title gets the label guide_NAME, which names its page (guide_links.html); the main
  page, index.md, keeps its own.
Line numbers stay as they are, so doxygen's warnings name the guide's own lines.
"""
import re
import sys
from pathlib import Path

HEADING = re.compile(r"^(#{1,6})[ \t]+(.*?)[ \t]*$")
ANCHOR_LINK = re.compile(r"\]\(#([\w-]+)\)")
EXAMPLE_LINK = re.compile(r"\]\(\.\./examples/([\w.-]+)\)")
HEADER_LINK = "](../include/pelta.h)"
#: The prefix of the guides' page names: build_docs.py drops their man pages by it.
PAGE_PREFIX = "guide_"


def slug(title):
    """The anchor a repository host gives a heading: lower case, punctuation dropped, blanks as '-'."""
    text = re.sub(r"[`*]", "", title).strip().lower()
    return re.sub(r"\s", "-", re.sub(r"[^\w\s-]", "", text))


def label(page, anchor):
    return "%s_%s" % (re.sub(r"\W", "_", page), anchor.replace("-", "_"))


def filter_text(text, page):
    wanted = set(ANCHOR_LINK.findall(text))
    out = []
    fenced = False
    titled = page == "index"
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
        m = None if fenced else HEADING.match(line)
        if m and not titled and m.group(1) == "#":
            line = "# %s {#%s%s}" % (m.group(2), PAGE_PREFIX, re.sub(r"\W", "_", page))
            titled = True
        elif m and slug(m.group(2)) in wanted and "{#" not in line:
            line = "%s %s {#%s}" % (m.group(1), m.group(2), label(page, slug(m.group(2))))
        elif not fenced:
            line = ANCHOR_LINK.sub(lambda a: "](#%s)" % label(page, a.group(1)), line)
            line = EXAMPLE_LINK.sub(lambda e: "](@ref %s)" % e.group(1), line)
            line = line.replace(HEADER_LINK, "](@ref pelta)")
        out.append(line)
    return "\n".join(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    path = Path(argv[1])
    sys.stdout.write(filter_text(path.read_text(encoding="utf-8"), path.stem))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
