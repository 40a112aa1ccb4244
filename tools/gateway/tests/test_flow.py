"""Reads, events and status from a running reader: a finite inventory end to end, the reader's link
dropped and restored, and arrivals and departures on a population that changes."""

import os
import re
import time
import unittest

from gwtest import Broker, Gateway, GatewayCase, Sim, Sub, config, wait_until

RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$")
SGTIN = ("3074257bf7194e4000001a85", "urn:epc:id:sgtin:0614141.812345.6789")
# SGTIN+ with +AIDC data (10) ABC (17) 221231: its Digital Link without the +AIDC data.
PLUS = ("f7b795211411234538566cb0afc420475782e5b3e000", "https://id.gs1.org/01/79521141123453/21/32a%2Fb")


class FlowTest(GatewayCase):
    def test_finite_inventory_arrives_once_in_order_then_sigterm(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "5", "--rate", "0", "--seed", "7"))
        sub = self.keep(Sub(broker, "pelta/#"))
        gw = self.keep(Gateway(self.dir, config(sim.address, broker.port, self.spool,
                                                extra="[inventory]\nparameter = 40\n")).start())
        wait_until(lambda: self.status(sub).get("inventory") == "done", what="the inventory to end")
        wait_until(lambda: len(sub.on("/reads")) >= 200, what="200 reads")

        reads = sub.on("/reads")
        self.assertEqual([r["seq"] for r in reads], list(range(1, 201)))
        uiis = {r["uii"] for r in reads}
        self.assertEqual(len(uiis), 5)
        for r in reads:
            self.assertEqual(r["reader"], "d1")
            self.assertEqual(r["air"], "iso")
            self.assertRegex(r["uii"], r"^[0-9a-f]{24}$")
            self.assertRegex(r["block"], r"^[0-9a-f]{12}$")
            self.assertIsInstance(r["first"], int)
            self.assertIsInstance(r["second"], int)
            self.assertRegex(r["time"], RFC3339)
        self.assertEqual(sorted(r["time"] for r in reads), [r["time"] for r in reads])
        arrivals = [e for e in sub.on("/events") if e["event"] == "arrive"]
        self.assertEqual({e["uii"] for e in arrivals}, uiis)
        self.assertEqual(len(arrivals), 5)

        status = self.status(sub)
        self.assertEqual(status["state"], "online")
        self.assertEqual(status["link"], "up")
        self.assertIn("PELTA-SIM", status["identity"]["text"])
        self.assertEqual(status["counters"]["reads"], 200)

        self.assertEqual(gw.terminate(), 0)
        wait_until(lambda: self.status(sub).get("state") == "offline", what="the offline status")
        time.sleep(0.3)  # a last will after the final status, from an unclean close, would come now
        final = self.status(sub)
        self.assertEqual(final["state"], "offline")
        self.assertEqual(final["counters"]["spooled"], 0)
        self.assertEqual(final["counters"]["published"], 205)  # 200 reads, 5 arrivals
        # The retained status is what a late subscriber sees first.
        late = self.keep(Sub(broker, "pelta/d1/status"))
        wait_until(lambda: late.on("/status"), what="the retained status")
        self.assertEqual(late.on("/status")[0]["state"], "offline")

    def test_reads_carry_the_epc_of_their_uii(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "4", "--rate", "0", "--iso-uii", "3074257BF7194E4000001A85",
                            "--iso-uii", "3174257BF4499602D2000000", "--iso-uii", PLUS[0]))
        sub = self.keep(Sub(broker, "pelta/#"))
        self.keep(Gateway(self.dir, config(sim.address, broker.port, self.spool,
                                           extra="[inventory]\nparameter = 10\n")).start())
        wait_until(lambda: len({r["uii"] for r in sub.on("/reads")}) == 4, what="reads of the four tags")
        epc = {r["uii"]: r.get("epc") for r in sub.on("/reads")}
        self.assertEqual(epc["3074257bf7194e4000001a85"], "urn:epc:id:sgtin:0614141.812345.6789")
        self.assertEqual(epc["3174257bf4499602d2000000"], "urn:epc:id:sscc:0614141.1234567890")
        self.assertEqual(epc[PLUS[0]], PLUS[1])
        # The fourth tag's generated UII is no EPC: its reads have no epc field.
        self.assertEqual(sorted(v is None for v in epc.values()), [False, False, False, True])
        # Arrivals carry the same identifier as the reads.
        arrivals = {e["uii"]: e.get("epc") for e in sub.on("/events") if e["event"] == "arrive"}
        self.assertEqual(arrivals, epc)

    def test_gb_reads_batched_into_arrays(self):
        # A GB/T 29768 inventory with several reads a message: each message is an array of at most
        # reads_per_message read objects, and the reads run on in order across the messages.
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--gb-tags", "3", "--iso-tags", "0", "--rate", "0", "--seed", "3"))
        sub = self.keep(Sub(broker, "pelta/#"))
        gw = self.keep(Gateway(self.dir, config(sim.address, broker.port, self.spool, extra=(
            "[inventory]\nparameter = 50\n[topics]\nreads_per_message = 8\n")).replace(
                'collect_ms', 'air = "gb"\ncollect_ms')).start())
        wait_until(lambda: self.status(sub).get("inventory") == "done", what="the inventory to end")
        wait_until(lambda: sum(len(m) for m in sub.on("/reads")) >= 150, what="150 reads")

        messages = sub.on("/reads")
        for m in messages:
            self.assertIsInstance(m, list)
            self.assertTrue(1 <= len(m) <= 8, len(m))
        self.assertGreater(len(messages), 150 // 8)  # never more than 8 a message
        reads = [r for m in messages for r in m]
        self.assertEqual([r["seq"] for r in reads], list(range(1, 151)))
        self.assertEqual({r["air"] for r in reads}, {"gb"})
        self.assertEqual(len({r["uii"] for r in reads}), 3)
        for r in reads:
            self.assertEqual(r["reader"], "d1")
            self.assertRegex(r["time"], RFC3339)
        self.assertEqual(len([e for e in sub.on("/events") if e["event"] == "arrive"]), 3)

        self.assertEqual(gw.terminate(), 0)
        wait_until(lambda: self.status(sub).get("state") == "offline", what="the offline status")
        # The published counter counts reads, not messages: 150 reads and 3 arrivals.
        self.assertEqual(self.status(sub)["counters"]["published"], 153)

    def test_serial_reader(self):
        broker = self.keep(Broker(self.dir).start())
        link = os.path.join(self.dir, "reader-tty")
        self.keep(Sim("--iso-tags", "2", "--rate", "0", "--line-rate", pty=link))
        sub = self.keep(Sub(broker, "pelta/#"))
        conf = config("unused:1", broker.port, self.spool, extra="[inventory]\nparameter = 10\n").replace(
            'link = "tcp://unused:1"', 'link = "serial:COM7"')
        self.keep(Gateway(self.dir, conf, env={"PELTA_COM7": link}).start())
        wait_until(lambda: self.status(sub).get("inventory") == "done", what="the inventory over the serial line")
        wait_until(lambda: len(sub.on("/reads")) >= 20, what="20 reads")
        self.assertEqual([r["seq"] for r in sub.on("/reads")], list(range(1, 21)))
        self.assertIn("PELTA-SIM", self.status(sub)["identity"]["text"])

    def test_dropped_link_goes_offline_and_the_inventory_restarts(self):
        broker = self.keep(Broker(self.dir).start())
        # The emulator drops the connection in the middle of the 30th report and takes the reconnect.
        sim = self.keep(Sim("--iso-tags", "3", "--rate", "100", "--fault", "drop:cmd=0x005C,nth=30,offset=5"))
        sub = self.keep(Sub(broker, "pelta/#"))
        self.keep(Gateway(self.dir, config(sim.address, broker.port, self.spool)).start())

        wait_until(lambda: any(s["link"] == "down" for s in sub.on("/status")), what="the link to go down")
        wait_until(lambda: self.status(sub).get("counters", {}).get("reader_reconnects", 0) >= 1,
                   what="a reader reconnect")
        before = len(sub.on("/reads"))
        wait_until(lambda: len(sub.on("/reads")) >= before + 50, what="reads after the reconnect")
        status = self.status(sub)
        self.assertEqual(status["link"], "up")
        self.assertEqual(status["inventory"], "running")
        seqs = [r["seq"] for r in sub.on("/reads")]
        self.assertEqual(seqs, list(range(1, len(seqs) + 1)))

    def test_arrive_and_depart_when_the_population_changes(self):
        broker = self.keep(Broker(self.dir).start())
        # One of the old tags is an SGTIN-96: its arrive and depart carry its EPC as its reads do.
        first = Sim("--iso-tags", "3", "--rate", "60", "--seed", "1", "--iso-uii", SGTIN[0])
        self.keep(first)
        sub = self.keep(Sub(broker, "pelta/#"))
        self.keep(Gateway(self.dir, config(first.address, broker.port, self.spool,
                                           extra="[events]\ndepart_ms = 1500\n")).start())
        wait_until(lambda: len({e["uii"] for e in sub.on("/events")}) >= 3, what="three arrivals")
        old = {e["uii"] for e in sub.on("/events") if e["event"] == "arrive"}

        # Another population on the same port: the old tags depart, the new ones arrive.
        first.stop()
        wait_until(lambda: self.status(sub).get("link") in ("down", "connecting"), what="the link to go down")
        # With the link down the inventory is still asked for, but no tag is being read.
        self.assertEqual((self.status(sub)["inventory"], self.status(sub)["reading"]), ("running", False))
        second = self.keep(Sim("--iso-tags", "2", "--rate", "60", "--seed", "2", port=first.port))

        def settled():
            ev = sub.on("/events")
            departed = {e["uii"] for e in ev if e["event"] == "depart"}
            new = {e["uii"] for e in ev if e["event"] == "arrive"} - old
            return departed == old and len(new) == 2
        wait_until(settled, what="the old tags to depart and the new ones to arrive")
        self.assertEqual((self.status(sub)["link"], self.status(sub)["reading"]), ("up", True))
        del second
        for uii in old:
            events = [e for e in sub.on("/events") if e["uii"] == uii]
            self.assertEqual([e["event"] for e in events], ["arrive", "depart"])
            self.assertEqual([e.get("epc") for e in events], [SGTIN[1] if uii == SGTIN[0] else None] * 2)
        self.assertIn(SGTIN[0], old)
        seqs = [e["seq"] for e in sub.on("/events")]
        self.assertEqual(seqs, list(range(1, len(seqs) + 1)))


if __name__ == "__main__":
    unittest.main()
