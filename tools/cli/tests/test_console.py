"""The console `pelta` against the emulator `pelta-sim`, over loopback TCP and a pty: what a user
types, the exit code, and the JSON or the screen it gets back.

Run by ctest with PELTA_CONSOLE, PELTA_CONSOLE_LEGACY and PELTA_SIM naming the programs as commands:
the path, after the emulator that runs it in a cross build ("qemu-aarch64-static -L / .../pelta").
In a cross build the console starts its --sim emulator as PELTA_SIM_COMMAND names it.
"""

import calendar
import json
import os
import pty
import re
import shlex
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

CONSOLE = shlex.split(os.environ.get("PELTA_CONSOLE", "pelta"))
# PELTA_CONSOLE_WINE=1: PELTA_CONSOLE runs pelta.exe under Wine, against the Linux emulator (and
# pelta-sim.exe beside it for --sim). What only a POSIX console does is skipped, saying why.
WINE = bool(os.environ.get("PELTA_CONSOLE_WINE"))
LEGACY = shlex.split(os.environ.get("PELTA_CONSOLE_LEGACY", "pelta-cli"))
SIM = shlex.split(os.environ.get("PELTA_SIM", "pelta-sim"))
ANY = object()  # a JSON field that must be present, whatever its value


class Sim:
    """One emulator process: started with its options, stopped with SIGTERM."""

    def __init__(self, *args, verbose=False):
        self.log = tempfile.NamedTemporaryFile(prefix="pelta-sim-", suffix=".log", delete=False)
        extra = ["--verbose"] if verbose else []
        self.proc = subprocess.Popen([*SIM, *args, *extra], stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.line = self.proc.stdout.readline().strip()
        kind, _, where = self.line.partition(" ")
        if kind not in ("tcp", "pty"):
            self.stop()
            raise RuntimeError(f"the emulator did not start: {self.line!r}")
        self.kind, self.where = kind, where

    def link(self):
        return ["--tcp", self.where] if self.kind == "tcp" else ["--serial", self.where]

    def logged(self, frame_hex):
        """Whether the emulator's --verbose log shows these frame bytes (spacing and case aside)."""
        want = frame_hex.replace(" ", "").upper()
        with open(self.log.name) as f:
            return any(want in re.sub(r"[^0-9A-F]", "", line.upper()) for line in f)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=10)
        self.proc.stdout.close()
        self.log.close()
        os.unlink(self.log.name)


def run(args, env=None, timeout=60, program=None):
    full_env = dict(os.environ)
    full_env.pop("PELTA_READER", None)
    full_env.update(env or {})
    p = subprocess.run([*(program or CONSOLE), *args], capture_output=True, text=True, timeout=timeout, env=full_env)
    return p.returncode, p.stdout, p.stderr


def json_lines(text):
    return [json.loads(l) for l in text.splitlines() if l.strip()]


class ConsoleCase(unittest.TestCase):
    def check_fields(self, got, want, where):
        for key, value in want.items():
            self.assertIn(key, got, where)
            if value is not ANY:
                self.assertEqual(got[key], value, f"{where}: field {key}")

    def run_table(self, link, table, env=None):
        """Each case: arguments, exit code, the fields of the one JSON object printed."""
        for args, code, fields in table:
            with self.subTest(args=args):
                rc, out, err = run([*link, "--json", *args.split()], env=env)
                self.assertEqual(rc, code, f"{args}\nstdout: {out}\nstderr: {err}")
                objects = json_lines(out)
                self.assertEqual(len(objects), 1, f"{args}: one JSON object, got {out!r}")
                self.check_fields(objects[0], fields, args)


# The command groups against one emulator over TCP, in order: later rows read what earlier rows set.
TCP_TABLE = [
    ("info", 0, {"block_a": "PELTA-SIM UHF", "status": "0x0000"}),
    ("status", 0, {"status": "0x0000", "value": 0}),
    ("tag write 3 10 CAFE", 0, {"uii": ANY, "written": 1}),
    ("tag write 3 8 0001", 0, {"written": 1}),
    # A leading zero is decimal: word 10, not octal word 8.
    ("tag read 3 010 1", 0, {"words": 1, "data": "CAFE"}),
    ("tag read 3 0x0A 1", 0, {"data": "CAFE"}),
    ("tag read 3 0x0A 1 --uii C7832E37F8D077D9273A0000", 0, {"uii": "C7832E37F8D077D9273A0000", "data": "CAFE"}),
    ("tag read 3 0x0A 1 --uii C783", 1, {"ok": False}),
    ("tag read 3 10 1 --gb", 0, {"words": 1, "data": ANY}),
    ("tag block-write 3 0 11112222", 0, {"written": 2}),
    ("tag read 3 0 2", 0, {"data": "11112222"}),
    ("tag block-erase 3 0 2", 0, {"erased": 2}),
    ("tag read 3 0 2", 0, {"data": "00000000"}),
    ("tag block-erase 3 0 1 --gb", 0, {"erased": 1}),
    ("tag permalock 3 0 2", 0, {"set": False, "lock_bits": ANY}),
    ("--yes tag lock 0 0", 0, {"locked": True}),
    ("--yes tag lock 0 0 0 --gb", 0, {"locked": True}),
    ("config set rf-power 0x1E 010", 0, {"rf-power": {"first": 30, "second": 10}}),
    ("config get rf-power", 0, {"rf-power": {"first": 30, "second": 10}}),
    ("config set rf-power -- 31 0x0B", 0, {"rf-power": {"first": 31, "second": 11}}),
    ("config set frequency 1 920 250 16 2", 0,
     {"frequency": {"lead": 1, "first": 920, "second": 250, "third": 16, "trail": 2}}),
    ("config set duty 2 300", 0, {"duty": {"duty": 2, "word": 300}}),
    ("config set sleep 300 1", 0, {"sleep": {"time": 300}}),
    ("config show", 0, {"rf-power": {"first": 31, "second": 11}, "antenna": ANY, "modulation": ANY,
                        "rfid-type": ANY, "temperature": ANY, "gb-query": ANY, "iso-coil": ANY}),
    ("config save", 0, {"saved": True}),
    ("--yes config restore", 0, {"restored": True}),
    ("--yes network set --address 127.0.2.3 --port 0x1771", 0, {"address": "127.0.2.3", "port": 6001}),
    ("network show", 0, {"address": "127.0.2.3", "netmask": ANY, "gateway": ANY, "port": 6001}),
    ("select set --target 4 --action 1 --bank 1 --pointer 0x20 --mask E280", 0,
     {"target": 4, "action": 1, "bits": 16, "mask": "E280"}),
    ("select mask --pointer 32 --mask AB --bits 4", 0, {"bits": 4, "mask": "AB"}),
    ("select mask", 0, {"bits": 0, "mask": ""}),
    ("select rule-set 1 --control 01020304 --mask E2", 0, {"selector": 1, "control": "01020304", "mask": "E2"}),
    ("select rule-get 1", 0, {"control": "01020304", "bits": 8}),
    ("sort set --target 2 --rule 1 --mask 0F0F", 0, {"target": 2, "rule": 1, "mask": "0F0F"}),
    ("sort get", 0, {"target": 2}),
    ("sort mask --pointer 0", 0, {"bits": 0, "mask": "", "pointer": 0}),
    ("query set 1 2 1", 0, {"iso-query": {"sel": 1, "session": 2, "target": 1}}),
    ("query get --gb", 0, {"gb-query": ANY}),
    ("query cfg 2 1 2 3", 0, {"selector": 2, "config": [1, 2, 3]}),
    ("link rf-param 3 7", 0, {"selector": 3, "value": 7}),
    ("link coil --gb 1 2 3", 0, {"gb-coil": {"first": 1, "second": 2, "third": 3}}),
    ("link gb-rf-param 1 2 3 4 5", 0, {"gb-rf-param": {"b0": 1, "b1": 2, "b2": 3, "b3": 4, "b4": 5}}),
    ("link save", 0, {"saved": True, "air": "iso"}),
    ("diag shell", 0, {"shell": True}),
    ("diag reg write 0x10 0x1234", 0, {"count": 1, "errors": 0}),
    ("diag reg read 0x10", 0, {"registers": [{"op": "0x00", "address": "0x0010", "value": "0x1234"}]}),
    ("diag reg batch 0x03:0x20:5 0:0x20", 0, {"count": 2}),
    ("diag watch set cr 5", 0, {"watch": "cr", "setting": 5}),
    ("diag watch switch int on", 0, {"on": True}),
    ("diag watch read fifo", 0, {"header": ANY, "data": ANY}),
    ("diag rf tx-power 3", 0, {"result": ANY}),
    ("diag rf sjc", 0, {"result": ANY}),
    ("diag rf power-scale 1 2 3 4 5 6", 0, {"power_scale": [1, 2, 3, 4, 5, 6]}),
    ("diag rf test2 0102", 0, {"reply": ANY}),
    ("diag sjc init", 0, {"initialised": True}),
    ("diag sjc sens-test 0 1 2 3 4 5 6 7", 0, {"first": ANY, "sixth": ANY}),
    ("diag sjc query 1 0", 0, {"kind": 1, "result": ANY}),
    # The reader's refusals exit 1 with the result code in the JSON error.
    ("tag read 3 1000 4", 1, {"ok": False, "error": ANY}),
    ("--yes tag kill --password 00000000", 1, {"ok": False}),
    ("--yes reboot", 0, {"rebooted": True}),
]


