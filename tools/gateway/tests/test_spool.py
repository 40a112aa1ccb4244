"""Nothing lost: the broker away in the middle of a stream, the gateway killed and restarted, a
broker that is not there at start, and a spool that fills."""

import os
import re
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

    def test_a_torn_tail_or_a_flipped_bit_and_no_seq_is_ever_used_again(self):
        for damage in ("torn", "flip"):
            with self.subTest(damage=damage):
                self.damage_and_restart(damage)

    def damage_and_restart(self, damage):
        work = os.path.join(self.dir, damage)
        os.makedirs(work)
        spool = os.path.join(work, "spool")
        broker = Broker(work)
        sim = Sim("--iso-tags", "2", "--rate", "0")
        gw = Gateway(work, config(sim.address, broker.port, spool, extra="[inventory]\nparameter = 20\n"))
        sub = None
        try:
            gw.start()
            wait_until(lambda: "inventory done" in gw.log(), what="the inventory to end")
            self.assertEqual(gw.terminate(), 0)
            segs = sorted(f for f in os.listdir(spool) if f.endswith(".seg"))
            last = os.path.join(spool, segs[-1])
            if damage == "torn":
                # The last write reached the disk only in part: 10 bytes of the last record are missing.
                os.truncate(last, os.path.getsize(last) - 10)
            else:
                # One bit flipped in the middle of the segment.
                with open(last, "r+b") as f:
                    f.seek(os.path.getsize(last) // 2)
                    byte = f.read(1)
                    f.seek(-1, 1)
                    f.write(bytes([byte[0] ^ 0x04]))
            broker.start()
            sub = Sub(broker, "pelta/d1/reads")
            gw.start()  # the emulator runs its 20 rounds again: 40 more reads
            wait_until(lambda: len(set(r["seq"] for r in sub.on("/reads"))) >= 79, what="the reads")
            seqs = contiguous(r["seq"] for r in sub.on("/reads"))
            old = [s for s in seqs if s <= 40]
            new = [s for s in seqs if s > 40]
            self.assertEqual(len(old), 39)  # one record lost to the damage, the rest kept
            self.assertEqual(len(new), 40)
            # The lost record's number (and every number up to the mark) is not used again.
            self.assertGreater(min(new), 40)
            self.assertEqual(new, sorted(new))
            log = gw.log()
            self.assertIn("seq resumes at the reserved mark", log)
            self.assertIn("torn: 1 events lost" if damage == "torn" else "corruption: 1 damaged records", log)
        finally:
            for p in (sub, gw, sim, broker):
                if p:
                    p.stop()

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
        # The episode is logged once when it begins and once when it ends, with the count and range.
        log = gw.log()
        self.assertEqual(log.count("spool: full: dropping the oldest records"), 1)
        wait_until(lambda: "spool: drops ended" in gw.log(), what="the end of the episode")
        ended = re.search(r"spool: drops ended: (\d+) messages dropped, reads seq 1\.\.(\d+)", gw.log())
        self.assertIsNotNone(ended, gw.log())
        self.assertEqual(int(ended.group(2)), reads[0] - 1)


if __name__ == "__main__":
    unittest.main()
