#!/usr/bin/env python3
"""Gateway benchmarks (not tests): a real Mosquitto on loopback, emulators as readers.

  gw_bench.py single [--seconds S] [--line-rate]   one gateway against a flooding emulator (or one
                                                   paced at the serial line rate): reads published a
                                                   second, latency report -> subscriber, CPU
  gw_bench.py fleet [--count N] [--seconds S]      N gateways, each with its own emulator, into one
                                                   broker: aggregate reads a second, CPU per read,
                                                   the broker's CPU
  gw_bench.py broker [--seconds S]                 the broker's own ceiling: messages like the
                                                   gateway's, from a publisher that costs next to
                                                   nothing, into the same broker and subscriber

Needs PELTA_GATEWAY, PELTA_SIM and GW_BENCH_SUB (set by the bench-gateway target) or the programs
on PATH."""

import argparse
import json
import os
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "gateway", "tests"))
from gwtest import Broker, Sim, config  # noqa: E402

# The gateway as a command: its path, after any emulator that runs it ("qemu-aarch64-static -L / ...").
GATEWAY = shlex.split(os.environ.get("PELTA_GATEWAY", "pelta-gateway"))
SUB = os.environ.get("GW_BENCH_SUB", "gw_bench_sub")
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def thread_cpu(pid):
    """CPU seconds of the main (broker) thread and of the other (reader) thread of a gateway."""
    main = other = 0.0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        t = (int(fields[11]) + int(fields[12])) / TICK
        if int(tid) == pid:
            main += t
        else:
            other += t
    return main, other


def run(count, seconds, sim_args, workdir, inflight=None, reads_per_message=1, gateway=None):
    broker = Broker(workdir).start()
    sims, gws = [], []
    try:
        sub = subprocess.Popen([SUB, str(broker.port), str(seconds + 4)], stdout=subprocess.PIPE, text=True)
        assert sub.stdout.readline().strip() == "ready"
        for i in range(count):
            sim = Sim(*sim_args)
            sims.append(sim)
            path = os.path.join(workdir, f"gw{i}.toml")
            text = config(sim.address, broker.port, os.path.join(workdir, f"spool{i}"), rid=f"r{i}",
                          extra='[log]\nlevel = "warn"\n')
            if inflight:
                text = text.replace("[broker]\n", f"[broker]\ninflight = {inflight}\n")
            if reads_per_message > 1:
                text += f"[topics]\nreads_per_message = {reads_per_message}\n"
            with open(path, "w") as f:
                f.write(text)
            gws.append(subprocess.Popen([*(gateway or GATEWAY), "--config", path], stderr=subprocess.DEVNULL))
        time.sleep(2)  # connected and streaming
        g0 = sum(cpu_seconds(g.pid) for g in gws)
        t0s = [thread_cpu(g.pid) for g in gws]
        b0 = cpu_seconds(broker.proc.pid)
        t0 = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        g1 = sum(cpu_seconds(g.pid) for g in gws)
        t1s = [thread_cpu(g.pid) for g in gws]
        b1 = cpu_seconds(broker.proc.pid)
        result = json.loads(sub.stdout.readline())
        sub.wait()
        reads_per_s = result["rate"]
        result.update({
            "gateways": count,
            "gateway_cpu_core_fraction_each": round((g1 - g0) / elapsed / count, 4),
            "gateway_cpu_us_per_read": round((g1 - g0) / max(reads_per_s * elapsed, 1) * 1e6, 2),
            "broker_cpu_core_fraction": round((b1 - b0) / elapsed, 4),
            # Of a gateway's CPU: the reader thread (the library's calls) and the broker thread.
            "reader_thread_core_fraction_each": round(sum(b[1] - a[1] for a, b in zip(t0s, t1s)) / elapsed / count, 4),
            "broker_thread_core_fraction_each": round(sum(b[0] - a[0] for a, b in zip(t0s, t1s)) / elapsed / count, 4),
        })
        return result
    finally:
        stop_fleet(gws, sims)
        broker.stop()


def stop_fleet(gws, sims):
    """SIGTERM to every gateway at once, then the wait for each, then the emulators."""
    for g in gws:
        g.terminate()
    for g in gws:
        g.wait(timeout=30)
    for s in sims:
        s.stop()


