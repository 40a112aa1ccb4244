"""The configuration: a bad file is refused whole at start with the key named and exit status 2;
--check and the options; secrets never shown."""

import os
import subprocess
import unittest

from gwtest import GATEWAY, GatewayCase

GOOD = """\
[reader]
id = "dock-1"
link = "tcp://127.0.0.1:4001"
[broker]
url = "mqtt://127.0.0.1:1883"
username = "dock-1"
password = "s3cret-value"
[spool]
dir = "/tmp/unused"
"""


def run(*args):
    p = subprocess.run([*GATEWAY, *args], capture_output=True, text=True, timeout=30)
    return p.returncode, p.stdout, p.stderr


class ConfigTest(GatewayCase):
    def write(self, text, name="c.toml"):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_bad_files_name_the_key_and_exit_2(self):
        cases = [
            ("[reader]\ncolour = 1\n", "reader.colour: unknown key"),
            ("[readr]\nid = \"x\"\n", "readr: unknown key"),
            ("[reader]\nid = 7\n", "reader.id: must be a string"),
            ("[reader]\ncollect_ms = 0\n", "reader.collect_ms: 0 is out of range"),
            ("[reader]\ncollect_ms = \"fast\"\n", "reader.collect_ms: must be an integer"),
            ("[reader]\nlink = \"udp://1.2.3.4:5\"\n", "reader.link: 'udp://1.2.3.4:5' is not a reader link"),
            ("[reader]\nlink = \"tcp://::1:5\"\n", "reader.link: 'tcp://::1:5': an IPv6 address goes in brackets"),
            ("[reader]\nlink = \"tcp://[::1:5\"\n", "reader.link: 'tcp://[::1:5': a bracketed host must be an IPv6 address"),
            ("[reader]\nlink = \"sim\"\n", "reader.link: 'sim': the gateway starts no emulator"),
            ("[reader]\nlink = \"tcp://127.0.0.1:70000\"\n", "reader.link: 'tcp://127.0.0.1:70000': port 70000 is out of range"),
            ("[reader]\nair = \"nfc\"\n", "reader.air: must be \"iso\" or \"gb\""),
            ("[reader]\npower = [1]\n", "reader.power: must be an array of two bytes"),
            ("[reader]\npower = [1, 256]\n", "reader.power[1]: 256 is out of range"),
            ("[broker]\nurl = \"http://x\"\n", "broker.url: 'http://x' is neither"),
            ("[broker]\nurl = \"mqtt://u:p@host\"\n", "broker.url: credentials do not belong in the URL"),
            ("[broker]\npassword_file = \"/nonexistent/pw\"\n", "broker.password_file: cannot read"),
            ("[broker]\nurls = \"mqtt://a\"\n", "broker.urls: must be an array"),
            ("[broker]\nurls = []\n", "broker.urls: names no broker"),
            ("[broker]\nurls = [\"mqtt://a\", 3]\n", "broker.urls[1]: must be a string"),
            ("[broker]\nurls = [\"mqtt://a\", \"ftp://b\"]\n", "broker.urls[1]: 'ftp://b' is neither"),
            ("[broker]\nurls = [\"mqtt://a:1\", \"mqtt://a:1/\"]\n", "broker.urls: mqtt://a:1 is listed twice"),
            ("[broker]\nurl = \"mqtt://a\"\nurls = [\"mqtt://b\"]\n", "give broker.url or broker.urls, not both"),
            ("[broker]\nprotocol = \"4\"\n", "broker.protocol: must be \"5\", \"3.1.1\" or \"auto\""),
            ("[reader]\nid = \"a\"\nlink = \"serial:COM3\"\n[broker]\nurls = [\"mqtts://a\", \"mqtt://b\"]\n"
             "[spool]\ndir = \"/tmp\"\n", "broker.urls: mixes mqtt:// and mqtts://"),
            ("[broker.tls]\nverify = true\n", "broker.tls.verify: unknown key"),
            ("[spool]\nmax_bytes = 10\n", "spool.max_bytes: 10 is out of range"),
            ("[backoff]\ninitial_ms = 500\nmax_ms = 100\n", "backoff.max_ms: must not be below"),
            ("reader = 3\n", "reader: must be a table"),
            ("[reader\nid = 1\n", "c.toml:1:"),
            ("[log]\nlevel = \"loud\"\n", "log.level: must be one of"),
            ("[topics]\nreads_per_message = 0\n", "topics.reads_per_message: 0 is out of range"),
            # Complete only with the options: each missing essential is named.
            ("", "reader.id: missing"),
            ("[reader]\nid = \"a/b\"\n", "reader.id: 'a/b' must not hold"),
            ("[reader]\nid = \"a\"\n", "reader.link: missing"),
            ("[reader]\nid = \"a\"\nlink = \"serial:COM3\"\n", "broker.url: missing"),
            ("[reader]\nid = \"a\"\nlink = \"serial:COM3\"\n[broker]\nurl = \"mqtt://127.0.0.1\"\n", "spool.dir: missing"),
        ]
        for text, message in cases:
            with self.subTest(config=text):
                rc, _, err = run("--config", self.write(text))
                self.assertEqual(rc, 2, err)
                self.assertIn(message, err)

    def test_settings_that_can_never_work_exit_2_at_start_and_in_check(self):
        base = ('[reader]\nid = "a"\nlink = "tcp://127.0.0.1:4001"\n[spool]\ndir = "%s"\n' %
                os.path.join(self.dir, "spool"))
        missing = os.path.join(self.dir, "no-such-ca.pem")
        ca = self.write("not really a CA\n", "ca.pem")
        afile = self.write("x", "a-file")
        cases = [
            ('[broker]\nurl = "mqtt://127.0.0.1"\n[broker.tls]\nca_file = "%s"\n' % ca,
             "TLS settings are given but broker.url is mqtt://"),
            ('[broker]\nurl = "mqtt://127.0.0.1"\n[broker.tls]\ninsecure = true\n', "is mqtt:// (plaintext)"),
            ('[broker]\nurl = "mqtts://127.0.0.1"\n[broker.tls]\nca_file = "%s"\n' % missing,
             "broker.tls.ca_file: cannot read"),
            ('[broker]\nurl = "mqtt://::1"\n', "an IPv6 address goes in brackets"),
            ('[broker]\nurl = "mqtt://[::1"\n', "has no closing ']'"),
            ('[broker]\nurl = "mqtt://[fe80::zz]:1883"\n', "is not an IPv6 address"),
        ]
        for text, message in cases:
            with self.subTest(config=text):
                for extra in ((), ("--check",)):
                    rc, _, err = run("--config", self.write(base + text), *extra)
                    self.assertEqual(rc, 2, err)
                    self.assertIn(message, err)
        # The spool directory must take files: one under a file, one on a read-only file system.
        for spool, message in ((os.path.join(afile, "spool"), "is not a directory"),
                               ("/proc/sys/pelta-spool", "is not writable")):
            with self.subTest(spool=spool):
                text = base.replace(os.path.join(self.dir, "spool"), spool) + '[broker]\nurl = "mqtt://127.0.0.1"\n'
                rc, _, err = run("--config", self.write(text), "--check")
                self.assertEqual(rc, 2, err)
                self.assertIn(f"spool.dir: ", err)
                self.assertIn(message, err)
        # --check also resolves the host names; an IPv6 literal needs no resolving.
        rc, _, err = run("--config", self.write(base + '[broker]\nurl = "mqtt://no-such-host.invalid"\n'), "--check")
        self.assertEqual(rc, 2)
        self.assertIn("broker.url: cannot resolve 'no-such-host.invalid'", err)
        rc, out, err = run("--config", self.write(base + '[broker]\nurl = "mqtt://[::1]:2883"\n'), "--check")
        self.assertEqual(rc, 0, err)
        self.assertIn("broker = mqtt://[::1]:2883", out)

    def test_check_prints_the_settings_without_the_secret(self):
        rc, out, err = run("--config", self.write(GOOD), "--check")
        self.assertEqual(rc, 0, err)
        self.assertIn("configuration OK", out)
        self.assertIn("pelta/dock-1/reads", out)
        self.assertNotIn("s3cret-value", out + err)
        self.assertIn("broker.password = (set)", out)

    def test_options_override_the_file(self):
        rc, out, err = run("--config", self.write(GOOD), "--check", "--id", "door-7", "--reader", "serial:COM4",
                           "--broker", "mqtt://127.0.0.1:2883", "--spool", "/tmp/s7")
        self.assertEqual(rc, 0, err)
        for line in ("reader.id = door-7", "reader.link = serial:COM4", "broker = mqtt://127.0.0.1:2883",
                     "spool.dir = /tmp/s7"):
            self.assertIn(line, out)
        self.assertIn("broker.protocol = auto", out)
        # A cluster's nodes as a comma-separated list, IPv6 in brackets.
        rc, out, err = run("--config", self.write(GOOD), "--check", "--broker",
                           "mqtt://127.0.0.1:2883, mqtt://[::1]:2884,mqtt://localhost")
        self.assertEqual(rc, 0, err)
        self.assertIn("broker = mqtt://127.0.0.1:2883,mqtt://[::1]:2884,mqtt://localhost:1883", out)
        rc, _, err = run("--config", self.write(GOOD), "--check", "--broker", "mqtt://127.0.0.1,")
        self.assertEqual(rc, 2)
        self.assertIn("--broker: 'mqtt://127.0.0.1,' has an empty entry", err)
        # No file at all: the options are enough.
        rc, out, err = run("--check", "--id", "x", "--reader", "tcp://127.0.0.1:9", "--broker", "mqtt://127.0.0.1",
                           "--spool", "/tmp/s")
        self.assertEqual(rc, 0, err)
        # A host name, and the reader's default port.
        rc, out, err = run("--check", "--id", "x", "--reader", "tcp://localhost", "--broker", "mqtt://127.0.0.1",
                           "--spool", "/tmp/s")
        self.assertEqual(rc, 0, err)
        self.assertIn("reader.link = tcp://localhost:4001", out)
        # A bad option is named the same way as a bad key.
        rc, _, err = run("--check", "--id", "x", "--reader", "tcp://127.0.0.1:x", "--broker", "mqtt://127.0.0.1",
                         "--spool", "/tmp/s")
        self.assertEqual(rc, 2)
        self.assertIn("--reader: 'tcp://127.0.0.1:x': the port must be", err)
        # There is no option for a secret.
        rc, _, err = run("--check", "--password", "x")
        self.assertEqual(rc, 2)

    def test_several_readers_checked_whole_and_against_each_other(self):
        head = '[broker]\nurl = "mqtt://127.0.0.1"\n[spool]\ndir = "%s"\n' % os.path.join(self.dir, "spool")
        a = '[[reader]]\nid = "a"\nlink = "tcp://127.0.0.1:4001"\n'
        b = '[[reader]]\nid = "b"\nlink = "tcp://127.0.0.1:4002"\n'
        cases = [
            (a + a.replace("4001", "4002"), "c.toml: reader[0] (a) and reader[1] (a) have the same id 'a'"),
            (a + b.replace("4002", "4001"), "have the same link 'tcp://127.0.0.1:4001'"),
            (a.replace("127.0.0.1", "[::1]") + b.replace("127.0.0.1:4002", "[0:0::0:1]:4001"),
             "have the same link 'tcp://[::1]:4001'"),
            (a + '[reader.spool]\ndir = "/tmp/x"\n' + b + '[reader.spool]\ndir = "/tmp/x/"\n',
             "have the same spool directory"),
            (a + '[reader.spool]\ndir = "/tmp/x"\n' + b + '[reader.spool]\ndir = "/tmp/x/b"\n',
             "have the same spool directory (or one inside the other)"),
            (a + '[reader.broker]\nclient_id = "gw"\n' + b + '[reader.broker]\nclient_id = "gw"\n',
             "have the same broker.client_id 'gw'"),
            (a + b + '[[reader]]\nid = "c"\n', "c.toml: reader[2] (c): reader.link: missing"),
            (a + b.replace("127.0.0.1:4002", "[::1]x"), "reader[1]: reader.link: 'tcp://[::1]x': a bracketed host"),
            (a + '[reader.http]\nlisten = "127.0.0.1:0"\n', "reader[0]: http: [http] applies to the whole process"),
            (a + '[reader.broker]\nurl = "mqtt://127.0.0.2"\n', "reader[0]: broker.url: not a reader's own setting"),
            (a + 'colour = 1\n', "c.toml: reader[0]: reader.colour: unknown key"),
            (a + '[reader.spool]\nmax_bytes = 10\n', "reader[0]: spool.max_bytes: 10 is out of range"),
            ("reader = []\n", "reader: names no reader"),
        ]
        for text, message in cases:
            with self.subTest(config=text):
                rc, _, err = run("--config", self.write(text + head), "--check")
                self.assertEqual(rc, 2, err)
                self.assertIn(message, err)
        # An IPv6 reader in a table is taken, and needs no lookup.
        rc, out, err = run("--config", self.write(head + a + b.replace("127.0.0.1", "[::1]")), "--check")
        self.assertEqual(rc, 0, err)
        self.assertIn("tcp://[::1]:4002", out)
        # --reader and --id name one reader: with tables they are refused, not applied to one of them.
        rc, _, err = run("--config", self.write(head + a + b), "--check", "--id", "x")
        self.assertEqual(rc, 2)
        self.assertIn("--reader and --id name one reader", err)
        # Each reader's own settings and spool: its table's spool.dir, or --spool (or spool.dir)/<id>.
        rc, out, err = run("--config", self.write(head + a + '[reader.spool]\ndir = "/tmp/own"\n'
                                                  '[reader.broker]\nusername = "a"\npassword = "pw-of-a"\n' + b),
                           "--check", "--spool", "/tmp/base")
        self.assertEqual(rc, 0, err)
        self.assertIn("readers = 2", out)
        for line in ("[[reader]] a", "spool.dir = /tmp/own", "broker.username = a", "broker.client_id = pelta-gateway-a",
                     "[[reader]] b", "spool.dir = /tmp/base/b", "topics = pelta/b/reads"):
            self.assertIn(line, out)
        self.assertNotIn("pw-of-a", out + err)

    def test_the_shipped_examples_are_valid(self):
        here = os.path.dirname(os.path.abspath(__file__))
        rc, out, err = run("--config", os.path.join(here, "..", "pelta-gateway.example.toml"), "--check")
        self.assertEqual(rc, 0, err)
        self.assertIn("reader.id = dock-1", out)
        rc, out, err = run("--config", os.path.join(here, "..", "pelta-gateway.readers.example.toml"), "--check")
        self.assertEqual(rc, 0, err)
        self.assertIn("[[reader]] dock-1", out)
        self.assertIn("[[reader]] dock-2", out)

    def test_version(self):
        rc, out, _ = run("--version")
        self.assertEqual(rc, 0)
        self.assertRegex(out.strip(), r"^pelta-gateway \d+\.\d+\.\d+$")


if __name__ == "__main__":
    unittest.main()
