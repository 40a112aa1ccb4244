"""The programs in python/examples against the emulator: they work, and a wrong argument or a
reader that is not there gives one line of error and exit status 1, not a traceback."""
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import unittest

import pelta

from emulator import Emulator, needs_emulator

EXAMPLES = pathlib.Path(os.environ.get("PELTA_PY_SOURCE", pathlib.Path(__file__).parents[1])) / "examples"


def closed_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(*args: str) -> subprocess.CompletedProcess[str]:
    # The package under test, wherever the test imported it from.
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(pelta.__file__).parents[1]))
    return subprocess.run([sys.executable, str(EXAMPLES / args[0]), *args[1:]], capture_output=True, text=True,
                          env=env, timeout=60)


@needs_emulator
class Examples(unittest.TestCase):
    def setUp(self):
        # Several tags: the tag access example singles one out by its UII.
        sim = Emulator("--iso-tags", "3")
        self.addCleanup(sim.stop)
        self.port = str(sim.port)
        self.link = f"tcp://127.0.0.1:{sim.port}"

    def test_each_example_against_the_emulator(self):
        link = self.link
        with tempfile.TemporaryDirectory() as d:
            image = os.path.join(d, "firmware.bin")
            with open(image, "wb") as f:
                f.write(bytes(range(256)) * 5)
            cases = [
                (("tag_memory.py", link), "user memory: beef"),
                (("firmware.py", link, image), "the reader reports 0x00"),
                (("async_inventory.py", link, "0.3"), "status word: 0"),
            ]
            for args, shown in cases:
                with self.subTest(args=args[0]):
                    p = run(*args)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertIn(shown, p.stdout)
        # The tag it wrote is the one it chose, the last of those found; the others are untouched.
        with pelta.Reader.open(link) as reader:
            found = sorted({t.uii for t in reader.inventory(max_tags=3)})
            for uii in found:
                with reader.select(uii) as tag:
                    self.assertEqual(tag.read(pelta.Bank.USER, 0, 1) == b"\xbe\xef", uii == found[-1], uii.hex())

    def test_failures_are_one_line_of_error(self):
        closed = f"tcp://127.0.0.1:{closed_port()}"
        cases = [
            (("inventory.py", "tcp://127.0.0.1:abc"), "the port must be a decimal number"),
            (("inventory.py", "serial:COM0"), "a port name is COM and a number from 1"),
            (("tag_memory.py", self.link, "beefy"), "uii must be hexadecimal"),
            (("firmware.py", self.link, "/nonexistent/firmware.bin"), "No such file or directory"),
            (("firmware.py", self.link, __file__, "xmodem"), "format must be"),
            *(((name, closed, *extra), "RC_SYSTEM_ERROR")
              for name, extra in (("inventory.py", ()), ("tag_memory.py", ()), ("async_inventory.py", ()),
                                  ("firmware.py", (__file__,)))),
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                p = run(*args)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(shown, p.stderr)
                self.assertNotIn("Traceback", p.stderr)


if __name__ == "__main__":
    unittest.main()
