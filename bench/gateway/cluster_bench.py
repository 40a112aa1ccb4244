#!/usr/bin/env python3
"""Gateway benchmarks on a broker cluster (not tests): a real three-node NATS cluster (JetStream, MQTT
listeners, streams replicated three times) on loopback, beside one Mosquitto in the same run.

  cluster_bench.py compare [--seconds S] [--line-rate]
                                           one gateway against a flooding emulator (or one at the
                                           serial line rate), 1 and then 10
                                           reads a message, into the NATS cluster (subscriber on
                                           another node) and into one Mosquitto: reads/s, p50/p99
                                           latency, the gateway's CPU per read
  cluster_bench.py failover [--kills N]    one gateway at the serial line rate into the cluster, its
                                           node SIGKILLed N times (and started again): the stop of
                                           the flow at a subscriber on a third node, per kill
  cluster_bench.py fleet [--count N]       N gateways at the line rate spread over the three nodes:
                                           aggregate reads/s and each node's CPU

Needs PELTA_GATEWAY, PELTA_SIM and GW_BENCH_SUB (set by the bench-gateway-cluster target), and
nats-server."""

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
sys.path.insert(0, HERE)
from gwtest import Broker, Sim, config, wait_until  # noqa: E402
from test_cluster import NatsCluster  # noqa: E402
from gw_bench import cpu_seconds, stop_fleet  # noqa: E402

GATEWAY = os.environ.get("PELTA_GATEWAY", "pelta-gateway")
SUB = os.environ.get("GW_BENCH_SUB", "gw_bench_sub")


def gateway_config(sim, urls, spool, rid, extra=""):
    text = config(sim.address, 1, spool, rid=rid, extra='[log]\nlevel = "warn"\n' + extra)
    listed = ", ".join(f'"{u}"' for u in urls)
    return text.replace('url = "mqtt://127.0.0.1:1"', f"urls = [{listed}]")


