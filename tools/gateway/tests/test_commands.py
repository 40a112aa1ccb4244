"""Remote commands over MQTT v5 request/response, their error replies, and the broker's ACL deciding
who may command."""

import json
import os
import subprocess
import time
import unittest

from gwtest import Broker, Gateway, GatewayCase, Sim, Sub, config, wait_until


def request(broker, sub, payload, corr, user=None, timeout=15, reader="d1"):
    """Publishes one request with a response topic and correlation data; returns the answer that
    carries the same correlation data, or None after a few seconds."""
    cmd = ["mosquitto_pub", "-V", "mqttv5", "-p", str(broker.port), "-h", "127.0.0.1", "-q", "1",
           "-t", f"pelta/{reader}/cmd", "-m", payload,
           "-D", "publish", "response-topic", sub.reply_topic,
           "-D", "publish", "correlation-data", corr]
    if user:
        cmd += ["-u", user[0], "-P", user[1]]
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)

    def answer():
        for topic, body, props in sub.all():
            if topic == sub.reply_topic and props.get("correlation-data") == corr:
                return body
        return None
    try:
        return wait_until(answer, timeout=timeout, what=f"the answer to {payload}")
    except AssertionError:
        return None


class CommandTest(GatewayCase):
    def setUp(self):
        super().setUp()
        self.broker = self.keep(Broker(self.dir).start())
        self.sim = self.keep(Sim("--iso-tags", "1", "--rate", "50"))
        self.sub = self.keep(Sub(self.broker, "replies/#"))
        self.sub.reply_topic = "replies/t1/d1/r"
        self.status = self.keep(Sub(self.broker, "pelta/d1/status"))
        # Commands here are not held to a share of the reader's time (a loaded machine makes them
        # slow); the flood test runs with the default.
        self.gw = self.keep(Gateway(self.dir, config(self.sim.address, self.broker.port, self.spool,
                                                     extra="[commands]\nshare = 1\n")).start())
        wait_until(lambda: self.last_status().get("inventory") == "running", what="the inventory")

    def last_status(self):
        s = self.status.on("/status")
        return s[-1] if s else {}

    def test_commands_and_their_answers(self):
        n = 0

        def ask(body):
            nonlocal n
            n += 1
            return request(self.broker, self.sub, json.dumps(body) if not isinstance(body, str) else body,
                           f"c{n}")

        info = ask({"cmd": "info"})
        self.assertTrue(info["ok"])
        self.assertIn("PELTA-SIM", info["identity"]["text"])

        self.assertEqual(ask({"cmd": "power", "first": 20, "second": 20}), {"ok": True, "first": 20, "second": 20})
        self.assertEqual(ask({"cmd": "info"})["power"], [20, 20])

        written = ask({"cmd": "write", "bank": 3, "address": 4, "data": "a1b2c3d4"})
        self.assertTrue(written["ok"], written)
        read = ask({"cmd": "read", "bank": 3, "address": 4, "count": 2})
        self.assertEqual((read["ok"], read["data"], read["uii"]), (True, "a1b2c3d4", written["uii"]))

        self.assertEqual(ask({"cmd": "stop"})["inventory"], "stopped")
        wait_until(lambda: self.last_status().get("inventory") == "stopped", what="the stopped inventory")
        self.assertEqual(ask({"cmd": "start"})["inventory"], "running")
        wait_until(lambda: self.last_status().get("inventory") == "running", what="the running inventory")

        # Errors: each is an answer with ok false and a reason, and the gateway carries on.
        cases = [
            ("not json", "must be a JSON object"),
            ('["info"]', "must be a JSON object"),
            ({"nocmd": 1}, "needs a \"cmd\""),
            ({"cmd": "reboot"}, "unknown command 'reboot'"),
            ({"cmd": "power"}, "'first' is missing"),
            ({"cmd": "power", "first": 300}, "'first' must be an integer from 0 to 255"),
            ({"cmd": "read", "bank": 3, "address": 0, "count": 2, "password": "zz"}, "'password' must be hex"),
            ({"cmd": "write", "bank": 3, "address": 0, "data": "abc"}, "'data' must be hex"),
            ({"cmd": "write", "bank": 3, "address": 0, "data": "abcdef"}, "whole 16-bit words"),
            ({"cmd": "read", "bank": 3, "address": 60, "count": 8}, "RC_DEVICE_STATUS_15"),
        ]
        for body, reason in cases:
            with self.subTest(body=body):
                answer = ask(body)
                self.assertIsNotNone(answer)
                self.assertFalse(answer["ok"])
                self.assertIn(reason, answer.get("error", "") + answer.get("name", ""))
        self.assertEqual(ask({"cmd": "info"})["ok"], True)

    def publish_raw(self, payload, corr, extra=()):
        """Publishes raw bytes (a file, so that any byte goes) with the reply topic and correlation."""
        path = os.path.join(self.dir, "req.bin")
        with open(path, "wb") as f:
            f.write(payload)
        subprocess.run(["mosquitto_pub", "-V", "mqttv5", "-p", str(self.broker.port), "-h", "127.0.0.1", "-q", "1",
                        "-t", "pelta/d1/cmd", "-f", path, "-D", "publish", "response-topic", self.sub.reply_topic,
                        "-D", "publish", "correlation-data", corr, *extra], check=True, stderr=subprocess.DEVNULL)

    def answer(self, corr, timeout=15):
        def find():
            for topic, body, props in self.sub.all():
                if topic == self.sub.reply_topic and props.get("correlation-data") == corr:
                    return body or {"raw": True}
            return None
        try:
            return wait_until(find, timeout=timeout, what=f"the answer {corr}")
        except AssertionError:
            return None

    def test_malformed_requests_are_answered_and_never_kill_the_gateway(self):
        # Wrong types for every field of every command, deep nesting, bytes that are not UTF-8, a
        # request over the size limit, a retained one, fields that no command has.
        bad = []
        for cmd, fields in {"start": ["option", "parameter"], "power": ["first", "second"],
                            "read": ["option", "password", "bank", "address", "count"],
                            "write": ["option", "password", "bank", "address", "data"]}.items():
            base = {"start": {}, "power": {"first": 1}, "read": {"bank": 3, "address": 0, "count": 1},
                    "write": {"bank": 3, "address": 0, "data": "0000"}}[cmd]
            for field in fields:
                for value in ("x", 1.5, -1, [1], {"a": 1}, None, True, 2**64):
                    if field in ("password", "data") and value == "x":
                        continue
                    bad.append((json.dumps(dict(base, cmd=cmd, **{field: value})).encode(), f"'{field}'"))
        bad += [
            (b'{"cmd":1}', "'cmd' must be a string"),
            (b'{"cmd":["info"]}', "'cmd' must be a string"),
            (b'{"cmd":null}', "'cmd' must be a string"),
            (b'{"cmd":"info","bogus":1}', "'bogus' is not a field of 'info'"),
            (b'{"cmd":"info","id":{"a":1}}', "'id' must be"),
            (b'{"cmd":"info","expires":"tomorrow"}', "'expires' must be an RFC 3339 time"),
            (b'{"cmd":"info","expires":"2001-01-01T00:00:00Z"}', "expired when it arrived"),
            (b'{"cmd":"info","reply_to":7}', "'reply_to' must be a topic"),
            (b'{"cmd":"\\u12"}', "must be a JSON object"),
            (b'{"cmd":"\xff\xfe"}', "must be a JSON object"),
            (b'{"cmd":"info","x":"\xc3\x28"}', "must be a JSON object"),
            (b'{"a":' * 5000 + b'1' + b'}' * 5000, "nested more than"),
            (b'[' * 60000, "nested more than"),
            (b'{"cmd":"info","pad":"' + b"x" * 70000 + b'"}', "the limit is 65536"),
            (b"", "must be a JSON object"),
        ]
        for i, (payload, reason) in enumerate(bad):
            with self.subTest(payload=payload[:80]):
                self.publish_raw(payload, f"m{i}")
        for i, (payload, reason) in enumerate(bad):
            with self.subTest(payload=payload[:80]):
                answer = self.answer(f"m{i}")
                self.assertIsNotNone(answer, "no answer")
                self.assertFalse(answer["ok"])
                self.assertIn(reason, answer["error"])
        # Retained: refused, answered once, and not run again at the next connect.
        self.publish_raw(b'{"cmd":"stop"}', "ret", extra=("-r",))
        answer = self.answer("ret")
        self.assertIn("must not be retained", answer["error"])
        self.assertEqual(self.last_status()["inventory"], "running")
        # The id comes back; MQTT 3.1.1-style requests name their answer topic in the body.
        subprocess.run(["mosquitto_pub", "-V", "mqttv311", "-p", str(self.broker.port), "-h", "127.0.0.1", "-q", "1",
                        "-t", "pelta/d1/cmd", "-m", json.dumps({"cmd": "info", "id": "q7",
                                                               "reply_to": self.sub.reply_topic})], check=True)
        answer = wait_until(lambda: next((b for t, b, _ in self.sub.all() if isinstance(b, dict) and
                                          b.get("id") == "q7"), None), what="the answer with the id")
        self.assertTrue(answer["ok"])
        # An answer topic outside replies/<operator>/<this reader>/ is not used.
        self.sub2 = self.keep(Sub(self.broker, "replies/t1/d2/#"))
        subprocess.run(["mosquitto_pub", "-V", "mqttv5", "-p", str(self.broker.port), "-h", "127.0.0.1", "-q", "1",
                        "-t", "pelta/d1/cmd", "-m", '{"cmd":"info"}', "-D", "publish", "response-topic",
                        "replies/t1/d2/x"], check=True)
        info = request(self.broker, self.sub, '{"cmd":"info"}', "alive")
        self.assertTrue(info["ok"])
        self.assertEqual(self.sub2.on("/x"), [])
        self.assertIn("is not replies/<operator>/d1/", self.gw.log())

    def test_a_command_flood_is_answered_busy_and_collection_goes_on(self):
        self.gw.stop()
        self.gw = self.keep(Gateway(self.dir, config(self.sim.address, self.broker.port, self.spool), name="dflt").start())
        wait_until(lambda: self.last_status().get("inventory") == "running" and
                   self.last_status().get("counters", {}).get("commands") == 0, what="the default gateway")
        lines = "\n".join('{"cmd":"info","id":%d}' % i for i in range(3000)) + "\n"
        subprocess.run(["mosquitto_pub", "-V", "mqttv5", "-p", str(self.broker.port), "-h", "127.0.0.1", "-q", "1",
                        "-t", "pelta/d1/cmd", "-l", "-D", "publish", "response-topic", self.sub.reply_topic],
                       input=lines, text=True, check=True)

        def answered():
            ids = {b["id"]: b for t, b, _ in self.sub.all() if isinstance(b, dict) and "id" in b}
            return ids if len(ids) == 3000 else None
        answers = wait_until(answered, what="an answer to every request")
        busy = [a for a in answers.values() if a.get("busy")]
        done = [a for a in answers.values() if a.get("ok")]
        # How many are admitted depends on how fast the flood arrives against the budget's accrual,
        # which the machine sets; the rate itself is measured by the benchmark, not here.
        self.assertGreater(len(busy), 0)
        self.assertGreater(len(done), 0)
        self.assertEqual(len(busy) + len(done), 3000)
        self.assertIsNone(self.gw.proc.poll())
        wait_until(lambda: self.last_status().get("counters", {}).get("commands_refused", 0) >= len(busy),
                   what="the refused count")


