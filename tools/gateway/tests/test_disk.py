"""A full disk and a failing one: the spool on a 2 MiB tmpfs that the test mounts in a mount namespace
of its own, and EIO and EDQUOT through the write-fault hook. The gateway never exits for them, says
`disk full`, drops the oldest records counted with their seqs, and every read not counted as dropped
arrives once the broker is back; a seq is never used twice."""

import os
import re
import subprocess
import time
import unittest

from gwtest import GATEWAY, Broker, Gateway, GatewayCase, Sim, Sub, config, contiguous, preload, wait_until

SHIM = os.environ.get("PELTA_FAULT_SHIM", "")


def can_mount_tmpfs():
    """Whether this process may make a mount namespace and mount a tmpfs in it (root, or the right)."""
    try:
        return subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                               "mount -t tmpfs -o size=64k tmpfs /mnt && umount /mnt"],
                              capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def dropped_seqs(log):
    """The read seqs that the log says were dropped."""
    out = set()
    for m in re.finditer(r"reads seq (\d+)\.\.(\d+)", log):
        out.update(range(int(m.group(1)), int(m.group(2)) + 1))
    return out


class TmpfsGateway(Gateway):
    """The gateway in a mount namespace of its own, its spool on a tmpfs of `size` mounted there."""

    def __init__(self, workdir, config_text, mount, size):
        super().__init__(workdir, config_text)
        self.mount, self.size = mount, size

    def start(self):
        if self.proc:
            self.stop()
        self.logfile = open(self.logpath, "ab")
        script = f'mount -t tmpfs -o size={self.size} tmpfs "$1" && shift && exec "$@"'
        self.proc = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                                      self.mount, *GATEWAY, *self.args], stdout=subprocess.DEVNULL,
                                     stderr=self.logfile, env=self.env)
        return self


class DiskTest(GatewayCase):
    def test_a_full_tmpfs_is_survived_and_every_read_not_dropped_arrives(self):
        if not can_mount_tmpfs():
            self.skipTest("needs a mount namespace and a tmpfs mount (root or CAP_SYS_ADMIN): not tested")
        broker = self.keep(Broker(self.dir).start())
        sub = self.keep(Sub(broker, "pelta/#", session="disk-sub"))
        broker.stop()
        mount = os.path.join(self.dir, "fs")
        os.makedirs(mount)
        # 20 tags x 1000 rounds: 20,000 reads, about 5 MB of spool for a 2 MiB disk.
        sim = self.keep(Sim("--iso-tags", "20", "--rate", "0"))
        conf = config(sim.address, broker.port, os.path.join(mount, "spool"),
                      extra="[inventory]\nparameter = 1000\n")
        gw = self.keep(TmpfsGateway(self.dir, conf, mount, "2m").start())
        wait_until(lambda: "inventory done" in gw.log(), timeout=120, what="the inventory to end")
        wait_until(lambda: "drops ended" in gw.log(), what="the end of the drops")
        self.assertIsNone(gw.proc.poll(), "the gateway exited for a full disk")
        log = gw.log()
        self.assertIn("spool: disk full", log)
        self.assertIn("more than the room on its filesystem", log)  # the bound checked at start

        broker.start()
        wait_until(lambda: self.status(sub).get("counters", {}).get("spooled") == 0, timeout=120, what="the replay")
        status = self.status(sub)
        self.assertGreater(status["counters"]["dropped"], 0)
        # The reader's every report is collected, also those that came in pieces around the
        # collector's limit while the full disk held collection back.
        self.assertEqual(status["counters"]["reads"], 20000)
        everything = set(range(1, 20001))
        # The broker has acknowledged everything; the subscriber may still be taking the last of it,
        # and a drop episode that began with the last reads is logged whole once it has ended.
        wait_until(lambda: set(r["seq"] for r in sub.on("/reads")) | dropped_seqs(gw.log()) >= everything,
                   what="the last reads, or the log of their drop")
        dropped = dropped_seqs(gw.log())
        reads = contiguous(r["seq"] for r in sub.on("/reads"))
        self.assertEqual(len(reads), len(set(reads)))
        # Every read that was not counted as dropped arrived; none was both.
        self.assertEqual(set(reads) | dropped, everything)
        self.assertEqual(set(reads) & dropped, set())
        self.assertEqual(status["spool"], "ok")
        self.assertEqual(gw.terminate(), 0)

    def test_eio_and_edquot_through_the_write_fault_hook(self):
        if not SHIM or not os.path.exists(SHIM):
            self.skipTest("the write-fault hook (PELTA_FAULT_SHIM) is not built: not tested")
        control = os.path.join(self.dir, "fault")
        open(control, "w").close()
        broker = self.keep(Broker(self.dir).start())
        sub = self.keep(Sub(broker, "pelta/#"))
        sim = self.keep(Sim("--iso-tags", "3", "--rate", "200"))
        env = preload(SHIM, PELTA_FAULT_DIR=self.spool, PELTA_FAULT_FILE=control)
        conf = config(sim.address, broker.port, self.spool, extra="[status]\ninterval_ms = 200\n")
        gw = self.keep(Gateway(self.dir, conf, env=env).start())
        wait_until(lambda: len(sub.on("/reads")) > 100, what="reads")

        def spool_state():
            return self.status(sub).get("spool")

        def set_fault(text):
            with open(control, "w") as f:
                f.write(text)

        # EIO on the segments: the records that cannot be written are dropped and counted.
        set_fault("EIO .seg")
        wait_until(lambda: spool_state() == "disk full", what="disk full in status")
        n = len(sub.on("/reads"))
        time.sleep(1)
        # EDQUOT on the seq mark as well: no number is given, collection pauses.
        set_fault("EDQUOT")
        wait_until(lambda: spool_state() == "disk full, collection paused", what="the paused collection")
        time.sleep(1)
        paused_at = len(sub.on("/reads"))
        time.sleep(1)
        self.assertEqual(len(sub.on("/reads")), paused_at, "reads published while numbering was paused")
        set_fault("")
        wait_until(lambda: spool_state() == "ok", what="the spool back to ok")
        wait_until(lambda: len(sub.on("/reads")) > paused_at + 100, what="reads again")
        self.assertIsNone(gw.proc.poll())
        log = gw.log()
        self.assertIn("collection paused", log)
        self.assertIn("collection resumes", log)
        self.assertIn("disk full", log)
        # Strictly increasing, no number used twice, and what is missing was counted.
        seqs = [r["seq"] for r in sub.on("/reads")]
        first = contiguous(seqs)
        self.assertEqual(first, sorted(first))
        missing = set(range(1, max(first) + 1)) - set(first)
        wait_until(lambda: "drops ended" in gw.log(), what="the end of the drops")
        self.assertLessEqual(missing, dropped_seqs(gw.log()))
        self.assertGreater(n, 0)


if __name__ == "__main__":
    unittest.main()
