#!/usr/bin/env python3
"""Two measurements of the gateway's bounds, each side by side with its baseline in one run:

  commands  reads a second at the serial line rate with no commands, then under a flood of `info`
            requests (--flood a second, each with an answer topic): the share of collection kept,
            and how many requests were admitted and how many answered busy.
  rss       the gateway's resident memory before and after 200 requests of 1 MB each (refused
            at the 64 KiB request limit), and after 20,000 small ones (bounded by the queue).

  PELTA_GATEWAY=... PELTA_SIM=... python3 bench/gateway/hardening.py commands|rss
Not a test: it prints one JSON line per measurement.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "gateway", "tests"))
from gwtest import Broker, Gateway, Sim, wait_until  # noqa: E402


class Counter:
    """mosquitto_sub counting reads and answers."""

    def __init__(self, port, topics):
        self.proc = subprocess.Popen(["mosquitto_sub", "-V", "mqttv5", "-h", "127.0.0.1", "-p", str(port), "-q", "0",
                                      *sum((["-t", t] for t in topics), []), "-v"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.reads = 0
        self.busy = 0
        self.ok = 0
        threading.Thread(target=self.pump, daemon=True).start()

    def pump(self):
        for line in self.proc.stdout:
            topic, _, payload = line.partition(" ")
            if topic.endswith("/reads"):
                self.reads += 1
            elif topic.startswith("replies/"):
                if '"busy":true' in payload:
                    self.busy += 1
                elif '"ok":true' in payload:
                    self.ok += 1

    def stop(self):
        self.proc.terminate()


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def publish_lines(port, lines, reply):
    subprocess.run(["mosquitto_pub", "-V", "mqttv5", "-h", "127.0.0.1", "-p", str(port), "-q", "0", "-t",
                    "pelta/b1/cmd", "-l", "-D", "publish", "response-topic", reply],
                   input="".join(l + "\n" for l in lines), text=True, stderr=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["commands", "rss"])
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--flood", type=int, default=200, help="info requests a second during the flood")
    ap.add_argument("--share", type=float, help="commands.share (default the gateway's)")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="pelta-hardening-")
    broker = Broker(work).start()
    sim = Sim("--iso-tags", "20", "--rate", "0", "--line-rate")
    conf = (f'[reader]\nid = "b1"\nlink = "tcp://{sim.address}"\n[broker]\nurl = "mqtt://127.0.0.1:{broker.port}"\n'
            f'[spool]\ndir = "{work}/spool"\n' + (f"[commands]\nshare = {args.share}\n" if args.share else ""))
    gw = Gateway(work, conf).start()
    counter = Counter(broker.port, ["pelta/b1/reads", "replies/#"])
    try:
        wait_until(lambda: counter.reads > 100, what="reads")
        time.sleep(2)
        if args.what == "commands":
            r0 = counter.reads
            time.sleep(args.seconds)
            base = (counter.reads - r0) / args.seconds
            r0 = counter.reads
            end = time.monotonic() + args.seconds
            sent = 0
            while time.monotonic() < end:
                publish_lines(broker.port, ['{"cmd":"info"}'] * (args.flood // 10), "replies/bench/b1/x")
                sent += args.flood // 10
                time.sleep(0.1)
            flooded = (counter.reads - r0) / args.seconds
            time.sleep(2)
            print(json.dumps({"measure": "commands", "reads_per_s_without": round(base, 1),
                              "reads_per_s_with_flood": round(flooded, 1),
                              "share_kept": round(flooded / base, 3) if base else None,
                              "requests_sent": sent, "admitted_ok": counter.ok, "answered_busy": counter.busy}))
        else:
            before = rss_kb(gw.proc.pid)
            big = os.path.join(work, "big")
            with open(big, "w") as f:
                f.write('{"cmd":"info","pad":"' + "x" * (1 << 20) + '"}')
            for _ in range(200):
                subprocess.run(["mosquitto_pub", "-V", "mqttv5", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1",
                                "-t", "pelta/b1/cmd", "-f", big, "-D", "publish", "response-topic",
                                "replies/bench/b1/big"], stderr=subprocess.DEVNULL)
            time.sleep(2)
            after_big = rss_kb(gw.proc.pid)
            publish_lines(broker.port, ['{"cmd":"info"}'] * 20000, "replies/bench/b1/small")
            time.sleep(5)
            after_small = rss_kb(gw.proc.pid)
            print(json.dumps({"measure": "rss", "rss_mb_start": round(before / 1024, 1),
                              "rss_mb_after_200_requests_of_1MB": round(after_big / 1024, 1),
                              "rss_mb_after_20000_small_requests": round(after_small / 1024, 1),
                              "answered_busy": counter.busy, "admitted_ok": counter.ok}))
    finally:
        counter.stop()
        gw.stop()
        sim.stop()
        broker.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
