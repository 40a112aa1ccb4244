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
        self.sub.reply_topic = "replies/t1"
        self.status = self.keep(Sub(self.broker, "pelta/d1/status"))
        self.keep(Gateway(self.dir, config(self.sim.address, self.broker.port, self.spool)).start())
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


ACL_EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mosquitto-acl.example")


class AclTest(GatewayCase):
    def test_only_operators_command(self):
        pwfile = os.path.join(self.dir, "passwd")
        users = {"dock-1": "gw-secret", "operator": "op-secret", "viewer": "view-secret"}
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
        viewer.reply_topic = "replies/viewer/1"
        events = self.keep(Sub(broker, "pelta/dock-1/#", user=("viewer", users["viewer"])))
        wait_until(lambda: events.on("/reads"), what="reads seen by the viewer")

        self.assertIsNone(request(broker, viewer, '{"cmd":"stop"}', "v1", user=("viewer", users["viewer"]),
                                  timeout=5, reader="dock-1"))
        operator = self.keep(Sub(broker, "replies/#", user=("operator", users["operator"])))
        operator.reply_topic = "replies/operator/1"
        answer = request(broker, operator, '{"cmd":"info"}', "o1", user=("operator", users["operator"]),
                         reader="dock-1")
        self.assertIsNotNone(answer)
        self.assertTrue(answer["ok"])
        status = [s for s in events.on("/status")][-1]
        self.assertEqual(status["inventory"], "running")
        wait_until(lambda: events.on("/status")[-1]["counters"]["commands"] == 1, what="one command counted")
        self.assertNotIn("gw-secret", gw.log())


if __name__ == "__main__":
    unittest.main()