def mqtt_packet(kind, body):
    """An MQTT control packet: the type byte, the remaining length (variable-length), the body."""
    n, length = len(body), b""
    while True:
        digit, n = n % 128, n // 128
        length += bytes([digit | (0x80 if n else 0)])
        if not n:
            return bytes([kind]) + length + body


def mqtt_str(b):
    return struct.pack(">H", len(b)) + b


def broker_ceiling(seconds, workdir, window=1000):
    """What one Mosquitto takes when the publisher's own cost is next to nothing: ready-made MQTT v5
    QoS 1 PUBLISH packets of a gateway's size, half a window written in one call whenever half has
    been acknowledged, PUBACKs read in bulk. Not a client: a measurement of the broker alone."""
    broker = Broker(workdir).start()
    try:
        sub = subprocess.Popen([SUB, str(broker.port), str(seconds + 3)], stdout=subprocess.PIPE, text=True)
        assert sub.stdout.readline().strip() == "ready"
        c = socket.create_connection(("127.0.0.1", broker.port))
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connect = mqtt_str(b"MQTT") + bytes([5, 2]) + struct.pack(">H", 60) + b"\x00" + mqtt_str(b"ceiling")
        c.sendall(mqtt_packet(0x10, connect))
        assert c.recv(64)[:1] == b"\x20", "no CONNACK"
        topic = mqtt_str(b"pelta/ceiling/reads")

        def publish(mid):
            stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime())
            payload = ('{"air":"iso","block":"fea801000001","first":12288,"reader":"ceiling","second":41594,'
                       f'"seq":{mid},"time":"{stamp}.000000Z","uii":"e2801160600002054cc2aa01"}}').encode()
            return mqtt_packet(0x32, topic + struct.pack(">H", mid) + b"\x00" + payload)
        packets = [publish(m) for m in range(1, 65536)]
        b0 = cpu_seconds(broker.proc.pid)
        t0 = time.monotonic()
        sent = acked = 0
        pending = b""
        while time.monotonic() - t0 < seconds:
            if sent - acked <= window // 2:
                n = window - (sent - acked)
                c.sendall(b"".join(packets[(sent + i) % 65535] for i in range(n)))
                sent += n
            pending += c.recv(1 << 20)
            acked += len(pending) // 4  # a PUBACK of reason 0 without properties: 4 bytes
            pending = pending[len(pending) // 4 * 4:]
        elapsed = time.monotonic() - t0
        b1 = cpu_seconds(broker.proc.pid)
        c.close()
        result = json.loads(sub.stdout.readline())
        sub.wait()
        return {"acked_per_s": round(acked / elapsed), "subscriber_rate": result["rate"], "window": window,
                "broker_cpu_core_fraction": round((b1 - b0) / elapsed, 4)}
    finally:
        broker.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["single", "fleet", "broker"])
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--count", type=int, default=50)
    ap.add_argument("--line-rate", action="store_true", help="pace the emulator at 115200 baud 8N2")
    ap.add_argument("--tags", type=int, default=20)
    ap.add_argument("--epc", action="store_true", help="the emulator's tags carry SGTIN-96 EPCs")
    ap.add_argument("--inflight", type=int, help="the gateways' broker.inflight (default: theirs)")
    ap.add_argument("--reads-per-message", type=int, default=1,
                    help="the gateways' topics.reads_per_message (default 1: one message a read)")
    args = ap.parse_args()
    sim_args = ["--iso-tags", str(args.tags), "--rate", "0"] + (["--line-rate"] if args.line_rate else [])
    if args.epc:
        # The tags carry SGTIN-96 EPCs (urn:epc:id:sgtin:0614141.812345.N), which the gateway decodes.
        base = int("3074257BF7194E4000000000", 16)
        for n in range(args.tags):
            sim_args += ["--iso-uii", f"{base | (1000 + n):024X}"]
    workdir = tempfile.mkdtemp(prefix="pelta-gw-bench-", dir=os.environ.get("GW_BENCH_DIR"))
    try:
        if args.mode == "broker":
            print(json.dumps(broker_ceiling(args.seconds, workdir, args.inflight or 1000)))
            return
        count = 1 if args.mode == "single" else args.count
        print(json.dumps(run(count, args.seconds, sim_args, workdir, args.inflight, args.reads_per_message)))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
