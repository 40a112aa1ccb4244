#!/usr/bin/env python3
"""Chaos benchmark of pelta-gateway: random broker kills, gateway kills, reader kills, a full spool
disk and command floods, for --minutes, against a subscriber that checks that every seq is either
delivered or counted as dropped, and never used twice for another read.

Runs itself inside a private mount namespace (unshare -m, as root) so that the spool lives on a
small tmpfs of its own that the "disk full" fault fills. Prints a progress line a minute and a
JSON summary at the end; --out FILE keeps both. Not a test: it measures and reports.

  PELTA_GATEWAY=build/tools/gateway/pelta-gateway PELTA_SIM=build/tools/sim/pelta-sim \\
      python3 bench/gateway/chaos.py --minutes 60 --out chaos.log
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "gateway", "tests"))
from gwtest import Broker, Gateway, Sim, free_port  # noqa: E402

TMPFS_BYTES = 4 << 20


class Subscriber:
    """mosquitto_sub on a persistent session (QoS 1), restarted if it ever exits; keeps per seq the
    first payload seen, and counts a seq that comes again with another read."""

    def __init__(self, port, rid):
        self.port, self.rid = port, rid
        self.reads, self.events = {}, {}
        self.reused = []
        self.duplicates = 0
        self.lock = threading.Lock()
        self.proc = None
        self.stopping = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping:
            self.proc = subprocess.Popen(
                ["mosquitto_sub", "-V", "mqttv5", "-h", "127.0.0.1", "-p", str(self.port), "-q", "1", "-c",
                 "-i", "chaos-sub", "-x", "86400", "-t", f"pelta/{self.rid}/reads", "-t", f"pelta/{self.rid}/events",
                 "-v"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            for line in self.proc.stdout:
                topic, _, payload = line.rstrip("\n").partition(" ")
                try:
                    body = json.loads(payload)
                except ValueError:
                    continue
                table = self.reads if topic.endswith("/reads") else self.events
                for item in body if isinstance(body, list) else [body]:
                    key = (item.get("uii"), item.get("time"), item.get("event"))
                    with self.lock:
                        seen = table.get(item["seq"])
                        if seen is None:
                            table[item["seq"]] = key
                        elif seen == key:
                            self.duplicates += 1
                        else:
                            self.reused.append((topic.rsplit("/", 1)[1], item["seq"], seen, key))
            self.proc.wait()
            time.sleep(0.2)

    def stop(self):
        self.stopping = True
        if self.proc:
            self.proc.terminate()


def ranges_from_log(text):
    """The seq ranges that the gateway said were dropped or skipped, as sets, for reads and events."""
    dropped = {"reads": set(), "events": set()}
    for m in re.finditer(r"(reads|events) seq (\d+)\.\.(\d+)", text):
        dropped[m.group(1)].update(range(int(m.group(2)), int(m.group(3)) + 1))
    skipped = {"reads": set(), "events": set()}
    for m in re.finditer(r"seq resumes at the reserved mark, reads at (\d+) and events at (\d+).*?\((\d+) read "
                         r"and (\d+) event numbers skipped\)", text, re.S):
        reads_at, events_at = int(m.group(1)), int(m.group(2))
        skipped["reads"].update(range(reads_at - int(m.group(3)), reads_at))
        skipped["events"].update(range(events_at - int(m.group(4)), events_at))
    return dropped, skipped


def fill(path):
    """Fills the spool's file system to the last byte."""
    try:
        with open(path, "wb") as f:
            while True:
                f.write(b"\0" * 65536)
                f.flush()
    except OSError:
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--rate", type=int, default=300, help="the emulator's reports a second")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", help="also write the progress and the summary here")
    args = ap.parse_args()

    if os.environ.get("PELTA_CHAOS_NS") != "1":
        env = dict(os.environ, PELTA_CHAOS_NS="1")
        try:
            return subprocess.call(["unshare", "-m", "--propagation", "private", sys.executable, *sys.argv], env=env)
        except OSError as e:
            print(f"chaos: cannot make a mount namespace ({e}); run as root", file=sys.stderr)
            return 2

    out = open(args.out, "a") if args.out else None

    def say(text):
        line = time.strftime("%H:%M:%S ") + text
        print(line, flush=True)
        if out:
            out.write(line + "\n")
            out.flush()

    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="pelta-chaos-")
    spool_fs = os.path.join(work, "fs")
    os.makedirs(spool_fs)
    if subprocess.call(["mount", "-t", "tmpfs", "-o", f"size={TMPFS_BYTES}", "tmpfs", spool_fs]) != 0:
        say("chaos: cannot mount a tmpfs for the spool; run as root")
        return 2
    spool = os.path.join(spool_fs, "spool")
    broker = Broker(work, extra="allow_anonymous true\nautosave_interval 2\n")
    broker.start()
    sim_port = free_port()
    sim = Sim("--iso-tags", "20", "--rate", str(args.rate), port=sim_port)
    rid = "chaos"
    conf = (f'[reader]\nid = "{rid}"\nlink = "tcp://127.0.0.1:{sim_port}"\nprobe_idle_ms = 1000\n'
            f'[broker]\nurl = "mqtt://127.0.0.1:{broker.port}"\n'
            f'[spool]\ndir = "{spool}"\n[backoff]\ninitial_ms = 100\nmax_ms = 2000\n[log]\nlevel = "debug"\n')
    gw = Gateway(work, conf)
    gw.start()
    sub = Subscriber(broker.port, rid)
    time.sleep(5)  # the subscriber's session saved by the broker before the first kill

    counts = {"broker_kills": 0, "gateway_kills": 0, "reader_kills": 0, "disk_full": 0, "command_floods": 0}
    start = time.monotonic()
    end = start + args.minutes * 60
    next_report = start + 60
    filler = os.path.join(spool_fs, "filler")

    def flood():
        lines = "\n".join('{"cmd":"info","id":%d}' % i for i in range(rng.randint(100, 2000))) + "\n"
        subprocess.run(["mosquitto_pub", "-V", "mqttv5", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1",
                        "-t", f"pelta/{rid}/cmd", "-l", "-D", "publish", "response-topic",
                        f"replies/chaos/{rid}/flood"], input=lines, text=True, stderr=subprocess.DEVNULL)

    def report(final=False):
        with sub.lock:
            reads, events, reused, dups = len(sub.reads), len(sub.events), len(sub.reused), sub.duplicates
        minutes = (time.monotonic() - start) / 60
        say(f"{'final' if final else 'progress'}: {minutes:.1f} min, reads delivered {reads}, events {events}, "
            f"reused {reused}, resent duplicates {dups}, faults {json.dumps(counts)}")

    try:
        while time.monotonic() < end:
            time.sleep(rng.uniform(3, 12))
            fault = rng.choice(["broker", "gateway", "reader", "disk", "flood", "outage"])
            if fault == "broker":
                broker.proc.kill()
                broker.proc.wait()
                broker.log.close()
                broker.proc = None
                time.sleep(rng.uniform(0.5, 8))
                broker.start()
                counts["broker_kills"] += 1
            elif fault == "gateway":
                gw.kill()
                time.sleep(rng.uniform(0, 3))
                gw.start()
                counts["gateway_kills"] += 1
            elif fault == "reader":
                sim.proc.kill()
                sim.proc.wait()
                sim.proc.stdout.close()
                time.sleep(rng.uniform(0.5, 5))
                sim = Sim("--iso-tags", "20", "--rate", str(args.rate), port=sim_port)
                counts["reader_kills"] += 1
            elif fault == "disk":
                fill(filler)
                time.sleep(rng.uniform(2, 10))
                os.unlink(filler)
                counts["disk_full"] += 1
            elif fault == "outage":
                # The broker away long enough for the spool to fill its disk, a gateway kill in it.
                broker.proc.kill()
                broker.proc.wait()
                broker.log.close()
                broker.proc = None
                fill(filler)
                time.sleep(rng.uniform(5, 20))
                if rng.random() < 0.5:
                    gw.kill()
                    gw.start()
                    counts["gateway_kills"] += 1
                time.sleep(rng.uniform(2, 10))
                os.unlink(filler)
                broker.start()
                counts["outages_with_disk_full"] = counts.get("outages_with_disk_full", 0) + 1
            else:
                flood()
                counts["command_floods"] += 1
            if gw.proc.poll() is not None:
                say(f"the gateway exited by itself with {gw.proc.returncode}; restarted")
                counts.setdefault("gateway_exits", 0)
                counts["gateway_exits"] += 1
                gw.start()
            if time.monotonic() >= next_report:
                report()
                next_report += 60
    finally:
        # Everything up, the reader stopped, and the spool drained, then the check.
        sim.stop()
        if broker.proc is None:
            broker.start()
        if os.path.exists(filler):
            os.unlink(filler)
        if gw.proc.poll() is not None:
            gw.start()
        # Drained once the subscriber has had nothing new for 15 s (at most 3 minutes).
        drained = time.monotonic() + 180
        last, quiet = -1, time.monotonic()
        while time.monotonic() < drained and time.monotonic() - quiet < 15:
            time.sleep(1)
            with sub.lock:
                now = len(sub.reads) + len(sub.events)
            if now != last:
                last, quiet = now, time.monotonic()
        gw.terminate()
        time.sleep(3)
        sub.stop()
        report(final=True)
        dropped, skipped = ranges_from_log(gw.log())
        summary = {"minutes": round((time.monotonic() - start) / 60, 1), "faults": counts}
        for kind, table in (("reads", sub.reads), ("events", sub.events)):
            top = max(table) if table else 0
            delivered = set(table)
            accounted = delivered | dropped[kind] | skipped[kind]
            missing = sorted(set(range(1, top + 1)) - accounted)
            summary[kind] = {"highest_seq": top, "delivered": len(delivered),
                             "dropped_counted": len(dropped[kind] - delivered),
                             "skipped_never_used": len(skipped[kind] - delivered),
                             "missing": len(missing), "missing_first": missing[:20]}
        summary["reused"] = len(sub.reused)
        summary["reused_first"] = [list(map(str, r)) for r in sub.reused[:5]]
        summary["resent_duplicates"] = sub.duplicates
        say("summary: " + json.dumps(summary))
        gw.stop()
        broker.stop()
        subprocess.call(["umount", spool_fs])
        if not os.environ.get("PELTA_GW_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            say(f"kept {work}")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    sys.exit(main())
