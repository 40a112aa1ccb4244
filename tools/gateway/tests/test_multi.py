"""Several readers in one gateway process ([[reader]] tables): each reader's reads in order on its own
topics, with its own spool and status; one emulator killed while the other's reads go on; commands
answered by the reader they name; the HTTP API of each reader."""

import json
import os
import signal
import subprocess
import time
import unittest

from gwtest import Broker, Gateway, GatewayCase, Sim, Sub, contiguous, wait_until
from test_commands import request
from webtest import Client, Sse, http_port


def two_readers(a, b, broker, spool, extra="", a_extra="", b_extra=""):
    """Readers "a" and "b" on the emulators at `a` and `b`, their spools under `spool`."""
    return (f'[broker]\nurl = "mqtt://127.0.0.1:{broker}"\n'
            f'[spool]\ndir = "{spool}"\n'
            f'[backoff]\ninitial_ms = 100\nmax_ms = 1000\n' + extra +
            f'\n[[reader]]\nid = "a"\nlink = "tcp://{a}"\ncollect_ms = 100\n' + a_extra +
            f'\n[[reader]]\nid = "b"\nlink = "tcp://{b}"\ncollect_ms = 100\n' + b_extra)


class MultiTest(GatewayCase):
    def status_of(self, sub, rid):
        s = [p for t, p, _ in sub.all() if t == f"pelta/{rid}/status"]
        return s[-1] if s else {}

    def reads_of(self, sub, rid):
        return [p for t, p, _ in sub.all() if t == f"pelta/{rid}/reads"]

    def test_each_reader_in_order_on_its_own_topic_spool_and_status(self):
        broker = self.keep(Broker(self.dir).start())
        # Different seeds: different tag populations, so a read on the wrong topic shows.
        sim_a = self.keep(Sim("--iso-tags", "5", "--rate", "0", "--seed", "11"))
        sim_b = self.keep(Sim("--iso-tags", "4", "--rate", "0", "--seed", "22"))
        sub = self.keep(Sub(broker, "pelta/#"))
        gw = self.keep(Gateway(self.dir, two_readers(
            sim_a.address, sim_b.address, broker.port, self.spool,
            a_extra="[reader.inventory]\nparameter = 40\n",
            b_extra="[reader.inventory]\nparameter = 50\n")).start())
        for rid in "ab":
            wait_until(lambda: self.status_of(sub, rid).get("inventory") == "done", what=f"reader {rid} done")
        wait_until(lambda: len(self.reads_of(sub, "a")) >= 200 and len(self.reads_of(sub, "b")) >= 200,
                   what="200 reads of each reader")
        uiis = {}
        for rid in "ab":
            reads = self.reads_of(sub, rid)
            self.assertEqual([r["seq"] for r in reads], list(range(1, 201)), rid)
            self.assertEqual({r["reader"] for r in reads}, {rid})
            uiis[rid] = {r["uii"] for r in reads}
            status = self.status_of(sub, rid)
            self.assertEqual((status["state"], status["link"], status["counters"]["reads"]), ("online", "up", 200))
            # The spool is the reader's own: spool.dir/<id>.
            self.assertTrue(os.listdir(os.path.join(self.spool, rid)), rid)
        self.assertEqual((len(uiis["a"]), len(uiis["b"])), (5, 4))
        self.assertFalse(uiis["a"] & uiis["b"])
        events = {rid: {e["uii"] for t, e, _ in sub.all() if t == f"pelta/{rid}/events"} for rid in "ab"}
        self.assertEqual(events, uiis)
        log = gw.log()
        self.assertIn("[a] ", log)
        self.assertIn("[b] ", log)

        self.assertEqual(gw.terminate(), 0)
        for rid in "ab":
            wait_until(lambda: self.status_of(sub, rid).get("state") == "offline", what=f"reader {rid} offline")
            self.assertEqual(self.status_of(sub, rid)["counters"]["spooled"], 0)

    def test_one_emulator_killed_the_other_reader_goes_on(self):
        broker = self.keep(Broker(self.dir).start())
        sim_a = self.keep(Sim("--iso-tags", "3", "--rate", "200", "--seed", "1"))
        sim_b = self.keep(Sim("--iso-tags", "3", "--rate", "200", "--seed", "2"))
        sub = self.keep(Sub(broker, "pelta/#"))
        gw = self.keep(Gateway(self.dir, two_readers(sim_a.address, sim_b.address, broker.port, self.spool)).start())
        wait_until(lambda: len(self.reads_of(sub, "a")) >= 50 and len(self.reads_of(sub, "b")) >= 50,
                   what="reads of both readers")
        sim_a.proc.send_signal(signal.SIGKILL)
        sim_a.stop()
        wait_until(lambda: self.status_of(sub, "a").get("link") in ("down", "connecting"), what="reader a's link lost")
        # Reader b collects at the emulator's pace all along: 2 s of its reads after the kill.
        before = len(self.reads_of(sub, "b"))
        time.sleep(2)
        self.assertGreater(len(self.reads_of(sub, "b")) - before, 200)
        self.assertEqual(self.status_of(sub, "b").get("link"), "up")

        # Back where it was, reader a resumes its own numbering.
        a_before = self.reads_of(sub, "a")
        self.keep(Sim("--iso-tags", "3", "--rate", "200", "--seed", "1", port=sim_a.port))
        wait_until(lambda: len(self.reads_of(sub, "a")) > len(a_before) + 20, what="reader a's reads again")
        self.assertEqual(gw.terminate(), 0)
        for rid in "ab":
            seqs = contiguous([r["seq"] for r in self.reads_of(sub, rid)])
            self.assertEqual(seqs, list(range(1, len(seqs) + 1)), rid)
            status = self.status_of(sub, rid)
            self.assertEqual(status["counters"]["dropped"], 0, rid)
        self.assertEqual(self.status_of(sub, "b")["counters"]["reader_reconnects"], 0)
        self.assertGreaterEqual(self.status_of(sub, "a")["counters"]["reader_reconnects"], 1)

    def test_commands_are_answered_by_the_reader_they_name(self):
        broker = self.keep(Broker(self.dir).start())
        sim_a = self.keep(Sim("--iso-tags", "2", "--rate", "50", "--seed", "1"))
        sim_b = self.keep(Sim("--iso-tags", "2", "--rate", "50", "--seed", "2"))
        sub = self.keep(Sub(broker, "pelta/#"))
        self.keep(Gateway(self.dir, two_readers(sim_a.address, sim_b.address, broker.port, self.spool)).start())
        for rid in "ab":
            wait_until(lambda: self.status_of(sub, rid).get("link") == "up", what=f"reader {rid} up")
        replies = {}
        for rid, power in (("a", 11), ("b", 22)):
            replies[rid] = self.keep(Sub(broker, f"replies/operator/{rid}/#"))
            replies[rid].reply_topic = f"replies/operator/{rid}/r"
            got = request(broker, replies[rid], json.dumps({"cmd": "power", "first": power, "second": power}),
                          f"p{rid}", reader=rid)
            self.assertEqual(got, {"ok": True, "first": power, "second": power})
        for rid, power in (("a", 11), ("b", 22)):
            info = request(broker, replies[rid], '{"cmd":"info"}', f"i{rid}", reader=rid)
            self.assertEqual(info["power"], [power, power], rid)
        # A reply topic below the other reader's id is refused, not run.
        wrong = self.keep(Sub(broker, "replies/operator/#"))
        wrong.reply_topic = "replies/operator/b/x"
        self.assertIsNone(request(broker, wrong, '{"cmd":"info"}', "w", reader="a", timeout=3))

    def test_each_reader_its_own_broker_user_and_a_refused_one_stops_the_process(self):
        pwfile = os.path.join(self.dir, "passwd")
        subprocess.run(["mosquitto_passwd", "-b", "-c", pwfile, "a", "right-a"], check=True)
        subprocess.run(["mosquitto_passwd", "-b", pwfile, "b", "right-b"], check=True)
        broker = self.keep(Broker(self.dir, extra=f"allow_anonymous false\npassword_file {pwfile}\n").start())
        sim_a = self.keep(Sim("--iso-tags", "1", "--rate", "50", "--seed", "1"))
        sim_b = self.keep(Sim("--iso-tags", "1", "--rate", "50", "--seed", "2"))
        sub = self.keep(Sub(broker, "pelta/#", user=("a", "right-a")))
        gw = self.keep(Gateway(self.dir, two_readers(
            sim_a.address, sim_b.address, broker.port, self.spool,
            a_extra='[reader.broker]\nusername = "a"\npassword = "right-a"\n',
            b_extra='[reader.broker]\nusername = "b"\npassword = "wrong"\n').replace(
                "[broker]\n", "[broker]\nauth_failures = 3\n")).start())
        self.assertEqual(gw.proc.wait(timeout=60), 3)
        log = gw.log()
        self.assertIn("[b] the broker refused the credentials 3 times", log)
        self.assertIn("reader b stopped with exit status 3: stopping the other readers", log)
        # Reader a was connected as its own user the while, and went offline in order.
        self.assertTrue(self.reads_of(sub, "a"))
        wait_until(lambda: self.status_of(sub, "a").get("state") == "offline", what="reader a offline")
        self.assertFalse(self.reads_of(sub, "b"))

    def test_http_api_and_webhook_of_each_reader(self):
        from test_http import Receiver
        broker = self.keep(Broker(self.dir).start())
        sim_a = self.keep(Sim("--iso-tags", "3", "--rate", "100", "--seed", "5"))
        sim_b = self.keep(Sim("--iso-tags", "2", "--rate", "100", "--seed", "6"))
        sub = self.keep(Sub(broker, "pelta/#"))
        rx = Receiver(__import__("gwtest").free_port()).start()
        self.addCleanup(rx.stop)
        gw = self.keep(Gateway(self.dir, two_readers(
            sim_a.address, sim_b.address, broker.port, self.spool,
            extra=f'[http]\nlisten = "127.0.0.1:0"\nmax_sse_clients = 2\n[webhook]\nurl = "http://127.0.0.1:{rx.port}/hook"\n')).start())
        port = http_port(gw)
        c = Client(port)
        c.session()
        wait_until(lambda: len(c.get("/api/readers/b/tags")[2]["tags"]) == 2
                   and len(c.get("/api/tags")[2]["tags"]) == 3, what="both readers' tags")
        mqtt = {rid: {r["uii"] for r in self.reads_of(sub, rid)} for rid in "ab"}
        # The paths without an id are the first reader's.
        self.assertEqual({t["uii"] for t in c.get("/api/tags")[2]["tags"]}, mqtt["a"])
        self.assertEqual({t["uii"] for t in c.get("/api/readers/a/tags")[2]["tags"]}, mqtt["a"])
        self.assertEqual({t["uii"] for t in c.get("/api/readers/b/tags")[2]["tags"]}, mqtt["b"])
        readers = c.get("/api/readers")[2]["readers"]
        self.assertEqual([(r["id"], r["path"]) for r in readers], [("a", "/api/readers/a"), ("b", "/api/readers/b")])
        self.assertEqual(c.get("/api/readers/b")[2]["id"], "b")
        self.assertEqual(c.get("/api/reader")[2]["id"], "a")
        self.assertEqual(c.get("/api/readers/c/tags")[0], 404)
        streams = [Sse(port, "/api/readers/b/reads"), Sse(port, "/api/reads")]
        reads = [e[2] for e in streams[0].events(until=lambda e: e[1] == "read") if e[1] == "read"]
        self.assertEqual(reads[0]["reader"], "b")
        # http.max_sse_clients bounds the streams of all readers together.
        third = Sse(port, "/api/readers/b/reads")
        self.assertEqual(third.status, 503)
        for s in streams + [third]:
            s.close()

        # A stop reaches only the reader it names.
        self.assertEqual(c.post("/api/readers/b/inventory/stop", {})[0], 200)
        wait_until(lambda: self.status_of(sub, "b").get("inventory") == "stopped", what="reader b stopped")
        self.assertEqual(c.get("/api/readers/a")[2]["inventory"], "running")

        from prometheus_client.parser import text_string_to_metric_families
        value = {(s.name, tuple(sorted(s.labels.items()))): s.value
                 for f in text_string_to_metric_families(c.get("/metrics")[2]) for s in f.samples}
        for rid in "ab":
            self.assertGreater(value[("pelta_reads_total", (("reader", rid),))], 0)
            self.assertEqual(value[("pelta_link_up", (("reader", rid), ("state", "up")))], 1)

        # The webhook posts each reader's batches out of that reader's spool, numbered on its own.
        self.assertEqual(c.post("/api/readers/a/inventory/stop", {})[0], 200)
        wait_until(lambda: self.status_of(sub, "a").get("inventory") == "stopped", what="reader a stopped")
        self.assertEqual(gw.terminate(), 0)
        with rx.lock:
            batches = list(rx.batches)
        for rid in "ab":
            seqs = sorted({e["seq"] for b in batches if b["reader"] == rid for e in b["events"] if "event" not in e})
            self.assertTrue(seqs, rid)
            self.assertEqual(seqs, list(range(1, seqs[-1] + 1)), rid)
            self.assertEqual({e["uii"] for b in batches if b["reader"] == rid for e in b["events"]}, mqtt[rid])


if __name__ == "__main__":
    unittest.main()
