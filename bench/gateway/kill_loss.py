#!/usr/bin/env python3
"""What a gateway killed with SIGKILL loses: the reports that wait in the TCP link behind the
back-pressure (the gateway's receive queue and the emulator's send queue, read with `ss` at the
moment of the kill) and those in its memory queue, none of which has a seq yet. Measured side by
side for reader.receive_buffer_bytes 16384 (the default) and 0 (the system's), in a flood and at the
serial line rate. Prints one JSON line a case.

  PELTA_GATEWAY=... PELTA_SIM=... python3 bench/gateway/kill_loss.py
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "gateway", "tests"))
from gwtest import Broker, Gateway, Sim, wait_until  # noqa: E402

REPORT_BYTES = 29  # one ISO report with a 12-byte UII: frame header, 11 bytes of fields, the UII, check


def queues(port):
    """(gateway receive queue, emulator send queue) in bytes for the link on `port`."""
    out = subprocess.run(["ss", "-tnH", "state", "established"], capture_output=True, text=True).stdout
    recv = send = 0
    for line in out.splitlines():
        f = line.split()
        if len(f) < 4:
            continue
        rq, sq, local, peer = int(f[0]), int(f[1]), f[2], f[3]
        if peer.endswith(f":{port}"):
            recv += rq
        if local.endswith(f":{port}"):
            send += sq
    return recv, send


def case(flood, rcvbuf):
    work = tempfile.mkdtemp(prefix="pelta-kill-loss-")
    broker = Broker(work).start()
    sim = Sim("--iso-tags", "20", "--rate", "0", *([] if flood else ["--line-rate"]))
    conf = (f'[reader]\nid = "k1"\nlink = "tcp://{sim.address}"\nreceive_buffer_bytes = {rcvbuf}\n'
            f'[broker]\nurl = "mqtt://127.0.0.1:{broker.port}"\n[spool]\ndir = "{work}/spool"\n')
    gw = Gateway(work, conf).start()
    try:
        time.sleep(6)
        samples = []
        for _ in range(5):
            samples.append(queues(sim.port))
            time.sleep(0.2)
        recv, send = max(samples, key=lambda s: s[0] + s[1])
        gw.kill()
        return {"case": "flood" if flood else "line rate", "receive_buffer_bytes": rcvbuf,
                "gateway_receive_queue_bytes": recv, "emulator_send_queue_bytes": send,
                "reports_in_the_link": (recv + send) // REPORT_BYTES,
                "plus_at_most_in_memory": 4096}
    finally:
        gw.stop()
        sim.stop()
        broker.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    for flood in (True, False):
        for rcvbuf in (16384, 0):
            print(json.dumps(case(flood, rcvbuf)), flush=True)


if __name__ == "__main__":
    main()
