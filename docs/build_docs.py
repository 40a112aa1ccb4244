#!/usr/bin/env python3
"""Builds the API reference with doxygen and checks its man pages.

  build_docs.py build DOXYFILE OUTPUT_DIR
      Runs doxygen on DOXYFILE with its output in OUTPUT_DIR (html/ and man/man3/) and fails on
      any warning. Then drops the link pages that doxygen makes for record fields ("first.3",
      "data.3"): a field is documented on its record's page, and such names would clash with
      other manuals in section 3, and the guides' pages (guide_*.3), which are the HTML
      reference's. What stays is pelta(3), one page per group, one per record, and one link page
      per function, macro and type.
  build_docs.py check-functions MAN3_DIR EXPORTS HEADER
      The function pages in MAN3_DIR are exactly the exported functions of EXPORTS plus the
      header-only helpers (static inline functions) of HEADER, and no helper is exported.
  build_docs.py check-session MAN3_DIR SESSION_HEADER
      Every function that the session header declares has its page in MAN3_DIR.
  build_docs.py check-codes TROUBLESHOOTING HEADER
      The troubleshooting guide has a section for every RC_ code of HEADER, and no other, that
      quotes the code's Pelta_ResultText sentence word for word and gives its value.
  build_docs.py check-header HEADER... EXAMPLES_DIR
      Every function of HEADER is documented with @since, and each of its parameters as
      @param[in], @param[out] or @param[in,out] as its declaration allows (a value or a pointer to
      const is [in]); every program in EXAMPLES_DIR (a .c file with main) has its @example.
  build_docs.py check-index INDEX
      INDEX (docs/index.md, the reference's main page) links every other guide beside it.
The build exits 77 (ctest's skip code) when doxygen is not installed.
"""
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
GUIDE_PREFIX = "guide_"  # the page names that md_filter.py gives the guides


def build(doxyfile, out):
    doxygen = shutil.which("doxygen")
    if doxygen is None:
        print("doxygen is not installed: the API reference is not built (apt-get install doxygen)")
        return SKIP
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    config = open(doxyfile).read()
    # The last assignment wins: point the output and the warning log into OUTPUT_DIR.
    config += "\nOUTPUT_DIRECTORY = %s\nWARN_LOGFILE = %s\n" % (out, os.path.join(out, "warnings.log"))
    run = subprocess.run([doxygen, "-"], input=config, text=True, capture_output=True)
    log_path = os.path.join(out, "warnings.log")
    warnings = open(log_path).read().strip() if os.path.exists(log_path) else ""
    if run.returncode != 0 or warnings:
        sys.stderr.write(run.stdout + run.stderr + warnings + "\n")
        print("doxygen reported %d warning(s)" % len([l for l in warnings.splitlines() if l.strip()]))
        return 1
    man3 = os.path.join(out, "man", "man3")
    # The guides are pages of the HTML reference; as man pages in section 3 they would only stand
    # beside the tools' own manuals.
    guides = [f for f in os.listdir(man3) if f.startswith(GUIDE_PREFIX)]
    for name in guides:
        os.remove(os.path.join(man3, name))
    records = {f[:-2] for f in os.listdir(man3) if is_record_page(os.path.join(man3, f))}
    dropped = 0
    for name in os.listdir(man3):
        target = link_target(os.path.join(man3, name))
        if target is not None and target in records:
            os.remove(os.path.join(man3, name))
            dropped += 1
    pages = len(os.listdir(man3))
    print("API reference in %s: %d man pages in section 3 (%d field links and %d guides dropped)"
          % (out, pages, dropped, len(guides)))
    return 0


def link_target(path):
    """The page a '.so man3/X.3' link page points at, or None for a real page."""
    with open(path) as f:
        m = re.fullmatch(r"\.so man3/(.+)\.3\s*", f.read())
    return m.group(1) if m else None


def is_record_page(path):
    with open(path) as f:
        text = f.read()
    return link_target(path) is None and "Data Fields" in text


def check_functions(man3, exports, header):
    exported = {l.strip() for l in open(exports) if l.strip()}
    source = open(header).read()
    helpers = set(re.findall(r"^static inline [^(]*?\b(Pelta_\w+)\s*\(", source, re.M))
    pages = {f[:-2] for f in os.listdir(man3) if f.startswith("Pelta_") and f.endswith(".3")}
    missing = sorted(exported - pages)
    extra = sorted(pages - exported - helpers)
    helper_missing = sorted(helpers - pages)
    helper_exported = sorted(helpers & exported)
    for label, names in (("exported functions without a man page", missing),
                         ("man pages of functions that are not exported", extra),
                         ("header-only helpers without a man page", helper_missing),
                         ("header-only helpers in the export list", helper_exported)):
        if names:
            print("%s: %s" % (label, ", ".join(names)))
    if missing or extra or helper_missing or helper_exported:
        return 1
    print("%d function pages: the %d exported functions and %d header-only helpers"
          % (len(pages), len(exported), len(helpers)))
    return 0


