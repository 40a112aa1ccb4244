"""The guides say what the package and the library do: docs/python.md's sessions are run against
the emulator that the guide names and must print what the guide shows, line for line; its plain
code blocks show no output that nothing runs, and its whole programs run; getting-started.md's
example prints what the guide shows; and each row of docs/links.md's table of failed opens is run
through the library against the emulator."""
import ctypes
import doctest
import os
import re
import shlex
import socket
import subprocess
import sys
import unittest
from pathlib import Path

import pelta

from emulator import Emulator, needs_emulator

SOURCE = Path(os.environ.get("PELTA_PY_SOURCE", Path(__file__).resolve().parents[1]))
DOCS = SOURCE.parent / "docs"
GUIDE_LINK = "tcp://127.0.0.1:4001"


def blocks(text, language):
    """(first line number, lines) of each fenced block of `language`."""
    found, current, start = [], None, 0
    for n, line in enumerate(text.split("\n"), 1):
        if current is None and line.strip() == "```" + language:
            current, start = [], n + 1
        elif current is not None and line.strip() == "```":
            found.append((start, current))
            current = None
        elif current is not None:
            current.append(line)
    return found


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@needs_emulator
class PythonGuide(unittest.TestCase):
    def setUp(self):
        self.path = DOCS / "python.md"
        self.text = self.path.read_text(encoding="utf-8")

    def test_the_sessions_print_what_the_guide_shows(self):
        m = re.search(r"`pelta-sim --tcp 4001((?: [^`]*)?)`", self.text)
        self.assertIsNotNone(m, "the guide names no emulator command for its sessions")
        sim = Emulator(*shlex.split(m.group(1)))
        self.addCleanup(sim.stop)
        sessions = blocks(self.text, "pycon")
        self.assertGreaterEqual(len(sessions), 3)
        # One session across the blocks, at the guide's own line numbers.
        lines = [""] * len(self.text.split("\n"))
        for start, body in sessions:
            lines[start - 1:start - 1 + len(body)] = body
        source = "\n".join(lines).replace(GUIDE_LINK, f"tcp://127.0.0.1:{sim.port}")
        globs = {}
        self.addCleanup(lambda: globs.get("reader") and globs["reader"].close())
        test = doctest.DocTestParser().get_doctest(source, globs, "python.md", str(self.path), 0)
        runner = doctest.DocTestRunner(optionflags=doctest.REPORT_NDIFF)
        failures = []
        runner.run(test, out=failures.append)
        self.assertEqual(runner.failures, 0, "".join(failures).replace(f":{sim.port}", ":4001"))
        self.assertGreater(runner.tries, 15)

    def test_whole_programs_run(self):
        # A plain block that imports what it uses and opens the guide's link is a whole program:
        # it runs to its end against the emulator.
        programs = [(start, body) for start, body in blocks(self.text, "python")
                    if body and body[0].startswith("import ") and any(GUIDE_LINK in line for line in body)]
        self.assertGreaterEqual(len(programs), 1)
        for start, body in programs:
            with self.subTest(line=start):
                sim = Emulator("--iso-tags", "3")
                self.addCleanup(sim.stop)
                code = "\n".join(body).replace(GUIDE_LINK, f"tcp://127.0.0.1:{sim.port}")
                env = dict(os.environ, PYTHONPATH=str(Path(pelta.__file__).parents[1]))
                done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                                      timeout=60)
                self.assertEqual(done.returncode, 0, f"python.md:{start}: {done.stderr}")

    def test_plain_code_shows_no_output(self):
        # Output belongs in a pycon session, where the test above checks it: a comment in a plain
        # block that looks like a printed record is output that nothing checks.
        shaped = re.compile(r"#.*\b[A-Z]\w+\(\w+=")
        for start, body in blocks(self.text, "python"):
            for n, line in enumerate(body, start):
                with self.subTest(line=n):
                    self.assertIsNone(shaped.search(line), f"python.md:{n}: {line.strip()}")