class CommandsOverTcp(ConsoleCase):
    def setUp(self):
        self.sim = Sim("--tcp", "0", "--rate", "0", "--iso-tags", "1", "--gb-tags", "1")

    def tearDown(self):
        self.sim.stop()

    def test_every_command_group(self):
        self.run_table(self.sim.link(), TCP_TABLE)

    def test_frame_trace_file_that_cannot_be_written_is_reported(self):
        with tempfile.TemporaryDirectory() as d:
            good, bad = os.path.join(d, "trace.txt"), os.path.join(d, "missing", "trace.txt")
            rc, _, err = run([*self.sim.link(), "status"], env={"PELTA_TRACE": good})
            self.assertEqual((rc, err), (0, ""))
            with open(good) as f:
                self.assertRegex(f.read(), r" tx tcp 5: BD 00 02 00 BF\n.* rx tcp ")
            rc, _, err = run([*self.sim.link(), "status"], env={"PELTA_TRACE": bad})
            self.assertEqual(rc, 0, err)
            self.assertIn(f"PELTA_TRACE names {bad}, which cannot be written (No such file or directory)", err)

    def test_reader_busy_with_another_client(self):
        # The emulator closes a second connection at once, as a reader that serves one client does.
        host, port = self.sim.where.rsplit(":", 1)
        with socket.create_connection((host, int(port))):
            time.sleep(0.2)
            rc, _, err = run([*self.sim.link(), "status"])
        self.assertEqual(rc, 1, err)
        self.assertRegex(err, r"RC_(CONNECTION_RESET|READ_FAILED)")
        self.assertIn("check that no other program is connected to it", err)

    def test_refusal_names_the_code_and_its_sentence(self):
        rc, out, err = run([*self.sim.link(), "--json", "tag", "read", "3", "1000", "4"])
        self.assertEqual(rc, 1)
        error = json_lines(out)[0]["error"]
        self.assertEqual(error["name"], "RC_DEVICE_STATUS_15")
        self.assertIn("RC_DEVICE_STATUS_15 (-247)", err)
        self.assertIn("past the end of the memory bank", err)

    def test_inventory_writes_one_json_line_per_report(self):
        for args, tags in (([], 1), (["--gb"], 1)):
            with self.subTest(args=args):
                rc, out, _ = run([*self.sim.link(), "--json", "inventory", "--tags=1", "--seconds=5", *args])
                self.assertEqual(rc, 0, out)
                lines = json_lines(out)
                reports, summary = lines[:-1], lines[-1]["summary"]
                self.assertGreaterEqual(len(reports), 1)
                for r in reports:
                    self.assertRegex(r["uii"], r"^[0-9A-F]{24}$")
                    self.assertRegex(r["pc"], r"^[0-9A-F]{4}$")
                    self.assertIn("word2", r)
                    self.assertIn("time", r)
                self.assertEqual(summary["tags"], tags)
                self.assertFalse(summary["interrupted"])

    def test_config_export_then_import_round_trips(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "settings.json")
            self.assertEqual(run([*self.sim.link(), "config", "set", "antenna", "3"])[0], 0)
            rc, out, err = run([*self.sim.link(), "--json", "config", "export", path])
            self.assertEqual(rc, 0, err)
            with open(path) as f:
                saved = json.load(f)
            self.assertEqual(saved["antenna"], {"antenna": 3})
            self.assertEqual(run([*self.sim.link(), "config", "set", "antenna", "1"])[0], 0)
            rc, out, err = run([*self.sim.link(), "--json", "config", "import", path])
            self.assertEqual(rc, 0, err)
            self.assertIn("antenna", json_lines(out)[0]["settings"])
            rc, out, _ = run([*self.sim.link(), "--json", "config", "get", "antenna"])
            self.assertEqual(json_lines(out)[0], {"antenna": {"antenna": 3}})
        # "-" is stdout for an export and stdin for an import.
        rc, out, err = run([*self.sim.link(), "config", "export", "-"])
        self.assertEqual((rc, json.loads(out)), (0, saved), err)
        self.assertEqual(run([*self.sim.link(), "config", "set", "antenna", "1"])[0], 0)
        p = subprocess.run([*CONSOLE, *self.sim.link(), "config", "import", "-"], input=out, capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        rc, out, _ = run([*self.sim.link(), "--json", "config", "get", "antenna"])
        self.assertEqual(json_lines(out)[0], {"antenna": {"antenna": 3}})

    def test_config_import_is_checked_whole_before_anything_is_set(self):
        with tempfile.TemporaryDirectory() as d:
            self.assertEqual(run([*self.sim.link(), "config", "set", "antenna", "2"])[0], 0)
            # The first entry is good, a later one is out of range: nothing may be written.
            cases = {
                "range": {"antenna": {"antenna": 5}, "rf-power": {"first": 300, "second": 1}},
                "name": {"antenna": {"antenna": 5}, "no-such-setting": {}},
                "field": {"antenna": {"antenna": 5}, "duty": {"duty": 1}},
            }
            for name, content in cases.items():
                with self.subTest(case=name):
                    path = os.path.join(d, name + ".json")
                    with open(path, "w") as f:
                        json.dump(content, f)
                    rc, _, err = run([*self.sim.link(), "config", "import", path])
                    self.assertEqual(rc, 2, err)
                    rc, out, _ = run([*self.sim.link(), "--json", "config", "get", "antenna"])
                    self.assertEqual(json_lines(out)[0], {"antenna": {"antenna": 2}})

    def test_config_show_lists_the_rest_when_one_setting_is_refused(self):
        sim = Sim("--tcp", "0", "--fault", "status:cmd=0x0014,value=0x02,count=0")
        try:
            rc, out, err = run([*sim.link(), "--json", "config", "show"])
        finally:
            sim.stop()
        self.assertEqual(rc, 1, err)
        shown = json_lines(out)[0]
        self.assertEqual(shown["temperature"], {"error": "RC_DEVICE_STATUS_02"})
        self.assertIn("first", shown["rf-power"])
        self.assertIn("reading the temperature settings failed: RC_DEVICE_STATUS_02", err)

    def test_sensitivity_capture_fills_the_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "capture.bin")
            with open(path, "wb") as f:
                f.write(b"x" * 10000)  # an older, longer capture is not left behind
            rc, out, err = run([*self.sim.link(), "--json", "diag", "sens", path, "--selector", "1"])
            self.assertEqual(rc, 0, err)
            result = json_lines(out)[0]
            self.assertGreater(result["bytes"], 0)
            self.assertEqual(os.path.getsize(path), result["bytes"])

    def test_auto_sjc_collects_its_frames(self):
        rc, out, err = run([*self.sim.link(), "--json", "diag", "sjc", "auto", "01020304", "--frames", "3"])
        self.assertEqual(rc, 0, err)
        lines = json_lines(out)
        self.assertEqual(len(lines), 4)
        self.assertEqual(lines[-1], {"summary": {"frames": 3}})
        self.assertIn("data", lines[0])

    def test_human_output_is_labelled(self):
        rc, out, _ = run([*self.sim.link(), "config", "show"])
        self.assertEqual(rc, 0)
        self.assertRegex(out, r"rf-power\s+first=\d+ second=\d+")
        self.assertNotIn("\x1b[", out)  # no colour when stdout is not a terminal
        rc, out, _ = run([*self.sim.link(), "info"])
        self.assertRegex(out, r"status\s+0x0000")