def check_session(man3, header):
    declared = set(re.findall(r"^PELTA_SESSION_(?:API|EXTERN[^(]*?)\s+(pelta_\w+)\s*\(", open(header).read(), re.M))
    pages = {f[:-2] for f in os.listdir(man3) if f.startswith("pelta_") and f.endswith(".3")}
    missing = sorted(declared - pages)
    if missing:
        print("session functions without a man page: %s" % ", ".join(missing))
        return 1
    print("%d session functions, each with its page" % len(declared))
    return 0


def check_codes(guide, header):
    source = open(header).read()
    codes = dict(re.findall(r"^#define (RC_\w+) \(?(-?\d+)\)?", source, re.M))
    body = source[source.index("Pelta_ResultText(int32_t rc)"):]
    texts = dict(re.findall(r'case (RC_\w+):\s*return "([^"]*)";', body))
    sections = dict(re.findall(r"^### (RC_\w+)\n\n(.*?)(?=^### |\Z)", open(guide).read(), re.M | re.S))
    faults = []
    for name in sorted(set(codes) - set(sections)):
        faults.append("%s has no section" % name)
    for name in sorted(set(sections) - set(codes)):
        faults.append("%s is not a result code of the header" % name)
    for name in sorted(set(codes) & set(sections)):
        text = sections[name]
        if "`%s` = %s\n" % (name, codes[name]) not in text:
            faults.append("%s: the section does not give its value %s" % (name, codes[name]))
        if "> %s\n" % texts.get(name, "?") not in text:
            faults.append("%s: the section does not quote Pelta_ResultText: %r" % (name, texts.get(name)))
    for f in faults:
        print(f)
    if not faults:
        print("%d result codes, each with its value and text" % len(codes))
    return 1 if faults else 0


FUNCTION_DOC = re.compile(r"/\*\*((?:(?!\*/).)*?)\*/\s*(?:PELTA_API\s+(Pelta_\w+)|static\s+inline\s+[^(;]*?\b(Pelta_\w+)"
                          r"|PELTA_SESSION_(?:API|EXTERN[^(;]*?)\s+(pelta_\w+))\s*\(([^)]*)\)", re.S)
PARAM = re.compile(r"@param(?:\[(in|out|in,out)\])?\s+(\w+)")


def check_header(headers, examples):
    source = "".join(open(h).read() for h in headers)
    faults = []
    functions = 0
    for m in FUNCTION_DOC.finditer(source):
        doc, name, params = m.group(1), m.group(2) or m.group(3) or m.group(4), m.group(5)
        functions += 1
        declared = {}
        for p in params.split(","):
            words = p.replace("*", " * ").split()
            if words and words != ["void"]:
                declared[words[-1]] = words[:-1]
        if "@since" not in doc:
            faults.append("%s: no @since" % name)
        documented = PARAM.findall(doc)
        if sorted(p for _, p in documented) != sorted(declared):
            faults.append("%s: @param names %s, the declaration %s" % (name, [p for _, p in documented],
                                                                       list(declared)))
        for direction, pname in documented:
            words = declared.get(pname, [])
            written = "*" in words and "const" not in words and "void" not in words
            if not direction:
                faults.append("%s: @param %s says neither [in] nor [out]" % (name, pname))
            elif written != ("out" in direction):
                faults.append("%s: @param[%s] %s, but it is declared %s" % (name, direction, pname, " ".join(words)))
    programs = sorted(f for f in os.listdir(examples)
                      if f.endswith(".c") and re.search(r"^int main\(", open(os.path.join(examples, f)).read(), re.M))
    listed = set(re.findall(r"@example\s+(\S+)", source))
    for program in programs:
        if program not in listed:
            faults.append("examples/%s has no @example in the header" % program)
    for f in faults:
        print(f)
    if not faults:
        print("%d functions with @since and directed parameters; %d example programs, each with its @example"
              % (functions, len(programs)))
    return 1 if faults or not functions else 0


def check_index(index):
    folder = os.path.dirname(os.path.abspath(index))
    guides = sorted(f for f in os.listdir(folder) if f.endswith(".md") and f != os.path.basename(index))
    linked = set(re.findall(r"\]\(([\w.-]+\.md)\)", open(index).read()))
    missing = [g for g in guides if g not in linked]
    for g in missing:
        print("%s does not link %s" % (os.path.basename(index), g))
    if not missing:
        print("%s links all %d guides" % (os.path.basename(index), len(guides)))
    return 1 if missing else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "build":
        return build(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "check-functions":
        return check_functions(argv[2], argv[3], argv[4])
    if len(argv) == 4 and argv[1] == "check-session":
        return check_session(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "check-codes":
        return check_codes(argv[2], argv[3])
    if len(argv) >= 4 and argv[1] == "check-header":
        return check_header(argv[2:-1], argv[-1])
    if len(argv) == 3 and argv[1] == "check-index":
        return check_index(argv[2])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