EXAMPLES_DIR = os.environ.get("PELTA_EXAMPLES_DIR")
PROMPT = "$ "


@needs_emulator
class GettingStarted(unittest.TestCase):
    def test_the_example_prints_what_the_guide_shows(self):
        # The shell session: the emulator's first line names its port, and the example's output
        # follows its command line, up to the next prompt.
        exe = Path(EXAMPLES_DIR or "", "open_link")
        if not exe.is_file():
            self.skipTest(f"no open_link example built in {EXAMPLES_DIR}")
        text = (DOCS / "getting-started.md").read_text(encoding="utf-8")
        session = next(body for _, body in blocks(text, "sh") if any("examples/open_link" in l for l in body))
        started = next(i for i, line in enumerate(session) if "pelta-sim --tcp 0" in line)
        shown_port = session[started + 1].split(":")[-1]
        command = next(i for i, line in enumerate(session) if line.startswith(PROMPT + "build/examples/open_link"))
        shown = []
        for line in session[command + 1:]:
            if line.startswith(PROMPT):
                break
            shown.append(line)
        args = session[command][len(PROMPT):].split("#")[0].split()[1:]
        sim = Emulator()
        self.addCleanup(sim.stop)
        args = [str(sim.port) if a == shown_port else a for a in args]
        done = subprocess.run([str(exe), *args], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.replace(str(sim.port), shown_port).splitlines(), shown)


ROW = re.compile(r"^\| (serial|TCP) \| `(Pelta_GRL_\w+)\(&h, ([^)]*)\)`([^|]*)\| `(RC_\w+)` \| ([^|]*)\|$", re.M)


@needs_emulator
@unittest.skipIf(sys.platform == "win32", "a pty stands in for the serial port on POSIX systems")
class LinksGuide(unittest.TestCase):
    def test_each_row_of_the_failed_open_table(self):
        text = (DOCS / "links.md").read_text(encoding="utf-8")
        rows = ROW.findall(text)
        self.assertEqual(len(rows), 8, "the table of failed opens has 8 rows: both kinds of current link, "
                                       "four failures each")
        lib = pelta.load_library()
        for current, function, args, note, result, after in rows:
            with self.subTest(current=current, call=f"{function}({args})"):
                self.run_row(lib, current, function, args, note, result, after)

    def run_row(self, lib, current, function, args, note, result, after):
        sim = Emulator(pty=current == "serial")
        self.addCleanup(sim.stop)
        handle = ctypes.c_int32(-1)
        if current == "serial":
            os.environ["PELTA_COM8"] = sim.pty
            self.assertEqual(lib.Pelta_GRL_OpenDevice(handle, "COM8"), pelta.RC_OK)
        else:
            self.assertEqual(lib.Pelta_GRL_OpenNetConnection(handle, "127.0.0.1", sim.port, 2000), pelta.RC_OK)
        missing = re.search(r"`PELTA_(COM\d+)` naming a device that does not exist", note)
        if missing:
            os.environ[f"PELTA_{missing.group(1)}"] = "/nonexistent/ttyUSB9"
        values = []
        for arg in (a.strip() for a in args.split(",")):
            values.append(closed_port() if arg == "PORT" else arg.strip('"') if arg.startswith('"') else int(arg))
        rc = getattr(lib, function)(ctypes.c_int32(-1), *values)
        self.assertEqual(pelta.result_name(rc), result)
        status = lib.Pelta_GRL_GetDeviceSta(handle.value, ctypes.c_uint16())
        expected = pelta.RC_INVALID_HANDLE if "RC_INVALID_HANDLE" in after else pelta.RC_OK
        self.assertEqual(pelta.result_name(status), pelta.result_name(expected), after.strip())
        if status == pelta.RC_OK:
            self.assertEqual(lib.Pelta_GRL_CloseDevice(handle.value), pelta.RC_OK)


if __name__ == "__main__":
    unittest.main()