def one(workdir, urls, sub_port, protocol, broker_pids, seconds, reads_per_message, line_rate=False, gateway=GATEWAY,
        tag="this"):
    sim = Sim("--iso-tags", "20", "--rate", "0", *(["--line-rate"] if line_rate else []))
    sub = subprocess.Popen([SUB, str(sub_port), str(seconds + 4), "pelta/+/reads", "0", protocol],
                           stdout=subprocess.PIPE, text=True)
    assert sub.stdout.readline().strip() == "ready"
    name = f"{tag}-{protocol}-{reads_per_message}"
    path = os.path.join(workdir, f"gw-{name}.toml")
    extra = f"[topics]\nreads_per_message = {reads_per_message}\n" if reads_per_message > 1 else ""
    with open(path, "w") as f:
        f.write(gateway_config(sim, urls, os.path.join(workdir, f"spool-{name}"), "b0", extra))
    gw = subprocess.Popen([gateway, "--config", path], stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        g0, b0, t0 = cpu_seconds(gw.pid), [cpu_seconds(p) for p in broker_pids], time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        g1, b1 = cpu_seconds(gw.pid), [cpu_seconds(p) for p in broker_pids]
        result = json.loads(sub.stdout.readline())
        sub.wait()
        result.update({
            "reads_per_message": reads_per_message,
            "gateway_cpu_core_fraction": round((g1 - g0) / elapsed, 4),
            "gateway_cpu_us_per_read": round((g1 - g0) / max(result["rate"] * elapsed, 1) * 1e6, 2),
            "broker_cpu_core_fraction_each": [round((b - a) / elapsed, 4) for a, b in zip(b0, b1)],
        })
        return result
    finally:
        gw.terminate()
        gw.wait(timeout=30)
        sim.stop()


def gateways(baseline):
    """The gateway measured, and before it the baseline build when one is given: (tag, program)."""
    return ([("baseline", baseline)] if baseline else []) + [("this", GATEWAY)]


def compare(workdir, seconds, line_rate, baseline=None):
    out = []
    os.mkdir(os.path.join(workdir, "nats"))
    cluster = NatsCluster(os.path.join(workdir, "nats")).start()
    mdir = os.path.join(workdir, "mosquitto")
    os.mkdir(mdir)
    broker = Broker(mdir).start()
    try:
        for rpm in (1, 10):
            for tag, gateway in gateways(baseline):
                r = one(workdir, [f"mqtt://127.0.0.1:{broker.port}"], broker.port, "5", [broker.proc.pid], seconds,
                        rpm, line_rate, gateway, tag)
                out.append(dict(r, broker="mosquitto", gateway=tag))
                print(json.dumps(out[-1]), flush=True)
                # The gateway on node 0, the subscriber on node 1.
                r = one(workdir, [cluster.url(0)], cluster.mqtt[1], "3.1.1", [p.pid for p in cluster.procs], seconds,
                        rpm, line_rate, gateway, tag)
                out.append(dict(r, broker="nats-cluster-3", gateway=tag))
                print(json.dumps(out[-1]), flush=True)
    finally:
        broker.stop()
        cluster.stop()
    return out


class Arrivals:
    """mosquitto_sub on one node, recording the arrival time of every read and the last status."""

    def __init__(self, port):
        self.proc = subprocess.Popen(["mosquitto_sub", "-V", "mqttv311", "-h", "127.0.0.1", "-p", str(port),
                                      "-t", "pelta/+/reads", "-t", "pelta/+/status", "-F", "%t %p"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.times, self.status, self.lock = [], {}, threading.Lock()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            now = time.monotonic()
            topic, _, payload = line.partition(" ")
            if topic.endswith("/reads"):
                with self.lock:
                    self.times.append(now)
            elif topic.endswith("/status"):
                try:
                    self.status = json.loads(payload)
                except ValueError:
                    pass

    def gap_after(self, t):
        """The longest silence between reads that spans or follows `t`, up to now."""
        with self.lock:
            ts = self.times[:]
        before = [x for x in ts if x <= t]
        after = [x for x in ts if x > t]
        if not before or not after:
            return None
        seq = [before[-1]] + after
        return max(b - a for a, b in zip(seq, seq[1:]))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def failover(workdir, kills):
    os.mkdir(os.path.join(workdir, "nats"))
    cluster = NatsCluster(os.path.join(workdir, "nats")).start()
    sim = Sim("--iso-tags", "20", "--rate", "0", "--line-rate")
    arrivals = Arrivals(cluster.mqtt[2])
    path = os.path.join(workdir, "gw.toml")
    with open(path, "w") as f:
        # The gateway moves between nodes 0 and 1; the subscriber stays on node 2.
        f.write(gateway_config(sim, [cluster.url(0), cluster.url(1)], os.path.join(workdir, "spool"), "b0"))
    gw = subprocess.Popen([GATEWAY, "--config", path], stderr=subprocess.DEVNULL)
    stops = []
    try:
        for k in range(kills):
            wait_until(lambda: arrivals.status.get("broker", {}).get("url") in (cluster.url(0), cluster.url(1))
                       and arrivals.status.get("state") == "online", what="the gateway's node")
            time.sleep(1)
            node = 0 if arrivals.status["broker"]["url"] == cluster.url(0) else 1
            t = time.monotonic()
            cluster.kill(node)
            n = len(arrivals.times)
            wait_until(lambda: len(arrivals.times) > n + 100, what="the flow back")
            time.sleep(1)
            stops.append(round(arrivals.gap_after(t), 3))
            print(json.dumps({"kill": k + 1, "node": node, "stop_s": stops[-1]}), flush=True)
            cluster.start(node)
            arrivals.status = {}
    finally:
        gw.terminate()
        gw.wait(timeout=30)
        arrivals.stop()
        sim.stop()
        cluster.stop()
    s = sorted(stops)
    return {"kills": len(s), "stop_p50_s": s[len(s) // 2], "stop_p99_s": s[min(len(s) - 1, int(len(s) * 0.99))],
            "stop_max_s": s[-1]}


def fleet_run(workdir, name, urls, sub_port, protocol, broker_pids, count, seconds, gateway):
    """`count` gateways at the line rate, gateway i on urls[i % len(urls)], one subscriber (QoS 0)."""
    sims, gws = [], []
    sub = subprocess.Popen([SUB, str(sub_port), str(seconds + 6), "pelta/+/reads", "0", protocol],
                           stdout=subprocess.PIPE, text=True)
    assert sub.stdout.readline().strip() == "ready"
    try:
        for i in range(count):
            sim = Sim("--iso-tags", "20", "--rate", "0", "--line-rate")
            sims.append(sim)
            path = os.path.join(workdir, f"gw-{name}-{i}.toml")
            with open(path, "w") as f:
                f.write(gateway_config(sim, [urls[i % len(urls)]], os.path.join(workdir, f"spool-{name}-{i}"),
                                       f"r{i}"))
            gws.append(subprocess.Popen([gateway, "--config", path], stderr=subprocess.DEVNULL))
        time.sleep(4)
        g0, b0, t0 = sum(cpu_seconds(g.pid) for g in gws), [cpu_seconds(p) for p in broker_pids], time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        g1, b1 = sum(cpu_seconds(g.pid) for g in gws), [cpu_seconds(p) for p in broker_pids]
        result = json.loads(sub.stdout.readline())
        result.update({
            "gateways": count,
            "gateway_cpu_core_fraction_each": round((g1 - g0) / elapsed / count, 4),
            "gateway_cpu_us_per_read": round((g1 - g0) / max(result["rate"] * elapsed, 1) * 1e6, 2),
            "broker_cpu_core_fraction": [round((b - a) / elapsed, 4) for a, b in zip(b0, b1)],
        })
        return result
    finally:
        stop_fleet(gws, sims)
        sub.wait()


def fleet(workdir, count, seconds, baseline=None):
    """The fleet into the three-node cluster (spread over the nodes, the subscriber on node 0) and
    into one Mosquitto, each build in turn: the gateways' CPU per read and the brokers' CPU."""
    os.mkdir(os.path.join(workdir, "nats"))
    cluster = NatsCluster(os.path.join(workdir, "nats")).start()
    mdir = os.path.join(workdir, "mosquitto")
    os.mkdir(mdir)
    broker = Broker(mdir).start()
    out = []
    try:
        for tag, gateway in gateways(baseline):
            r = fleet_run(workdir, f"m-{tag}", [f"mqtt://127.0.0.1:{broker.port}"], broker.port, "5",
                          [broker.proc.pid], count, seconds, gateway)
            out.append(dict(r, broker="mosquitto", gateway=tag))
            print(json.dumps(out[-1]), flush=True)
            r = fleet_run(workdir, f"n-{tag}", [cluster.url(i) for i in range(3)], cluster.mqtt[0], "3.1.1",
                          [p.pid for p in cluster.procs], count, seconds, gateway)
            out.append(dict(r, broker="nats-cluster-3", gateway=tag))
            print(json.dumps(out[-1]), flush=True)
    finally:
        broker.stop()
        cluster.stop()
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["compare", "failover", "fleet"])
    ap.add_argument("--seconds", type=float, default=8)
    ap.add_argument("--kills", type=int, default=20)
    ap.add_argument("--count", type=int, default=50)
    ap.add_argument("--line-rate", action="store_true", help="compare: the emulator at 115200 baud 8N2")
    ap.add_argument("--baseline", metavar="GATEWAY",
                    help="compare, fleet: an earlier pelta-gateway build, measured before this one in the same run")
    args = ap.parse_args()
    workdir = tempfile.mkdtemp(prefix="pelta-gw-cluster-bench-", dir=os.environ.get("GW_BENCH_DIR"))
    try:
        if args.mode == "compare":
            compare(workdir, args.seconds, args.line_rate, args.baseline)
        elif args.mode == "failover":
            print(json.dumps(failover(workdir, args.kills)))
        else:
            fleet(workdir, args.count, args.seconds, args.baseline)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