class Epc(ConsoleCase):
    """pelta epc decode|encode without a reader; the EPC of inventory reports and tag write-epc."""

    SGTIN = "3074257BF7194E4000001A85"
    SSCC = "3174257BF4499602D2000000"
    # SGTIN+ with +AIDC data (10) ABC (17) 221231: no pure-identity URI.
    PLUS = "F7B795211411234538566CB0AFC420475782E5B3E000"

    def test_decode_and_encode(self):
        rc, out, err = run(["--json", "epc", "decode", self.SGTIN, "--pc", "3000"])
        self.assertEqual(rc, 0, err)
        self.check_fields(json_lines(out)[0], {
            "scheme": "sgtin-96", "id": "urn:epc:id:sgtin:0614141.812345.6789",
            "uri": "urn:epc:id:sgtin:0614141.812345.6789", "tag_uri": "urn:epc:tag:sgtin-96:3.0614141.812345.6789",
            "element_string": "(01)80614141123458(21)6789",
            "digital_link": "https://id.gs1.org/01/80614141123458/21/6789", "filter": 3,
            "fields": {"company_prefix": "0614141", "item_reference": "812345", "serial": "6789"}}, "decode")
        # The toggle bit of the PC word: an ISO/IEC 15961 UII, reported with its AFI.
        rc, out, err = run(["--json", "epc", "decode", self.SGTIN, "--pc", "31A2"])
        self.assertEqual((rc, json_lines(out)[0]), (0, {"scheme": "iso-15961", "afi": 0xA2, "uii": self.SGTIN}), err)
        # Each UII on its own: a bad one is named, the good one is still printed, and the exit is 1.
        rc, out, err = run(["--json", "epc", "decode", "FF74257BF7194E4000001A85", self.SSCC])
        lines = json_lines(out)
        self.assertEqual(rc, 1)
        self.assertEqual(lines[0]["error"], "unknown EPC scheme")
        self.assertEqual(lines[1]["uri"], "urn:epc:id:sscc:0614141.1234567890")
        self.assertIn("FF74257BF7194E4000001A85: header 0xFF is not an EPC scheme", err)
        # As text, one block per UII with a blank line between them (none before the first, even
        # after a UII that failed).
        rc, out, err = run(["epc", "decode", "FF74257BF7194E4000001A85", self.SGTIN, self.SSCC])
        self.assertEqual(rc, 1, err)
        self.assertEqual([b.splitlines()[0].split() for b in out.split("\n\n")],
                         [["scheme", "sgtin-96"], ["scheme", "sscc-96"]], out)
        for args, want in (
            (["urn:epc:id:sgtin:0614141.812345.6789", "--filter", "3"], {"hex": self.SGTIN, "pc": "3000", "bits": 96}),
            (["urn:epc:tag:sscc-96:3.0614141.1234567890"], {"hex": self.SSCC, "scheme": "sscc-96"}),
            (["(01)80614141123458(21)6789", "--gcp-length", "7", "--filter", "3"], {"hex": self.SGTIN}),
            (["urn:epc:id:sgtin:0614141.812345.6789", "--bits", "198"], {"scheme": "sgtin-198", "pc": "6800"}),
        ):
            with self.subTest(args=args):
                rc, out, err = run(["--json", "epc", "encode", *args])
                self.assertEqual(rc, 0, err)
                self.check_fields(json_lines(out)[0], want, str(args))
        for args, says in (
            (["(01)80614141123458(21)6789"], "give it with --gcp-length"),
            (["urn:epc:id:sgtin:0614141.812345.6789", "--bits", "170"], "no sgtin scheme has 170 bits"),
            (["urn:epc:id:sgtin:0614141.81234.1"], "item_reference must have 6 digits"),
        ):
            with self.subTest(args=args):
                rc, out, err = run(["epc", "encode", *args])
                self.assertEqual((rc, out), (2, ""), err)
                self.assertIn(says, err)
                # With --json the failure is a JSON line on stdout too, as for any usage error.
                rc, out, err = run(["--json", "epc", "encode", *args])
                self.assertEqual(rc, 2, err)
                line = json_lines(out)[0]
                self.assertEqual(line["ok"], False, out)
                self.assertIn(says, line["error"]["usage"])

    def test_plus_schemes_with_aidc_data(self):
        # An element string with more AIs than the EPC holds: SGTIN+ with (10) as +AIDC data.
        text = "(01)79521141123453(21)32a/b(10)ABC"
        rc, out, err = run(["--json", "epc", "encode", text, "--plus", "auto", "--filter", "3"])
        self.assertEqual(rc, 0, err)
        self.check_fields(json_lines(out)[0], {"scheme": "sgtin+", "hex": "F7B795211411234538566CB0AFC420475780",
                                               "pc": "4800", "bits": 139}, "encode --plus")
        rc, out, err = run(["--json", "epc", "decode", "F7B795211411234538566CB0AFC420475780", "--pc", "4800"])
        self.assertEqual(rc, 0, err)
        self.check_fields(json_lines(out)[0], {
            "scheme": "sgtin+", "id": "https://id.gs1.org/01/79521141123453/21/32a%2Fb", "element_string": text, "fields": {"gtin": "79521141123453", "serial": "32a/b"},
            "aidc": {"10": "ABC"}, "digital_link": "https://id.gs1.org/01/79521141123453/10/ABC/21/32a%2Fb"}, "decode")
        # The text leaves out the URIs a '+' scheme does not have, rather than print them empty.
        rc, out, err = run(["epc", "decode", "F7B795211411234538566CB0AFC420475780"])
        self.assertEqual(rc, 0, err)
        self.assertRegex(out, r"(?m)^element_string\s+\(01\)79521141123453")
        # Its identifier is the Digital Link of the EPC alone, without the +AIDC data.
        self.assertRegex(out, r"(?m)^id\s+https://id\.gs1\.org/01/79521141123453/21/32a%2Fb$")
        self.assertNotRegex(out, r"(?m)^(uri|tag_uri)\b")
        for args, says in (
            ([text, "--gcp-length", "7"], "give --plus auto"),
            ([text, "--plus", "sgtin"], "--plus takes auto or a '+' scheme"),
            (["(01)79521141123453(21)1(17)221331", "--plus", "dsgtin+"], "'221331' is not a plausible date"),
        ):
            with self.subTest(args=args):
                rc, out, err = run(["epc", "encode", *args])
                self.assertEqual((rc, out), (2, ""), err)
                self.assertIn(says, err)

    def test_inventory_reports_carry_the_epc(self):
        sim = Sim("--tcp", "0", "--rate", "0", "--iso-tags", "4", "--iso-uii", self.SGTIN, "--iso-uii", self.SSCC,
                  "--iso-uii", self.PLUS)
        try:
            rc, out, err = run([*sim.link(), "--json", "inventory", "--tags=4", "--seconds=5"])
        finally:
            sim.stop()
        self.assertEqual(rc, 0, err)
        epc = {r["uii"]: r.get("epc") for r in json_lines(out)[:-1]}
        self.assertEqual(epc[self.SGTIN], "urn:epc:id:sgtin:0614141.812345.6789")
        self.assertEqual(epc[self.SSCC], "urn:epc:id:sscc:0614141.1234567890")
        # A '+' EPC: its Digital Link without the +AIDC lot (in the path) and date (in the query).
        self.assertEqual(epc[self.PLUS], "https://id.gs1.org/01/79521141123453/21/32a%2Fb")
        # The generated fourth tag is no EPC: its report has no epc field.
        self.assertEqual(sorted(v is None for v in epc.values()), [False, False, False, True])

    def test_write_epc_writes_the_pc_word_and_reads_back(self):
        sim = Sim("--tcp", "0", "--rate", "0", "--iso-tags", "1")
        try:
            rc, out, err = run([*sim.link(), "--json", "tag", "write-epc", "urn:epc:id:sscc:0614141.1234567890",
                                "--filter", "3"])
            self.assertEqual(rc, 0, err)
            self.check_fields(json_lines(out)[0], {"epc": "urn:epc:id:sscc:0614141.1234567890", "hex": self.SSCC,
                                                   "pc": "3000", "written": 7, "verified": True}, "write-epc")
            rc, out, err = run([*sim.link(), "--json", "tag", "read", "1", "1", "7"])
            self.assertEqual(json_lines(out)[0]["data"], "3000" + self.SSCC, err)
            rc, out, err = run([*sim.link(), "--json", "inventory", "--tags=1", "--seconds=5"])
            self.assertEqual(json_lines(out)[0].get("epc"), "urn:epc:id:sscc:0614141.1234567890", out)
            rc, _, err = run([*sim.link(), "tag", "write-epc", "urn:epc:id:sgtin:0614141.812345"])
            self.assertEqual(rc, 2, err)
            self.assertIn("serial is missing", err)
        finally:
            sim.stop()


