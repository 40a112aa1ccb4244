"""Nothing lost: the broker away in the middle of a stream, the gateway killed and restarted, a
broker that is not there at start, and a spool that fills."""

import os
import socket
import time
import unittest

from gwtest import Broker, Gateway, GatewayCase, Sim, Sub, config, contiguous, wait_until


def spool_bytes(spool):
    """The spool's size on disk; a segment the gateway drops while it is being counted counts 0."""
    total = 0
    for name in os.listdir(spool):
        try:
            total += os.path.getsize(os.path.join(spool, name))
        except FileNotFoundError:
            pass
    return total


class SpoolTest(GatewayCase):
    def test_broker_away_for_ten_seconds_mid_stream(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "3", "--rate", "100"))
        sub = self.keep(Sub(broker, "pelta/d1/reads", session="reads-sub"))
        gw = self.keep(Gateway(self.dir, config(sim.address, broker.port, self.spool,
                                                extra="[inventory]\nparameter = 500\n")).start())
        wait_until(lambda: len(sub.on("/reads")) >= 150, what="the stream to start")
        broker.stop()
        time.sleep(10)
        broker.start()
        wait_until(lambda: len(set(r["seq"] for r in sub.on("/reads"))) >= 1500, what="all 1500 reads")
        seqs = contiguous(r["seq"] for r in sub.on("/reads"))
        self.assertEqual(seqs, list(range(1, 1501)))
        self.assertIn("broker connection lost", gw.log())

    def test_sigkill_and_restart_replays_the_spool_and_seq_goes_on(self):
        broker = self.keep(Broker(self.dir))  # not started: every read stays in the spool
        sim = self.keep(Sim("--iso-tags", "4", "--rate", "0"))
        conf = config(sim.address, broker.port, self.spool, extra="[inventory]\nparameter = 50\n")
        gw = self.keep(Gateway(self.dir, conf))
        gw.start()
        wait_until(lambda: "inventory done" in gw.log(), what="the first inventory to end")
        time.sleep(0.5)  # past one sync period
        gw.kill()

        broker.start()
        sub = self.keep(Sub(broker, "pelta/d1/reads"))
        gw.start()  # the same spool; the emulator runs its 50 rounds again
        wait_until(lambda: len(set(r["seq"] for r in sub.on("/reads"))) >= 400, what="400 reads")
        seqs = contiguous(r["seq"] for r in sub.on("/reads"))
        self.assertEqual(seqs, list(range(1, 401)))
        # 200 reads and 4 arrivals were spooled before the kill; the restart says so.
        self.assertIn("spool recovered: 204 events on disk, 204 not yet acknowledged", gw.log())

    def test_a_torn_tail_is_cut_and_counted(self):
        broker = self.keep(Broker(self.dir))
        sim = self.keep(Sim("--iso-tags", "2", "--rate", "0"))
        gw = self.keep(Gateway(self.dir, config(sim.address, broker.port, self.spool,
                                                extra="[inventory]\nparameter = 20\n")).start())
        wait_until(lambda: "inventory done" in gw.log(), what="the inventory to end")
        self.assertEqual(gw.terminate(), 0)
        # The last write reached the disk only in part: 10 bytes of the last record are missing.
        segs = sorted(f for f in os.listdir(self.spool) if f.endswith(".seg"))
        last = os.path.join(self.spool, segs[-1])
        os.truncate(last, os.path.getsize(last) - 10)

        broker.start()
        sub = self.keep(Sub(broker, "pelta/d1/reads"))
        gw.start()
        wait_until(lambda: len(sub.on("/reads")) >= 39, what="the reads before the torn one")
        self.assertIn("torn: 1 events lost", gw.log())
        self.assertEqual(contiguous(r["seq"] for r in sub.on("/reads"))[:39], list(range(1, 40)))

    def test_unreachable_broker_at_start(self):
        # The subscriber's session is made first, so that it holds what the broker takes before the
        # subscriber is back.
        broker = self.keep(Broker(self.dir).start())
        sub = self.keep(Sub(broker, "pelta/#", session="late-sub"))
        broker.stop()
        sim = self.keep(Sim("--iso-tags", "2", "--rate", "0"))
        gw = self.keep(Gateway(self.dir, config(sim.address, broker.port, self.spool,
                                                extra="[inventory]\nparameter = 30\n")).start())
        wait_until(lambda: "unreachable" in gw.log(), what="the broker to be reported unreachable")
        self.assertIsNone(gw.proc.poll())
        broker.start()
        wait_until(lambda: len(sub.on("/reads")) >= 60, what="the spooled reads")
        self.assertEqual(contiguous(r["seq"] for r in sub.on("/reads")), list(range(1, 61)))
        wait_until(lambda: self.status(sub).get("counters", {}).get("spooled") == 0, what="an empty spool")

    def test_a_silent_broker_holds_nothing_up(self):
        # A loopback listener whose backlog is full: connection attempts get no answer at all.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(0)
        fillers = []
        for _ in range(4):
            c = socket.socket()
            c.setblocking(False)
            c.connect_ex(silent.getsockname())
            fillers.append(c)
        try:
            sim = self.keep(Sim("--iso-tags", "2", "--rate", "0"))
            conf = config(sim.address, silent.getsockname()[1], self.spool,
                          extra="[inventory]\nparameter = 30\n").replace(
                              "[broker]\n", "[broker]\nconnect_timeout_ms = 500\n")
            gw = self.keep(Gateway(self.dir, conf).start())
            wait_until(lambda: "no answer within 500 ms" in gw.log(), what="the connection time-out")
            wait_until(lambda: "inventory done" in gw.log(), what="the inventory to end")
            started = time.monotonic()
            self.assertEqual(gw.terminate(), 0)
            self.assertLess(time.monotonic() - started, 20)
            self.assertIn("spooled=62", gw.log())  # 60 reads and 2 arrivals wait for the broker
        finally:
            for c in fillers:
                c.close()
            silent.close()

    def test_full_spool_drops_the_oldest_and_counts_them(self):
        # The subscriber's session is made first, so that it holds what the gateway sends the moment
        # the broker is back.
        broker = self.keep(Broker(self.dir).start())
        sub = self.keep(Sub(broker, "pelta/#", session="full-sub"))
        broker.stop()
        sim = self.keep(Sim("--iso-tags", "5", "--rate", "0"))
        conf = config(sim.address, broker.port, self.spool, extra="[inventory]\nparameter = 600\n")
        conf = conf.replace(f'dir = "{self.spool}"\n', f'dir = "{self.spool}"\nmax_bytes = 65536\n')
        gw = self.keep(Gateway(self.dir, conf).start())
        wait_until(lambda: "inventory done" in gw.log(), what="the inventory to end")
        self.assertLessEqual(spool_bytes(self.spool), 65536 + 16 * 1024)

        broker.start()
        wait_until(lambda: self.status(sub).get("counters", {}).get("spooled") == 0, what="the replay")
        wait_until(lambda: 3000 in {r["seq"] for r in sub.on("/reads")}, what="the last read")
        status = self.status(sub)
        reads = contiguous(r["seq"] for r in sub.on("/reads"))
        self.assertGreater(status["counters"]["dropped"], 0)
        # What survived is the newest part of the stream, in order and without a gap, up to the last read.
        self.assertEqual(reads, list(range(reads[0], 3001)))
        self.assertGreater(reads[0], 1)


if __name__ == "__main__":
    unittest.main()