ACL_EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mosquitto-acl.example")


class AclTest(GatewayCase):
    def test_only_operators_command(self):
        pwfile = os.path.join(self.dir, "passwd")
        users = {"dock-1": "gw-secret", "dock-2": "gw2-secret", "operator": "op-secret", "viewer": "view-secret"}
        for i, (u, p) in enumerate(users.items()):
            subprocess.run(["mosquitto_passwd", "-b"] + (["-c"] if i == 0 else []) + [pwfile, u, p], check=True)
        aclfile = os.path.join(self.dir, "acl")
        # The shipped example, and a line for the subscribers' readiness probes.
        with open(ACL_EXAMPLE) as src, open(aclfile, "w") as f:
            f.write(src.read() + "\npattern readwrite test/#\n")
        broker = self.keep(Broker(self.dir, extra=f"allow_anonymous false\npassword_file {pwfile}\n"
                                                  f"acl_file {aclfile}\n").start())
        secret = os.path.join(self.dir, "gw-password")
        with open(secret, "w") as f:
            f.write("gw-secret\n")
        sim = self.keep(Sim("--iso-tags", "1", "--rate", "20"))
        conf = config(sim.address, broker.port, self.spool, rid="dock-1").replace(
            "[broker]\n", f'[broker]\nusername = "dock-1"\npassword_file = "{secret}"\n')
        gw = self.keep(Gateway(self.dir, conf).start())

        viewer = self.keep(Sub(broker, "replies/viewer/#", user=("viewer", users["viewer"])))
        viewer.reply_topic = "replies/viewer/dock-1/1"
        events = self.keep(Sub(broker, "pelta/dock-1/#", user=("viewer", users["viewer"])))
        wait_until(lambda: events.on("/reads"), what="reads seen by the viewer")

        self.assertIsNone(request(broker, viewer, '{"cmd":"stop"}', "v1", user=("viewer", users["viewer"]),
                                  timeout=5, reader="dock-1"))
        operator = self.keep(Sub(broker, "replies/operator/#", user=("operator", users["operator"])))
        operator.reply_topic = "replies/operator/dock-1/1"
        answer = request(broker, operator, '{"cmd":"info"}', "o1", user=("operator", users["operator"]),
                         reader="dock-1")
        self.assertIsNotNone(answer)
        self.assertTrue(answer["ok"])
        status = [s for s in events.on("/status")][-1]
        self.assertEqual(status["inventory"], "running")
        wait_until(lambda: events.on("/status")[-1]["counters"]["commands"] == 1, what="one command counted")
        self.assertNotIn("gw-secret", gw.log())

        # A gateway cannot forge another's answers: dock-2 may write below its own id only.
        def pub(user, topic):
            subprocess.run(["mosquitto_pub", "-V", "mqttv5", "-p", str(broker.port), "-h", "127.0.0.1", "-q", "1",
                            "-u", user, "-P", users[user], "-t", topic, "-m", "forged"], check=False,
                           stderr=subprocess.DEVNULL)
        pub("dock-2", "replies/operator/dock-1/1")
        pub("dock-2", "replies/operator/dock-2/1")
        wait_until(lambda: any(t == "replies/operator/dock-2/1" for t, _, _ in operator.all()),
                   what="dock-2's own answer topic")
        self.assertFalse(any(b == "forged" and t.endswith("dock-1/1") for t, b, _ in operator.all()))


if __name__ == "__main__":
    unittest.main()