class CommandsOverPty(ConsoleCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Sim("--pty", "--rate", "0", "--iso-tags", "2")

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    TABLE = [
        ("info", 0, {"block_a": "PELTA-SIM UHF"}),
        ("tag write 3 4 BEEF0102", 0, {"written": 2}),
        ("tag read 3 4 2", 0, {"data": "BEEF0102"}),
        ("config set antenna 2", 0, {"antenna": {"antenna": 2}}),
        ("network show", 0, {"port": ANY}),
        ("diag rf sjc", 0, {"result": ANY}),
    ]

    def test_device_path(self):
        self.run_table(["--serial", self.sim.where], self.TABLE)

    def test_com_name_mapped_by_the_user(self):
        self.run_table(["--serial", "COM7"], self.TABLE[:3], env={"PELTA_COM7": self.sim.where})

    def test_link_from_the_environment(self):
        self.run_table([], self.TABLE[:1], env={"PELTA_READER": "serial:" + self.sim.where})

    def test_port_held_by_another_program(self):
        env = dict(os.environ)
        env.pop("PELTA_READER", None)
        holder = subprocess.Popen([*CONSOLE, "--serial", self.sim.where, "inventory"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, env=env)
        try:
            self.assertIn("uii", holder.stdout.readline())  # the port is open and held
            rc, _, err = run(["--serial", self.sim.where, "info"])
            self.assertEqual(rc, 1, err)
            self.assertIn("RC_OPEN_FAILED", err)
            self.assertIn(f"{self.sim.where} opens, but the port could not be taken", err)
        finally:
            holder.send_signal(signal.SIGINT)
            holder.communicate(timeout=30)
        self.assertEqual(holder.returncode, 130)

    def test_inventory(self):
        rc, out, err = run(["--serial", self.sim.where, "inventory", "--tags", "2", "--seconds", "5"])
        self.assertEqual(rc, 0, err)
        self.assertEqual(json_lines(out)[-1]["summary"]["tags"], 2)


def free_closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class UnreachableListener:
    """A loopback listener whose accept queue is full: a connection to it never completes, so the
    connecting side waits out its connect limit."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(0)
        self.port = self.sock.getsockname()[1]
        self.fillers = []
        for _ in range(64):
            c = socket.socket()
            c.settimeout(0.2)
            self.fillers.append(c)
            try:
                c.connect(("127.0.0.1", self.port))
            except (socket.timeout, BlockingIOError):
                return  # this connect hung: the queue is full
        self.close()
        raise RuntimeError("the listener's accept queue did not fill")

    def close(self):
        for c in self.fillers:
            c.close()
        self.sock.close()


class Conventions(ConsoleCase):
    def test_version_and_help(self):
        rc, out, _ = run(["--version"])
        self.assertEqual((rc, out.strip()), (0, "pelta 0.2.0 (libpelta 0.2.0)"))
        for cmd in ("", "info", "inventory", "tag read", "config set", "network set", "select rule-set", "query cfg",
                    "link coil", "update", "diag reg batch", "diag sens"):
            with self.subTest(cmd=cmd):
                rc, out, _ = run([*cmd.split(), "--help"])
                self.assertEqual(rc, 0)
                self.assertIn("Usage:", out)
                self.assertEqual(out.count("Examples:"), 1, out)
                if cmd:
                    # A command's examples are its family's, not pelta's own.
                    self.assertRegex(out.split("Examples:")[1], rf" {cmd.split()[0]}\b", out)
        rc, out, _ = run(["--help"])
        self.assertIn("  --sim[=OPTIONS] ", out)
        self.assertNotIn("{}", out)

    def test_reports_to_a_pipe_are_not_held_back(self):
        # Two reports a second: a buffer that waited to fill would hold them for minutes.
        env = dict(os.environ)
        env.pop("PELTA_READER", None)
        p = subprocess.Popen([*CONSOLE, "--sim=--iso-tags 1 --rate 2", "--json", "inventory", "--seconds", "5"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        try:
            for _ in range(3):
                line = json.loads(p.stdout.readline())
                stamp = calendar.timegm(time.strptime(line["time"][:19], "%Y-%m-%dT%H:%M:%S"))
                stamp += int(line["time"][20:23]) / 1000
                self.assertLess(time.time() - stamp, 1.0, "a report line waited in the buffer")
        finally:
            p.kill()
            p.communicate()

    def test_typos_are_unknown_commands_with_the_nearest_one(self):
        cases = [
            (["--sim", "frobnicate"], "unknown command 'frobnicate'"),
            (["--sim", "invetnory"], "did you mean 'inventory'?"),
            (["--tcp", "127.0.0.1:9", "tag", "raed", "3", "0", "1"], "did you mean 'read'?"),
        ]
        for args, mention in cases:
            with self.subTest(args=args):
                rc, out, err = run(["--verbose", *args])
                self.assertEqual(rc, 2, err)
                self.assertIn(mention, err)
                self.assertNotIn("starting the emulator", err)

    def test_every_command_family_has_examples_in_its_help(self):
        rc, out, _ = run(["--help"])
        families = re.findall(r"^  ([a-z]\S*)\s", out.split("Subcommands:")[1].split("\n\n")[0], re.M)
        self.assertGreater(len(families), 10)
        for family in families:
            with self.subTest(family=family):
                rc, out, _ = run([family, "--help"])
                self.assertEqual(rc, 0)
                self.assertEqual(out.count("Examples:"), 1, "one Examples section, the family's own")
                self.assertIn("pelta ", out.split("Examples:")[1])

    @unittest.skipIf(WINE, "Windows has pelta.exe alone, without the old name")
    def test_old_name_works_and_says_it_is_deprecated(self):
        rc, out, _ = run(["--help"], program=LEGACY)
        self.assertEqual(rc, 0)
        self.assertIn("DEPRECATED", out)
        sim = Sim("--tcp", "0", "--rate", "0")
        try:
            rc, out, err = run(["--tcp", sim.where, "info"], program=LEGACY)
            self.assertEqual(rc, 0, err)
            self.assertIn("PELTA-SIM", out)
        finally:
            sim.stop()

    def test_bad_usage_exits_2_with_a_short_pointer_to_help(self):
        port = free_closed_port()  # never connected to: each case fails before any link is opened
        link = ["--tcp", f"127.0.0.1:{port}"]
        cases = [
            (["--bogus", "info"], "--bogus"),
            ([*link, "nosuchcommand"], "nosuchcommand"),
            ([*link, "inventory", "--secs", "2"], "--secs"),
            ([*link, "tag", "read", "3", "0x1G", "1"], "not a number"),
            ([*link, "tag", "read", "3", "-1", "1"], "not a number"),
            ([*link, "tag", "read", "256", "0", "1"], "out of range"),
            ([*link, "tag", "read", "3", "0", "124"], "out of range"),
            ([*link, "inventory", "--seconds", "0"], "--seconds"),
            ([*link, "inventory", "--seconds", "abc"], "'abc' is not a number of seconds"),
            ([*link, "tag", "read", "3", "0"], "COUNT"),
            ([*link, "--serial", "COM1", "info"], "only 'pelta inventory' takes several"),
            (["--sim", "--iso-tags 3", "status"], "--sim='--iso-tags 3'"),
            ([*link, "config", "import", "/nonexistent/settings.json"], "does not exist"),
        ]
        for args, mention in cases:
            with self.subTest(args=args):
                rc, out, err = run(args)
                self.assertEqual(rc, 2, err)
                self.assertIn(mention, err)
                self.assertIn("--help", err)
                self.assertLess(len(err.splitlines()), 4, "a usage error is short, not the whole usage")
                self.assertEqual(out, "")

    def test_bad_values_found_after_parsing_exit_2(self):
        port = free_closed_port()
        link = ["--tcp", f"127.0.0.1:{port}"]
        cases = [
            ([*link, "tag", "write", "3", "0", "ABC"], "hex"),
            ([*link, "tag", "read", "3", "0", "1", "--password", "12"], "8 hex digits"),
            ([*link, "config", "set", "rf-power", "1"], "rf-power takes"),
            ([*link, "config", "set", "nosuch", "1"], "no setting"),
            ([*link, "update", "/nonexistent/firmware.bin"], "firmware.bin: No such file or directory"),
            ([*link, "update", tempfile.gettempdir()], "is a directory"),
            (["--serial", "COM0", "info"], "COM and a number from 1"),
            (["--tcp", "::1", "info"], "goes in brackets"),
            # Text that does not encode, with a reader to write it to or without one.
            ([*link, "tag", "write-epc", "urn:epc:id:sgtin:0614141.81234.1"], "item_reference must have 6 digits"),
            (["epc", "encode", "urn:epc:id:sgtin:0614141.81234.1"], "item_reference must have 6 digits"),
        ]
        for args, mention in cases:
            with self.subTest(args=args):
                rc, _, err = run(args)
                self.assertEqual(rc, 2, err)
                self.assertIn(mention, err)
        # With --json a usage error is a JSON object too, whether found by the parser or after it.
        for args in (["--json", "tag", "read", "3", "0x1G", "1"], ["--json", *cases[0][0]]):
            with self.subTest(args=args):
                rc, out, _ = run(args)
                self.assertEqual(rc, 2)
                self.assertEqual(json_lines(out)[0]["ok"], False)

    def test_link_failures_name_the_code_and_what_to_check(self):
        port = free_closed_port()
        rc, out, err = run(["--json", "--tcp", f"localhost:{port}", "status"])
        self.assertEqual(rc, 1, err)
        self.assertIn("RC_SYSTEM_ERROR (-253)", err)
        self.assertIn("address and port", err)
        self.assertIn("localhost resolved to 127.0.0.1", err)
        self.assertIn(f"127.0.0.1:{port}: Connection refused", err)
        self.assertEqual(json_lines(out)[0]["error"]["name"], "RC_SYSTEM_ERROR")

        with tempfile.TemporaryDirectory() as d:
            missing = os.path.join(d, "ttyUSB9")
            rc, _, err = run(["--serial", missing, "info"])
            self.assertEqual(rc, 1, err)
            self.assertIn("RC_OPEN_FAILED", err)
            self.assertRegex(err, re.escape(f"{missing}: ") + "(No such file or directory|Path not found)")
        rc, _, err = run(["--serial", "COM250", "info"])
        self.assertEqual(rc, 1, err)
        if WINE:
            # A port name is the system's own device; the hint lists the ports there are.
            self.assertIn("\\\\.\\COM250: File not found", err)
            self.assertIn("the serial ports of this system: COM", err)
        else:
            # A port name stands for the device that PELTA_COMn names: the hint says so.
            self.assertIn("/dev/ttyS249: No such file or directory", err)
            self.assertIn("set PELTA_COM250=", err)

    def test_ipv6_link(self):
        sim = Sim("--tcp", "0", "--bind", "::1")
        try:
            self.assertTrue(sim.where.startswith("[::1]:"), sim.where)
            rc, out, err = run(["--json", "--tcp", sim.where, "info"])
            self.assertEqual(rc, 0, err)
            self.assertIn("PELTA-SIM UHF", json_lines(out)[0]["block_a"])
        finally:
            sim.stop()

        rc, _, err = run(["info"])
        self.assertEqual(rc, 2)
        self.assertIn("PELTA_READER", err)

    def test_started_emulator(self):
        rc, out, err = run(["--sim=--iso-tags 2 --rate 0", "--json", "inventory", "--tags", "2", "--seconds", "5"])
        self.assertEqual(rc, 0, err)
        summary = json_lines(out)[-1]["summary"]
        self.assertEqual(summary["tags"], 2)
        # The run's length in milliseconds, still a number.
        self.assertIsInstance(summary["seconds"], float)
        self.assertRegex(re.search(r'"seconds":([^,}]*)', out).group(1), r"^\d+(\.\d{1,3})?$")
        rc, out, err = run(["--json", "status"], env={"PELTA_READER": "sim"})
        self.assertEqual((rc, json_lines(out)[0]["value"]), (0, 0), err)


class Interrupts(ConsoleCase):
    def start(self, sim, *args):
        env = dict(os.environ)
        env.pop("PELTA_READER", None)
        return subprocess.Popen([*CONSOLE, *sim.link(), "--json", *args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=env)

    def test_ctrl_c_during_an_inventory_stops_the_reader_and_summarises(self):
        sim = Sim("--tcp", "0", "--iso-tags", "3", verbose=True)
        try:
            p = self.start(sim, "inventory")
            first = json.loads(p.stdout.readline())
            self.assertIn("uii", first)
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=30)
            self.assertEqual(p.returncode, 130, err)
            summary = json_lines(out)[-1]["summary"]
            self.assertTrue(summary["interrupted"])
            self.assertGreaterEqual(summary["reports"], 1)
            self.assertIn("interrupted", err)
            # The reader was told to stop: the ISO stop command 0x005D.
            self.assertTrue(sim.logged("BD 00 5D 00"))
        finally:
            sim.stop()

    def start_update(self, sim, firmware, *args):
        """An update of 20 raw 128-byte blocks to an emulator that waits for 1029-byte packets: the
        transfer stalls in its first block step, where the signals arrive."""
        with open(firmware, "wb") as f:
            f.write(os.urandom(128 * 20))
        env = dict(os.environ)
        env.pop("PELTA_READER", None)
        p = subprocess.Popen([*CONSOLE, *sim.link(), "--yes", "update", firmware, "--format", "raw", *args],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.assertIn("20 blocks", p.stderr.readline())  # the transfer is under way
        return p

    def test_ctrl_c_during_an_update_aborts_it(self):
        with tempfile.TemporaryDirectory() as d:
            sim = Sim("--tcp", "0", verbose=True)
            try:
                p = self.start_update(sim, os.path.join(d, "firmware.bin"), "--step-ms", "1500")
                p.send_signal(signal.SIGINT)
                out, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, 130, err)
                self.assertIn("stopped after block 0 of 20 (interrupted)", err)
                self.assertNotIn("updated", out)
                # The begin step went out with its block count, 20 = 0x0014.
                self.assertTrue(sim.logged("BD 00 12 03 01 00 14"))
            finally:
                sim.stop()

    def test_second_ctrl_c_quits_at_once(self):
        with tempfile.TemporaryDirectory() as d:
            sim = Sim("--tcp", "0")
            try:
                # An abort sub-command that the emulator does not know: during the transfer it is
                # taken for block bytes and never answered, so the first Ctrl-C's abort waits out
                # its 60 s step, and only the second ends the console.
                p = self.start_update(sim, os.path.join(d, "firmware.bin"), "--step-ms", "60000", "--abort-sub", "0x03")
                p.send_signal(signal.SIGINT)
                time.sleep(0.2)
                p.send_signal(signal.SIGINT)
                out, err = p.communicate(timeout=30)  # far less than the 60 s step
                self.assertEqual(p.returncode, 130, err)
                self.assertIn("quit at once", err)
            finally:
                sim.stop()


class Update(ConsoleCase):
    def test_update_end_to_end_in_both_formats_with_naks(self):
        with tempfile.TemporaryDirectory() as d:
            firmware = os.path.join(d, "firmware.bin")
            with open(firmware, "wb") as f:
                f.write(os.urandom(5 * 1024 + 100))  # six XMODEM-1K packets, the last one padded
            cases = [
                ("XMODEM-1K, the default, with NAKs", ["--nak", "1,3,4"], [], 6),
                ("raw 128-byte blocks", ["--update-format", "raw:128", "--nak", "2"], ["--format", "raw"], 41),
            ]
            for name, sim_args, args, blocks in cases:
                with self.subTest(case=name):
                    sim = Sim("--tcp", "0", *sim_args)
                    try:
                        rc, out, err = run([*sim.link(), "--json", "--yes", "update", firmware, *args])
                    finally:
                        sim.stop()
                    self.assertEqual(rc, 0, err)
                    # stdout holds the result alone; the progress is on stderr.
                    result = json_lines(out)
                    self.assertEqual(len(result), 1, out)
                    self.assertEqual((result[0]["updated"], result[0]["blocks"]), (True, blocks))
                    progress = [json.loads(l) for l in err.splitlines() if l.startswith("{")]
                    self.assertEqual([p["block"] for p in progress], list(range(1, blocks + 1)))

    def test_a_format_the_reader_does_not_take_fails_cleanly(self):
        # The emulator waits for 1029-byte packets, the console sends 128-byte blocks: the step times out.
        with tempfile.TemporaryDirectory() as d:
            firmware = os.path.join(d, "firmware.bin")
            with open(firmware, "wb") as f:
                f.write(os.urandom(300))
            sim = Sim("--tcp", "0")
            try:
                rc, _, err = run([*sim.link(), "--yes", "update", firmware, "--format", "raw", "--step-ms", "500"])
            finally:
                sim.stop()
            self.assertEqual(rc, 1, err)
            self.assertIn("RC_TIMEOUT", err)
            self.assertIn("stopped after block 0 of 3", err)
            self.assertIn("another block format than raw:128", err)
            rc, _, err = run(["--tcp", "127.0.0.1:9", "--yes", "update", firmware, "--format", "xmodem"])
            self.assertEqual(rc, 2, err)
            self.assertIn("--format is xmodem-1k, raw (128-byte blocks) or raw:N", err)


def gone(pid, limit=10):
    """Whether process pid has ended (a zombie counts as ended) within limit seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


def group_empty(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return True
    return False


class Exits(ConsoleCase):
    """Every way a run with --sim ends: the exit code, no emulator left in its group or the
    console's, and the reader told to stop the inventory or abort the update first."""

    ISO_STOP = "BD 00 5D 00"
    ABORT = "BD 00 12 01 02"

    def launch(self, args, sim="--verbose"):
        env = dict(os.environ)
        env.pop("PELTA_READER", None)
        p = subprocess.Popen([*CONSOLE, "--verbose", f"--sim={sim}", *args], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env, start_new_session=True)
        err = []
        started = threading.Event()

        def drain():  # the emulator's frame log shares stderr: read it all, or it stalls
            for line in p.stderr:
                err.append(line)
                if "the emulator (pid" in line or "cannot" in line:
                    started.set()
            started.set()

        threading.Thread(target=drain, daemon=True).start()
        return p, err, started

    def emulator_pid(self, err):
        for line in err:
            m = re.search(r"the emulator \(pid (\d+)\)", line)
            if m:
                return int(m.group(1))
        return None

    def saw(self, err, frame):
        want = frame.replace(" ", "")
        return any(line.startswith("< ") and want in line.replace(" ", "") for line in err)

    def finish(self, p, err, code, frame=None):
        p.wait(timeout=30)
        time.sleep(0.1)  # the drain thread reads the last lines
        text = "".join(err)
        self.assertEqual(p.returncode, code, text[-2000:])
        pid = self.emulator_pid(err)
        if pid is not None:
            self.assertTrue(gone(pid), f"the emulator {pid} outlived the console")
            self.assertTrue(group_empty(pid), "a process is left in the emulator's group")
        self.assertTrue(group_empty(p.pid), "a process is left in the console's group")
        if frame:
            self.assertTrue(self.saw(err, frame), f"the reader never got {frame}:\n{text[-2000:]}")
        return text

    def test_signals_during_an_inventory(self):
        for sig, code in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(signal=sig.name):
                p, err, _ = self.launch(["--json", "inventory"])
                self.assertIn("uii", p.stdout.readline())
                p.send_signal(sig)
                p.stdout.read()
                text = self.finish(p, err, code, self.ISO_STOP)
                self.assertIn("interrupted" if sig == signal.SIGINT else f"stopped by {sig.name}", text)

    def test_a_closed_output_during_an_inventory(self):
        p, err, _ = self.launch(["--json", "inventory"])
        self.assertIn("uii", p.stdout.readline())
        p.stdout.close()  # `| head -1`
        text = self.finish(p, err, 141, self.ISO_STOP)
        self.assertIn("the output was closed", text)

    def test_a_closed_output_during_an_update(self):
        with tempfile.TemporaryDirectory() as d:
            firmware = os.path.join(d, "firmware.bin")
            with open(firmware, "wb") as f:
                f.write(os.urandom(64 * 1024))
            p, err, started = self.launch(["--yes", "update", firmware])
            p.stdout.close()  # `pelta update fw.bin | head`: no reader before the first block
            text = self.finish(p, err, 141, self.ABORT)
            self.assertIn("the reader was told to abort", text)

    def test_normal_end_usage_error_reader_error_and_link_failure(self):
        cases = [
            ("success", ["status"], "--verbose", 0),
            ("the reader refuses", ["tag", "read", "3", "1000", "4"], "--verbose", 1),
            ("a usage error once the emulator runs", ["--yes", "update", "/nonexistent/fw.bin"], "--verbose", 2),
            ("a usage error found by the parser", ["tag", "read", "3", "0x1G", "1"], "--verbose", 2),
            ("the link drops", ["status"], "--verbose --fault drop:offset=2", 1),
            ("the emulator does not start", ["status"], "--no-such-option", 1),
        ]
        for name, args, sim, code in cases:
            with self.subTest(case=name):
                p, err, _ = self.launch(args, sim=sim)
                p.stdout.read()
                self.finish(p, err, code)

    def test_the_emulator_that_pelta_sim_command_names(self):
        # A cross build's tests set PELTA_SIM_COMMAND (the emulator under qemu) for every --sim run
        # above; one that names nothing runnable fails the link with that name.
        rc, _, err = run(["--sim", "status"], env={"PELTA_SIM_COMMAND": "/nonexistent/pelta-sim --rate 0"})
        self.assertEqual(rc, 1, err)
        self.assertIn("the emulator that PELTA_SIM_COMMAND names could not be run "
                      "(PELTA_SIM_COMMAND=/nonexistent/pelta-sim --rate 0)", err)


class Confirmations(ConsoleCase):
    """Commands that cannot be undone, without a terminal: --yes or exit 2."""

    def test_without_a_terminal_they_need_yes(self):
        sim = Sim("--tcp", "0", "--rate", "0", verbose=True)
        try:
            for args in (["reboot"], ["tag", "kill"], ["tag", "lock", "0", "0"], ["network", "set", "--port", "6001"],
                         ["config", "restore"], ["tag", "permalock", "3", "0", "1", "--set", "FFFF"]):
                with self.subTest(args=args):
                    rc, out, err = run([*sim.link(), "--json", *args])
                    self.assertEqual(rc, 2, err)
                    self.assertIn("--yes", err)
                    self.assertEqual(json_lines(out)[0]["ok"], False)
            self.assertFalse(sim.logged("BD 00 1B"), "nothing destructive reached the reader")  # no reboot
            rc, out, err = run([*sim.link(), "--json", "--yes", "reboot"])
            self.assertEqual((rc, json_lines(out)[0]), (0, {"rebooted": True}), err)
        finally:
            sim.stop()


class ConfirmationsOnATerminal(ConsoleCase):
    """The question on a terminal (tmux): anything but yes leaves the reader alone."""

    def setUp(self):
        self.socket = f"pelta-confirm-{os.getpid()}-{time.monotonic_ns()}"
        self.sim = Sim("--tcp", "0", "--rate", "0")

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        self.sim.stop()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True, check=True).stdout

    def wait_for(self, session, predicate, limit=20):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            text = self.tmux("capture-pane", "-p", "-t", session)
            if predicate(text):
                return text
            time.sleep(0.1)
        self.fail("the screen never showed what was expected:\n" + text)

    def test_yes_and_no(self):
        for answer, code, shown in (("no", 1, "nothing was done"), ("yes", 0, "rebooted")):
            with self.subTest(answer=answer):
                session = f"confirm-{answer}"
                command = f"{shlex.join(CONSOLE)} --tcp {self.sim.where} reboot; echo EXIT=$?; sleep 600"
                self.tmux("new-session", "-d", "-s", session, "-x", "120", "-y", "20", "sh", "-c", command)
                self.wait_for(session, lambda t: "Type yes to go on" in t)
                self.tmux("send-keys", "-t", session, answer, "Enter")
                text = self.wait_for(session, lambda t: "EXIT=" in t)
                self.assertIn(f"EXIT={code}", text)
                self.assertIn(shown, text)


class Completion(ConsoleCase):
    def complete(self, *words):
        script = subprocess.run([*CONSOLE, "completion", "bash"], capture_output=True, text=True, check=True).stdout
        quoted = " ".join(f"'{w}'" for w in words)
        probe = f'{script}\nCOMP_WORDS=(pelta {quoted}); COMP_CWORD={len(words)}; _pelta; echo "${{COMPREPLY[*]}}"'
        return subprocess.run(["bash", "-c", probe], capture_output=True, text=True, check=True).stdout.split()

    def test_bash_completes_from_the_command_tree(self):
        self.assertEqual(self.complete("inv"), ["inventory"])
        self.assertEqual(self.complete("tag", "per"), ["permalock"])
        self.assertEqual(self.complete("--sim", "inventory", "--sec"), ["--seconds"])
        self.assertIn("--yes", self.complete("--y"))
        self.assertEqual(self.complete("config", "set", "x"), [], "no words below a leaf but its options")

    def test_zsh_script_parses(self):
        rc, out, _ = run(["completion", "zsh"])
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith("#compdef pelta"))
        self.assertIn("'permalock:", out)
        check = subprocess.run(["zsh", "-n"], input=out, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)


class Discovery(ConsoleCase):
    @unittest.skipIf(WINE, "PELTA_COMn maps device paths on POSIX; Windows names its ports (the Windows case below)")
    def test_readers_on_mapped_ports_answer(self):
        sim = Sim("--pty")
        try:
            with tempfile.TemporaryDirectory() as d:
                silent = os.path.join(d, "no-such-tty")
                rc, out, err = run(["--json", "discover"], env={"PELTA_COM5": sim.where, "PELTA_COM6": silent})
            self.assertEqual(rc, 0, err)
            found = json_lines(out)[0]
            self.assertGreaterEqual(found["probed"], 2)
            ports = {r["port"]: r for r in found["readers"]}
            self.assertIn("COM5", ports)
            self.assertNotIn("COM6", ports)
            self.assertEqual(ports["COM5"]["device"], sim.where)
            self.assertIn("PELTA-SIM UHF", ports["COM5"]["identity"])
        finally:
            sim.stop()


@unittest.skipUnless(WINE, "pelta.exe under Wine")
class Windows(ConsoleCase):
    """pelta.exe under Wine: a COM port that leads to an emulator on a pty, found by discover, and
    the emulator that --sim starts, which goes when the console is killed."""

    def com_port(self, number):
        prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
        return os.path.join(prefix, "dosdevices", f"com{number}")

    def test_com_port_and_discovery(self):
        sim = Sim("--pty", "--link", self.com_port(46), "--iso-tags", "2", "--rate", "0")
        try:
            self.run_table(["--serial", "COM46"], [("info", 0, {"block_a": "PELTA-SIM UHF"}),
                                                   ("tag write 3 10 CAFE", 0, {"written": 1}),
                                                   ("tag read 3 10 1", 0, {"data": "CAFE"})])
            rc, out, err = run(["--serial", "\\\\.\\COM46", "--json", "inventory", "--tags", "2", "--seconds", "5"])
            self.assertEqual(rc, 0, err)
            self.assertEqual(json_lines(out)[-1]["summary"]["tags"], 2)
            rc, out, err = run(["--json", "discover"])
            self.assertEqual(rc, 0, err)
            readers = {r["port"]: r for r in json_lines(out)[0]["readers"]}
            self.assertIn("COM46", readers, out)
            self.assertIn("PELTA-SIM UHF", readers["COM46"]["identity"])
        finally:
            sim.stop()

    def test_started_emulator_goes_with_a_killed_console(self):
        p = subprocess.Popen([*CONSOLE, "--verbose", "--sim", "--json", "inventory"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        try:
            self.assertIn("uii", p.stdout.readline())
        finally:
            p.kill()
        err = p.communicate(timeout=30)[1]
        serves = re.search(r"the emulator \(pid \d+\) serves tcp 127\.0\.0\.1:(\d+)", err)
        self.assertIsNotNone(serves, err)
        # Its listener goes with it: connections are refused within a few seconds.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", int(serves.group(1))), timeout=1).close()
            except OSError:
                return
            time.sleep(0.2)
        self.fail("the emulator outlived the console that started it")


DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "docs", "console.md")
# The exit codes that the tests above see the console return, each for its reason.
EXIT_CODES_SEEN = {0, 1, 2, 129, 130, 141, 143}


class DocsAreTrue(ConsoleCase):
    """docs/console.md against the program: the options and commands it names exist, every command
    family is documented, each stream it claims is the one the output takes, and its exit codes are
    the ones the tests see."""

    def setUp(self):
        with open(DOCS) as f:
            self.doc = f.read()

    def table(self, after):
        rows = []
        for line in self.doc.split(after, 1)[1].lstrip().splitlines():
            if not line.strip().startswith("|"):
                if rows:
                    break
                continue
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not set(cells[0]) <= set("-: "):
                rows.append(cells)
        return rows[1:]  # without the header

    def test_options_and_commands(self):
        script = subprocess.run([*CONSOLE, "completion", "bash"], capture_output=True, text=True, check=True).stdout
        words = set(re.findall(r"words='([^']*)'", script) and " ".join(re.findall(r"words='([^']*)'", script)).split())
        # The emulator's own options are named where --sim passes them on; --opt is the placeholder
        # of the option syntax.
        sim_help = subprocess.run([*SIM, "--help"], capture_output=True, text=True).stdout
        for option in set(re.findall(r"`(--[a-z][a-z-]*)", self.doc)) - {"--opt"}:
            with self.subTest(option=option):
                self.assertTrue(option in words or re.search(rf"{option}\b", sim_help),
                                "docs/console.md names an option that no command has")
        families = re.findall(r'"pelta ([a-z-]+)"\)', script)
        for family in families:
            with self.subTest(family=family):
                self.assertRegex(self.doc, rf"`{family}[ `]", "a command family the docs do not describe")

    def test_each_stream_is_the_one_the_docs_name(self):
        def split_run(args, stderr_tty=False, stdin=None):
            env = dict(os.environ)
            env.pop("PELTA_READER", None)
            master = None
            if stderr_tty:
                master, slave = pty.openpty()
            p = subprocess.Popen([*CONSOLE, *args], stdout=subprocess.PIPE, stdin=stdin or subprocess.DEVNULL,
                                 stderr=slave if stderr_tty else subprocess.PIPE, env=env)
            if stderr_tty:
                os.close(slave)
                err = b""
                while True:
                    try:
                        chunk = os.read(master, 65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    err += chunk
                out = p.stdout.read()
                p.wait(timeout=60)
                os.close(master)
            else:
                out, err = p.communicate(timeout=60)
            return out.decode(errors="replace"), err.decode(errors="replace")

        with tempfile.TemporaryDirectory() as d:
            firmware = os.path.join(d, "fw.bin")
            with open(firmware, "wb") as f:
                f.write(os.urandom(3000))

            def results():
                out, err = split_run(["--sim", "--json", "status"])
                return "stdout" if json_lines(out) and "value" in out and "{" not in err else "stderr"

            def progress():
                out, err = split_run(["--sim", "--json", "--yes", "update", firmware])
                in_err = '"block":1' in err and '"block"' not in out
                return "stderr" if in_err and json_lines(out)[0]["updated"] else "stdout"

            def live_table():
                out, err = split_run(["--sim", "inventory", "--seconds", "1"], stderr_tty=True)
                return "stderr" if "UII" in err and "UII" not in out and '"uii"' in out else "stdout"

            def diagnostics():
                out, err = split_run(["--sim", "tag", "read", "3", "1000", "4"])
                return "stderr" if "failed" in err and out == "" else "stdout"

            checks = {"results": results, "progress": progress, "the live inventory table": live_table,
                      "diagnostics": diagnostics}
            rows = self.table("- The streams:")
            self.assertGreaterEqual(len(rows), len(checks))
            for what, stream in rows:
                key = next((k for k in checks if what.startswith(k)), None)
                with self.subTest(output=what):
                    self.assertIsNotNone(key, "a stream claim that this test does not check")
                    self.assertEqual(checks[key](), stream)

    def test_exit_codes_are_the_ones_seen(self):
        codes = {int(row[0]) for row in self.table("- Exit codes:")}
        self.assertEqual(codes, EXIT_CODES_SEEN)


class SeveralReaders(ConsoleCase):
    """One inventory over several readers at once, over TCP and a pty."""

    @staticmethod
    def sequence(report):
        # The emulator counts its reports in the last three bytes of the block.
        return int(report["block"][-6:], 16)

    def by_reader(self, out):
        reports, summaries = {}, {}
        for line in json_lines(out):
            if "summary" in line:
                summaries[line["summary"].get("reader")] = line["summary"]
            else:
                reports.setdefault(line["reader"], []).append(line)
        return reports, summaries

    def test_every_report_of_every_reader_named_and_in_order(self):
        rounds = 20
        sims = [Sim("--tcp", "0", "--iso-tags", "3", "--seed", "1"), Sim("--tcp", "0", "--iso-tags", "2", "--seed", "2"),
                Sim("--pty", "--iso-tags", "2", "--seed", "3")]
        try:
            args = ["--tcp", f"a={sims[0].where}", "--serial", sims[2].where, "--tcp", sims[1].where]
            rc, out, err = run([*args, "--verbose", "--json", "inventory", "--parameter", str(rounds)])
        finally:
            for sim in sims:
                sim.stop()
        self.assertEqual(rc, 0, err)
        # --verbose names each reader as the reports do: by its label where it has one.
        self.assertIn(f"opening a (tcp://{sims[0].where})", err)
        self.assertIn(f"opening tcp://{sims[1].where}\n", err)
        reports, summaries = self.by_reader(out)
        names = {"a": 3, f"tcp://{sims[1].where}": 2, f"serial:{sims[2].where}": 2}
        self.assertEqual(set(reports), set(names))
        for name, tags in names.items():
            with self.subTest(reader=name):
                got = reports[name]
                self.assertEqual([self.sequence(r) for r in got], list(range(1, rounds * tags + 1)))
                self.assertEqual(len({r["uii"] for r in got}), tags)
                self.assertEqual(summaries[name]["ended"], "RC_DEVICE_STATUS_22")
                self.assertIn(f"{name}: the reader ended the inventory", err)
        uiis = [{r["uii"] for r in got} for got in reports.values()]
        self.assertFalse(uiis[0] & uiis[1] or uiis[0] & uiis[2] or uiis[1] & uiis[2], "each reader its own tags")
        self.assertEqual(summaries[None]["reports"], rounds * 7)
        self.assertEqual((summaries[None]["readers"], summaries[None]["failed"]), (3, 0))

    def test_tags_limit_applies_to_each_reader(self):
        sims = [Sim("--tcp", "0", "--iso-tags", "3", "--seed", "4"), Sim("--tcp", "0", "--iso-tags", "4", "--seed", "5")]
        try:
            rc, out, err = run([*sims[0].link(), *sims[1].link(), "--json", "inventory", "--tags", "2",
                                "--seconds", "20"])
        finally:
            for sim in sims:
                sim.stop()
        self.assertEqual(rc, 0, err)
        _, summaries = self.by_reader(out)
        self.assertEqual([summaries[f"tcp://{sim.where}"]["tags"] for sim in sims], [2, 2])
        self.assertLess(summaries[None]["seconds"], 10, "the run ends once each reader has its tags")

    @unittest.skipIf(WINE, "the resolver's answers come from a preload of Linux")
    def test_a_name_that_does_not_resolve_is_named_in_the_json(self):
        shim = os.environ.get("PELTA_FAULT_SHIM")
        if not shim:
            self.skipTest("needs the gateway's fault shim (the gateway and its tests built)")
        sim = Sim("--tcp", "0", "--iso-tags", "2")
        try:
            # The shim answers "gone.test" with no address, as a name server would: no query leaves.
            rc, out, err = run([*sim.link(), "--tcp", "gone=gone.test:4001", "--json", "inventory", "--seconds", "0.5"],
                               env={"LD_PRELOAD": shim, "PELTA_FAULT_HOSTS": "gone.test=",
                                    # A sanitizer build wants its runtime first; the shim goes before it.
                                    "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""),
                                                                           "verify_asan_link_order=0"]))})
        finally:
            sim.stop()
        self.assertEqual(rc, 1, err)
        self.assertIn("gone: cannot resolve 'gone.test'", err)
        failure = next(l for l in json_lines(out) if l.get("ok") is False)
        self.assertEqual(failure["reader"], "gone")
        self.assertIn("cannot resolve 'gone.test'", failure["error"]["text"])
        _, summaries = self.by_reader(out)
        self.assertIn("not opened: cannot resolve", summaries["gone"]["failed"])
        self.assertGreater(summaries[f"tcp://{sim.where}"]["reports"], 0, "the other reader went on")

    def start(self, sims, *args):
        env = dict(os.environ)
        env.pop("PELTA_READER", None)
        links = [a for sim in sims for a in sim.link()]
        self.stderr = tempfile.TemporaryFile(mode="w+")
        self.addCleanup(self.stderr.close)
        return subprocess.Popen([*CONSOLE, *links, "--json", "inventory", *args], stdout=subprocess.PIPE,
                                stderr=self.stderr, text=True, env=env)

    def finish(self, p):
        """Everything on stdout after what was read already, and stderr, once the console ends."""
        out = p.stdout.read()
        p.wait(timeout=30)
        self.stderr.seek(0)
        return out, self.stderr.read()

    @staticmethod
    def until_both(p):
        """The lines up to the first report of each of two readers."""
        lines, seen = "", set()
        while len(seen) < 2:
            line = p.stdout.readline()
            lines += line
            seen.add(json.loads(line).get("reader"))
        return lines

    def test_a_reader_that_goes_away_leaves_the_others_running(self):
        keep, lose = Sim("--tcp", "0", "--iso-tags", "2", verbose=True), Sim("--tcp", "0", "--iso-tags", "2")
        try:
            p = self.start([keep, lose], "--seconds", "3")
            first = self.until_both(p)
            lose.proc.kill()
            killed = time.monotonic()
            out, err = self.finish(p)
            out = first + out
            after = time.monotonic() - killed
            stopped = keep.logged("BD 00 5D 00")
        finally:
            keep.stop()
            lose.stop()
        self.assertEqual(p.returncode, 1, err)
        reports, summaries = self.by_reader(out)
        lost = f"tcp://{lose.where}"
        self.assertIn(f"pelta: {lost}: the link failed during the inventory", err)
        self.assertIn("the other readers go on", err)
        self.assertIn("failed", summaries[lost])
        kept = f"tcp://{keep.where}"
        self.assertNotIn("failed", summaries[kept])
        # The kept reader reported to the end (50 reports/s) and was stopped at the end.
        self.assertGreater(after, 1.5)
        self.assertGreater(len(reports[kept]), len(reports[lost]) + 40)
        self.assertEqual([self.sequence(r) for r in reports[kept]], list(range(1, len(reports[kept]) + 1)))
        self.assertTrue(stopped)

    def test_ctrl_c_stops_every_reader(self):
        sims = [Sim("--tcp", "0", "--iso-tags", "2", verbose=True), Sim("--pty", "--iso-tags", "2", verbose=True)]
        try:
            p = self.start(sims)
            self.until_both(p)
            p.send_signal(signal.SIGINT)
            out, err = self.finish(p)
            self.assertEqual(p.returncode, 130, err)
            self.assertTrue(json_lines(out)[-1]["summary"]["interrupted"])
            for sim in sims:
                self.assertTrue(sim.logged("BD 00 5D 00"), f"{sim.where} was told to stop")
        finally:
            for sim in sims:
                sim.stop()


    def test_a_reader_still_connecting_holds_back_neither_the_others_nor_the_end(self):
        # The connect limit is 3 s: the reachable reader reports, and the run ends, well before it.
        for end, args, code in (("ctrl-c", [], 130), ("--seconds", ["--seconds", "0.5"], 1)):
            with self.subTest(end=end):
                sim, slow = Sim("--tcp", "0", "--iso-tags", "2", verbose=True), UnreachableListener()
                try:
                    began = time.monotonic()
                    p = self.start([sim], "--tcp", f"slow=127.0.0.1:{slow.port}", *args)
                    self.addCleanup(p.stdout.close)
                    first = json.loads(p.stdout.readline())
                    self.assertLess(time.monotonic() - began, 3.0, "the reachable reader started at once")
                    self.assertEqual(first["reader"], f"tcp://{sim.where}")
                    if end == "ctrl-c":
                        p.send_signal(signal.SIGINT)
                    ending = time.monotonic()
                    out, err = self.finish(p)
                    # A generous bound, yet short of the connect limit that the run used to wait out.
                    self.assertLess(time.monotonic() - ending, 2.0, "the run ended without waiting for the connect")
                    self.assertEqual(p.returncode, code, err)
                    self.assertIn("slow: not opened: interrupted", err)
                    _, summaries = self.by_reader(out)
                    self.assertEqual(summaries["slow"]["failed"], "not opened: interrupted")
                    self.assertGreater(summaries[f"tcp://{sim.where}"]["reports"], 0)
                    self.assertEqual(summaries[None]["interrupted"], end == "ctrl-c")
                    self.assertTrue(sim.logged("BD 00 5D 00"), "the open reader was told to stop")
                finally:
                    sim.stop()
                    slow.close()

    def test_a_bad_link_among_good_ones_stops_before_anything_starts(self):
        sim = Sim("--tcp", "0", verbose=True)
        try:
            for bad, mention in ((["--tcp", "127.0.0.1:99999"], "'127.0.0.1:99999': port 99999"),
                                 (["--serial", "COM0"], "--serial: 'COM0'"),
                                 (["--tcp", "x=127.0.0.1:1", "--tcp", "x=127.0.0.1:2"], "two readers are named 'x'"),
                                 (["--tcp", f"tcp://{sim.where}"], "is named twice"),
                                 (["--tcp", "dock 1=127.0.0.1:2"], "a NAME= label has only letters")):
                with self.subTest(bad=bad):
                    rc, out, err = run(["--tcp", sim.where, *bad, "--json", "inventory"])
                    self.assertEqual(rc, 2, err)
                    self.assertIn(mention, err)
                    self.assertEqual(json_lines(out)[0]["ok"], False)
            with open(sim.log.name) as f:
                self.assertNotIn("connect", f.read().lower(), "no reader was opened")
            # Every other command takes one reader.
            rc, _, err = run(["--tcp", sim.where, "--tcp", "127.0.0.1:1", "info"])
            self.assertEqual(rc, 2, err)
            self.assertIn("only 'pelta inventory' takes several", err)
        finally:
            sim.stop()


