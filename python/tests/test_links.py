"""Link strings: the shared table of cases (tests/data/link_urls.json, which the C++ tools' tests
read too) through parse_link and Reader.open, and Reader.open against the emulator."""
import json
import os
import socket
import sys
import unittest
from pathlib import Path

import pelta
from pelta import LinkSyntaxError, Reader, parse_link

from emulator import Emulator, needs_emulator

SOURCE = Path(os.environ.get("PELTA_PY_SOURCE", Path(__file__).resolve().parents[1]))
TABLE = SOURCE.parent / "tests" / "data" / "link_urls.json"


def load_table():
    with open(TABLE, encoding="utf-8") as f:
        return json.load(f)


class SharedTable(unittest.TestCase):
    def setUp(self):
        self.table = load_table()  # a checkout without the table fails here, visibly

    def test_every_case_parses_as_the_table_says(self):
        self.assertEqual(self.table["default_tcp_port"], pelta.DEFAULT_TCP_PORT)
        for case in self.table["cases"]:
            with self.subTest(case["input"]):
                if "error" in case:
                    with self.assertRaises(LinkSyntaxError) as ctx:
                        parse_link(case["input"])
                    self.assertEqual(ctx.exception.category, case["error"], str(ctx.exception))
                    self.assertIn(case["input"], str(ctx.exception))  # the sentence names the text
                    continue
                link = parse_link(case["input"])
                expected = {"kind": case["kind"], "ipv6": case.get("ipv6", False),
                            "legacy": case.get("legacy", False)}
                got = {"kind": link.kind, "ipv6": link.ipv6, "legacy": link.legacy}
                if link.kind == "tcp":
                    expected.update(host=case["host"], port=case["port"])
                    got.update(host=link.host, port=link.port)
                elif link.kind == "serial":
                    expected["device"], got["device"] = case["device"], link.device
                else:
                    expected["options"], got["options"] = case["options"], link.sim_options
                self.assertEqual(got, expected)
                self.assertEqual(parse_link(link.url).url, link.url)  # the URL form reads back as itself

    def test_open_refuses_before_touching_anything(self):
        # Malformed links with the table's category, and sim links (a Reader starts no emulator).
        refused = [(c["input"], c["error"]) for c in self.table["cases"] if "error" in c]
        refused += [(c["input"], "form") for c in self.table["cases"] if c.get("kind") == "sim"]
        self.assertTrue(any(cat == "host" for _, cat in refused))
        for text, category in refused:
            with self.subTest(text):
                with self.assertRaises(LinkSyntaxError) as ctx:
                    Reader.open(text, library="/nonexistent/libpelta-session.so")  # not even the library is loaded
                self.assertEqual(ctx.exception.category, category)


@needs_emulator
class OpenAgainstTheEmulator(unittest.TestCase):
    def test_each_form_reaches_the_reader(self):
        sim = Emulator()
        self.addCleanup(sim.stop)
        forms = [f"tcp://127.0.0.1:{sim.port}", f"tcp://localhost:{sim.port}", f"tcp://127.0.0.1:{sim.port}/",
                 f"tcp:127.0.0.1:{sim.port}"]
        for url in forms:
            with self.subTest(url):
                with Reader.open(url) as reader:
                    host = "localhost" if "localhost" in url else "127.0.0.1"
                    self.assertEqual(reader.link, f"tcp://{host}:{sim.port}")
                    self.assertEqual(reader.status(), 0)

    def test_ipv6_in_brackets(self):
        sim = Emulator("--bind", "::1")
        self.addCleanup(sim.stop)
        for opened in (lambda: Reader.open(f"tcp://[::1]:{sim.port}"), lambda: Reader.open_tcp("::1", sim.port)):
            with opened() as reader:
                self.assertEqual(reader.link, f"tcp://[::1]:{sim.port}")
                self.assertEqual(reader.status(), 0)

    @unittest.skipIf(sys.platform == "win32", "a pty stands in for the serial port on POSIX systems")
    def test_a_device_path(self):
        sim = Emulator(pty=True)
        self.addCleanup(sim.stop)
        with Reader.open(f"serial:{sim.pty}") as reader:
            self.assertEqual(reader.info().block_a, "PELTA-SIM UHF")


class DefaultPort(unittest.TestCase):
    def test_a_link_without_a_port_connects_to_4001(self):
        with socket.socket() as listener:
            try:
                listener.bind(("127.0.0.1", pelta.DEFAULT_TCP_PORT))
            except OSError as e:
                self.skipTest(f"127.0.0.1:{pelta.DEFAULT_TCP_PORT} is taken on this machine: {e}")
            listener.listen(1)
            listener.settimeout(10)
            with Reader.open("tcp://127.0.0.1", timeout=2.0) as reader:
                self.assertEqual(reader.link, "tcp://127.0.0.1:4001")
                peer, _ = listener.accept()
                peer.close()


if __name__ == "__main__":
    unittest.main()
