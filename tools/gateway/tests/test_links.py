"""The two links: host names for the reader and the broker, a name server that never answers (the
write-fault hook's resolver that blocks), a broker that refuses the credentials, and a reader that
hangs (SIGSTOP) shown as stalled."""

import os
import signal
import subprocess
import time
import unittest

from gwtest import Broker, Gateway, GatewayCase, Sim, Sub, config, preload, wait_until
from test_multi import two_readers

SHIM = os.environ.get("PELTA_FAULT_SHIM", "")


class LinkTest(GatewayCase):
    def test_host_names_for_the_reader_and_the_broker(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "2", "--rate", "0"))
        sub = self.keep(Sub(broker, "pelta/d1/reads"))
        # localhost has ::1 and 127.0.0.1; the broker listens on the second only.
        conf = config(f"localhost:{sim.port}", broker.port, self.spool, extra="[inventory]\nparameter = 10\n")
        conf = conf.replace("mqtt://127.0.0.1:", "mqtt://localhost:")
        gw = self.keep(Gateway(self.dir, conf).start())
        wait_until(lambda: len(sub.on("/reads")) >= 20, what="the reads through host names")
        self.assertIn("tcp://localhost:", gw.log())

    def test_reads_over_an_ipv6_reader_link(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--bind", "::1", "--iso-tags", "2", "--rate", "0"))
        sub = self.keep(Sub(broker, "pelta/d1/reads"))
        self.assertTrue(sim.address.startswith("[::1]:"), sim.address)
        conf = config(sim.address, broker.port, self.spool, extra="[inventory]\nparameter = 10\n")
        gw = self.keep(Gateway(self.dir, conf).start())
        wait_until(lambda: len(sub.on("/reads")) >= 20, what="the reads over tcp://[::1]")
        self.assertIn(f"tcp://{sim.address}", gw.log())

    def test_reader_names_with_ipv6_addresses_in_reader_tables(self):
        # A name with only an IPv6 address, and a name whose first address (::1) refuses while
        # its IPv4 address serves: each address of a name is tried in turn.
        env = self.needs_shim()
        env["PELTA_FAULT_HOSTS"] = "six.test=::1;dual.test=::1,127.0.0.1"
        broker = self.keep(Broker(self.dir).start())
        six = self.keep(Sim("--bind", "::1", "--iso-tags", "2", "--rate", "0", "--seed", "1"))
        dual = self.keep(Sim("--iso-tags", "3", "--rate", "0", "--seed", "2"))
        sub = self.keep(Sub(broker, "pelta/#"))
        conf = two_readers(f"six.test:{six.port}", f"dual.test:{dual.port}", broker.port, self.spool,
                           a_extra="[reader.inventory]\nparameter = 10\n",
                           b_extra="[reader.inventory]\nparameter = 10\n")
        self.keep(Gateway(self.dir, conf, env=env).start())
        def reads(rid):
            return [p for t, p, _ in sub.all() if t == f"pelta/{rid}/reads"]
        for rid, tags in (("a", 2), ("b", 3)):
            wait_until(lambda: len(reads(rid)) >= 10 * tags, what=f"the reads of reader {rid}")
            self.assertEqual(len({r["uii"] for r in reads(rid)}), tags, rid)

    def needs_shim(self):
        if not SHIM or not os.path.exists(SHIM):
            self.skipTest("the fault hook (PELTA_FAULT_SHIM) is not built: not tested")
        return preload(SHIM, PELTA_FAULT_STALL_HOST="stalls.test")

    def test_a_broker_name_that_never_resolves_holds_nothing_up(self):
        env = self.needs_shim()
        sim = self.keep(Sim("--iso-tags", "2", "--rate", "0"))
        conf = config(sim.address, 1883, self.spool, extra="[inventory]\nparameter = 30\n").replace(
            "mqtt://127.0.0.1:1883", "mqtt://stalls.test:1883").replace("[broker]\n", "[broker]\nconnect_timeout_ms = 500\n")
        gw = self.keep(Gateway(self.dir, conf, env=env).start())
        wait_until(lambda: "inventory done" in gw.log(), what="the inventory to end")
        wait_until(lambda: "the name lookup did not answer within 500 ms" in gw.log(), what="the lookup time-out")
        started = time.monotonic()
        self.assertEqual(gw.terminate(), 0)
        print(f"stopped {time.monotonic() - started:.2f} s after SIGTERM with the lookup still blocked")
        self.assertIn("spooled=62", gw.log())  # 60 reads and 2 arrivals, collected and spooled

    def test_a_reader_name_that_never_resolves_leaves_commands_and_stop_working(self):
        env = self.needs_shim()
        broker = self.keep(Broker(self.dir).start())
        status = self.keep(Sub(broker, "pelta/d1/status"))
        conf = config("stalls.test:4001", broker.port, self.spool).replace(
            "[reader]\n", "[reader]\nconnect_timeout_ms = 500\n")
        gw = self.keep(Gateway(self.dir, conf, env=env).start())
        wait_until(lambda: "did not answer within 500 ms" in self.status(status).get("last_error", ""),
                   what="the lookup time-out in status")
        self.assertIn(self.status(status)["link"], ("connecting", "down"))
        self.assertEqual(gw.terminate(), 0)

    def test_refused_credentials_are_an_authentication_failure_given_up_with_exit_3(self):
        pwfile = os.path.join(self.dir, "passwd")
        subprocess.run(["mosquitto_passwd", "-b", "-c", pwfile, "d1", "right"], check=True)
        broker = self.keep(Broker(self.dir, extra=f"allow_anonymous false\npassword_file {pwfile}\n").start())
        sim = self.keep(Sim("--iso-tags", "1", "--rate", "20"))
        base = config(sim.address, broker.port, self.spool).replace(
            "[broker]\n", '[broker]\nusername = "d1"\npassword = "wrong"\n')
        # Unlimited by default: it goes on trying.
        gw = self.keep(Gateway(self.dir, base, name="unlimited").start())
        wait_until(lambda: gw.log().count("authentication failure") >= 3, what="three refusals")
        self.assertIsNone(gw.proc.poll())
        self.assertNotIn("wrong", gw.log().replace("wrong password", ""))
        gw.stop()
        limited = self.keep(Gateway(self.dir, base.replace("[broker]\n", "[broker]\nauth_failures = 2\n"),
                                    name="limited").start())
        self.assertEqual(limited.proc.wait(timeout=60), 3)
        log = limited.log()
        self.assertIn("authentication failure: Not authorized (user 'd1'; 2 in a row, giving up at 2)", log)
        self.assertIn("giving up (exit status 3)", log)

    def test_a_hung_reader_is_shown_stalled_and_up_again(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "1", "--rate", "50"))
        status = self.keep(Sub(broker, "pelta/d1/status"))
        conf = config(sim.address, broker.port, self.spool).replace("[reader]\n", "[reader]\noffline_after = 100\n", 1)
        self.keep(Gateway(self.dir, conf).start())
        wait_until(lambda: self.status(status).get("link") == "up", what="the link up")
        sim.proc.send_signal(signal.SIGSTOP)
        stopped = time.monotonic()
        try:
            wait_until(lambda: self.status(status).get("link") == "stalled", what="stalled in status")
            print(f"stalled shown {time.monotonic() - stopped:.1f} s after SIGSTOP (probe_idle_ms 2000)")
        finally:
            sim.proc.send_signal(signal.SIGCONT)
        wait_until(lambda: self.status(status).get("link") == "up", what="up again")


if __name__ == "__main__":
    unittest.main()