class LiveTable(ConsoleCase):
    """The inventory on a terminal, read back from the screen with tmux."""

    def setUp(self):
        self.socket = f"pelta-console-{os.getpid()}-{time.monotonic_ns()}"
        self.sim = Sim("--tcp", "0", "--iso-tags", "3", "--rate", "20")

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        self.sim.stop()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True, check=True).stdout

    def screen(self, colours=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if colours else []), "-t", self.session)

    def wait_for(self, predicate, limit=20):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            text = self.screen()
            if predicate(text):
                return text
            time.sleep(0.2)
        self.fail("the screen never showed what was expected:\n" + self.screen())

    def start(self, args, env="", session="console", sim=None, width=132):
        self.session = session
        where = (sim or self.sim).where
        command = f"trap '' INT; {env} {shlex.join(CONSOLE)} --tcp {where} inventory {args}; echo EXIT=$?; sleep 600"
        self.tmux("new-session", "-d", "-s", session, "-x", str(width), "-y", "40", "sh", "-c", command)

    def test_table_is_redrawn_in_place_and_ctrl_c_summarises(self):
        self.start("")
        three = re.compile(r"^\s*3 .*\s\d+\s", re.M)
        text = self.wait_for(lambda t: three.search(t) and re.search(r"reports in", t))
        self.assertEqual(text.count("UII"), 1, "one table redrawn in place, not one printed after another")
        for label in ("PC", "W2", "BLOCK", "COUNT", "FIRST", "LAST"):
            self.assertIn(label, text)
        rows = [l for l in text.splitlines() if re.match(r"^\s*[123] [0-9A-F]{24}\s+3000\s", l)]
        self.assertEqual(len(rows), 3, text)
        self.assertIn("Ctrl-C stops", text)
        counts_before = [int(r.split()[5]) for r in rows]

        time.sleep(1)
        self.tmux("send-keys", "-t", self.session, "C-c")
        text = self.wait_for(lambda t: "EXIT=" in t)
        self.assertIn("EXIT=130", text)
        self.assertEqual(text.count("UII"), 1)
        self.assertIn("3 tags", text)
        self.assertNotIn("Ctrl-C stops", text)
        rows = [l for l in text.splitlines() if re.match(r"^\s*[123] [0-9A-F]{24}\s+3000\s", l)]
        self.assertTrue(all(int(a.split()[5]) >= b for a, b in zip(rows, counts_before)), text)
        if WINE:
            self.skipTest("the alignment after Ctrl-C: Wine's console keeps its own cursor column, which the "
                          "terminal's echoed ^C moves behind its back (a Windows console echoes none)")
        # The echoed ^C must not shift the last drawing: the header keeps its rows' columns.
        header = next(l for l in text.splitlines() if "UII" in l)
        self.assertEqual(header.index("UII"), re.search(r"[0-9A-F]{24}", rows[0]).start(), text)

    @unittest.skipIf(WINE, "the second reader is a pty by its device path; Windows opens ports by name")
    def test_rows_name_their_reader(self):
        other = Sim("--pty", "--iso-tags", "2", "--rate", "20", "--seed", "9")
        try:
            self.start(f"--serial dock={other.where}")
            rows = re.compile(r"^\s*\d+ (\S+)\s+[0-9A-F]{24}\s+3000\s", re.M)
            text = self.wait_for(lambda t: len(rows.findall(t)) == 5)
            self.assertEqual(text.count("UII"), 1, text)
            self.assertIn("READER", text)
            names = rows.findall(text)
            self.assertEqual((names.count(f"tcp://{self.sim.where}"), names.count("dock")), (3, 2), text)
            self.assertIn("from 2 readers", text)
            other.proc.kill()
            text = self.wait_for(lambda t: "dock: the link failed" in t)
            self.assertEqual(text.count("UII"), 1, text)
            self.assertIn("1 failed", text)
        finally:
            other.stop()

    @unittest.skipIf(WINE, "Wine's console counts the bytes of escape sequences as columns, and so wraps a full line early")
    def test_long_uiis_on_a_narrow_terminal_do_not_wrap(self):
        sim = Sim("--tcp", "0", "--iso-tags", "4", "--uii-bytes", "32", "--rate", "20")
        try:
            self.start("--seconds 2", sim=sim, width=80)
            text = self.wait_for(lambda t: "EXIT=" in t)
        finally:
            sim.stop()
        self.assertEqual(text.count("UII"), 1, text)  # a wrapped line would leave stale rows behind
        rows = [l for l in text.splitlines() if re.match(r"^\s*[1-4] [0-9A-F]+\.\.\.\s", l)]
        self.assertEqual(len(rows), 4, text)
        self.assertTrue(all(len(l) < 80 for l in text.splitlines()), text)

    def test_epc_uris_in_place_of_their_uiis(self):
        sim = Sim("--tcp", "0", "--iso-tags", "2", "--rate", "20", "--iso-uii", "3074257BF7194E4000001A85")
        try:
            self.start("--seconds 2", sim=sim)
            text = self.wait_for(lambda t: "EXIT=" in t)
        finally:
            sim.stop()
        self.assertIn("UII / EPC", text)
        self.assertRegex(text, r"(?m)^\s*[12] urn:epc:id:sgtin:0614141\.812345\.6789\s+3000\s")
        self.assertRegex(text, r"(?m)^\s*[12] [0-9A-F]{24}\s+3000\s")  # the generated tag is no EPC

    def test_colour_on_a_terminal_unless_no_color(self):
        for env, coloured in (("", True), ("NO_COLOR=1", False)):
            with self.subTest(env=env):
                self.start("--seconds 1", env=env, session="colour" if coloured else "plain")
                self.wait_for(lambda t: "EXIT=" in t)
                self.assertEqual("\x1b[1m" in self.screen(colours=True), coloured)


if __name__ == "__main__":
    unittest.main()
