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


INFLIGHT = []  # broker.inflight when given, else the gateway's default


def gateway_config(sim, urls, spool, rid, extra=""):
    text = config(sim.address, 1, spool, rid=rid, extra='[log]\nlevel = "warn"\n' + extra)
    listed = ", ".join(f'"{u}"' for u in urls)
    window = "".join(f"\ninflight = {n}" for n in INFLIGHT)
    return text.replace('url = "mqtt://127.0.0.1:1"', f"urls = [{listed}]{window}")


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


class Fresh:
    """A fresh broker for one measurement, so that no run inherits another's sessions and stored
    messages: a three-node NATS cluster or one Mosquitto."""

    def __init__(self, workdir, kind, name):
        self.dir = os.path.join(workdir, f"{kind}-{name}")
        os.mkdir(self.dir)
        self.kind = kind
        if kind == "nats":
            self.broker = NatsCluster(self.dir).start()
            self.pids = [p.pid for p in self.broker.procs]
            # A fresh cluster creates the MQTT streams on first use, and their first leaders may take
            # seconds: the run starts once every node takes a persistent session and a QoS 1 message,
            # as a cluster that has been up for a while does.
            for i, port in enumerate(self.broker.mqtt):
                wait_until(lambda: subprocess.run(
                    ["mosquitto_pub", "-V", "mqttv311", "-h", "127.0.0.1", "-p", str(port), "-c", "-i", f"warm-{i}",
                     "-q", "1", "-t", "warm/up", "-m", "x"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    timeout=20, check=False).returncode == 0, timeout=60, what=f"node {i} to take a session")
        else:
            self.broker = Broker(self.dir).start()
            self.pids = [self.broker.proc.pid]

    def urls(self):
        if self.kind == "nats":
            return [self.broker.url(i) for i in range(3)]
        return [f"mqtt://127.0.0.1:{self.broker.port}"]

    def sub_port(self):
        # Under NATS the subscriber is on node 1, another node than a single gateway's.
        return self.broker.mqtt[1] if self.kind == "nats" else self.broker.port

    def protocol(self):
        return "3.1.1" if self.kind == "nats" else "5"

    def label(self):
        return "nats-cluster-3" if self.kind == "nats" else "mosquitto"

    def stop(self):
        self.broker.stop()


KINDS = ["mosquitto", "nats"]


def runs(baseline):
    """Each broker with each build, the baseline first for one broker and second for the other, so
    that neither build always has the quieter moment."""
    builds = gateways(baseline)
    return [(kind, tag, gw) for k, kind in enumerate(KINDS)
            for tag, gw in (builds if k % 2 == 0 else builds[::-1])]


def each_run(workdir, baseline, name, measure):
    """measure(broker, tag, gateway) for every run on a fresh broker; the results, each printed."""
    out = []
    for kind, tag, gateway in runs(baseline):
        b = Fresh(workdir, kind, f"{name}-{tag}")
        try:
            r = measure(b, tag, gateway)
        finally:
            b.stop()
        out.append(dict(r, broker=b.label(), gateway=tag))
        print(json.dumps(out[-1]), flush=True)
    return out


def compare(workdir, seconds, line_rate, baseline=None):
    out = []
    for rpm in (1, 10):
        out += each_run(workdir, baseline, str(rpm), lambda b, tag, gateway: one(
            workdir, b.urls()[:1], b.sub_port(), b.protocol(), b.pids, seconds, rpm, line_rate, gateway, tag))
    return out


class Arrivals:
    """mosquitto_sub on each node (QoS 0), recording the arrival time of every read at any of them
    and the gateway's last status; a subscriber whose node goes down is started again."""

    def __init__(self, ports):
        self.times, self.status, self.lock, self.stopping = [], {}, threading.Lock(), False
        self.procs = [None] * len(ports)
        for i, port in enumerate(ports):
            threading.Thread(target=self._pump, args=(i, port), daemon=True).start()

    def _pump(self, i, port):
        while not self.stopping:
            proc = self.procs[i] = subprocess.Popen(
                ["mosquitto_sub", "-V", "mqttv311", "-h", "127.0.0.1", "-p", str(port), "-t", "pelta/+/reads",
                 "-t", "pelta/+/status", "-F", "%t %p"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            for line in proc.stdout:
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
            proc.wait()
            time.sleep(0.2)

    def count(self):
        with self.lock:
            return len(self.times)

    def gap_after(self, t):
        """The longest silence between reads that spans or follows `t`, up to now."""
        with self.lock:
            ts = sorted(self.times)
        before = [x for x in ts if x <= t]
        after = [x for x in ts if x > t]
        if not before or not after:
            return None
        seq = [before[-1]] + after
        return max(b - a for a, b in zip(seq, seq[1:]))

    def stop(self):
        self.stopping = True
        for p in self.procs:
            if p and p.poll() is None:
                p.terminate()
                p.wait(timeout=30)


def percentile(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * q))]


def failover(workdir, kills, backoff_ms):
    """One gateway at the line rate, its URLs all three nodes; a subscriber on every node. The kills
    alternate between the gateway's node and the node that leads the stream of MQTT messages
    (which may be the same node): losing the leader stops every node's flow until the cluster has
    elected another, whichever node the gateway is on."""
    os.mkdir(os.path.join(workdir, "nats"))
    cluster = NatsCluster(os.path.join(workdir, "nats")).start()
    sim = Sim("--iso-tags", "20", "--rate", "0", "--line-rate")
    arrivals = Arrivals(cluster.mqtt)
    path = os.path.join(workdir, "gw.toml")
    with open(path, "w") as f:
        text = gateway_config(sim, [cluster.url(i) for i in range(3)], os.path.join(workdir, "spool"), "b0")
        f.write(text.replace("initial_ms = 100", f"initial_ms = {backoff_ms}").replace(
            "max_ms = 1000", f"max_ms = {max(backoff_ms * 4, 1000)}"))
    gw = subprocess.Popen([GATEWAY, "--config", path], stderr=subprocess.DEVNULL)
    urls = [cluster.url(i) for i in range(3)]
    out = []
    try:
        for k in range(kills):
            wait_until(lambda: arrivals.status.get("broker", {}).get("url") in urls
                       and arrivals.status.get("state") == "online", what="the gateway's node")
            time.sleep(1)
            n = arrivals.count()
            wait_until(lambda: arrivals.count() > n + 100, what="the flow before the kill")
            gw_node = urls.index(arrivals.status["broker"]["url"])
            leaders = cluster.leaders()
            leader = leaders.get("$MQTT_msgs", -1)
            node = gw_node if k % 2 == 0 else leader if leader >= 0 else gw_node
            t = time.monotonic()
            cluster.kill(node)
            n = arrivals.count()
            wait_until(lambda: arrivals.count() > n + 100, timeout=60, what="the flow back")
            time.sleep(1)
            out.append({"kill": k + 1, "node": node, "gateway_node": node == gw_node,
                        "stream_leader": [name for name, i in sorted(leaders.items()) if i == node],
                        "stop_s": round(arrivals.gap_after(t), 3)})
            print(json.dumps(out[-1]), flush=True)
            cluster.start(node)
            # One failure at a time: the next kill waits until every stream has all its replicas
            # current again, as a cluster that runs long between failures has.
            wait_until(cluster.healthy, timeout=120, what="every stream's replicas current")
            arrivals.status = {}
    finally:
        gw.terminate()
        gw.wait(timeout=30)
        arrivals.stop()
        sim.stop()
        cluster.stop()

    def summary(rows):
        s = sorted(r["stop_s"] for r in rows)
        return {"kills": len(s), "stop_p50_s": percentile(s, 0.5), "stop_p99_s": percentile(s, 0.99),
                "stop_max_s": s[-1]} if s else {"kills": 0}
    led = [r for r in out if "$MQTT_msgs" in r["stream_leader"]]
    return {"backoff_initial_ms": backoff_ms, "all": summary(out),
            "gateway_node_not_leader": summary([r for r in out if r["gateway_node"] and r not in led]),
            "stream_leader_not_gateway_node": summary([r for r in led if not r["gateway_node"]]),
            "gateway_node_and_leader": summary([r for r in led if r["gateway_node"]])}


class Published:
    """The gateways' own count of reads the broker acknowledged, from their status messages (one a
    second): the reads that CPU per read divides by, whatever a QoS 0 subscriber misses."""

    def __init__(self, port):
        self.proc = subprocess.Popen(["mosquitto_sub", "-V", "mqttv311", "-h", "127.0.0.1", "-p", str(port),
                                      "-t", "pelta/+/status", "-F", "%t %p"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.counts, self.lock = {}, threading.Lock()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            topic, _, payload = line.partition(" ")
            try:
                n = json.loads(payload)["counters"]["published"]
            except (ValueError, KeyError, TypeError):
                continue
            with self.lock:
                self.counts[topic] = n

    def total(self):
        with self.lock:
            return sum(self.counts.values())

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


def fleet_run(workdir, name, urls, sub_port, protocol, broker_pids, count, seconds, gateway):
    """`count` gateways at the line rate, gateway i on urls[i % len(urls)], one subscriber (QoS 0)."""
    sims, gws = [], []
    published = Published(sub_port)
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
                                       f"r{i}", "[status]\ninterval_ms = 1000\n"))
            with open(os.path.join(workdir, f"gw-{name}-{i}.log"), "wb") as log:
                gws.append(subprocess.Popen([gateway, "--config", path], stderr=log))
        time.sleep(4)
        g0, b0, t0 = sum(cpu_seconds(g.pid) for g in gws), [cpu_seconds(p) for p in broker_pids], time.monotonic()
        p0 = published.total()
        time.sleep(seconds)
        elapsed = time.monotonic() - t0
        g1, b1 = sum(cpu_seconds(g.pid) for g in gws), [cpu_seconds(p) for p in broker_pids]
        p1 = published.total()
        result = json.loads(sub.stdout.readline())
        result.update({
            "gateways": count,
            "published_rate": round((p1 - p0) / elapsed),
            "gateway_cpu_core_fraction_each": round((g1 - g0) / elapsed / count, 4),
            "gateway_cpu_us_per_read": round((g1 - g0) / max(p1 - p0, 1) * 1e6, 2),
            "broker_cpu_core_fraction": [round((b - a) / elapsed, 4) for a, b in zip(b0, b1)],
        })
        return result
    finally:
        stop_fleet(gws, sims)
        sub.wait()
        published.stop()
        lost = 0
        for i in range(len(gws)):
            with open(os.path.join(workdir, f"gw-{name}-{i}.log"), errors="replace") as f:
                lost += f.read().count("broker connection lost")
        print(json.dumps({"run": name, "broker_connections_lost": lost}), flush=True)


def fleet(workdir, count, seconds, baseline=None):
    """The fleet into a three-node cluster (spread over the nodes, the subscriber on node 1) and into
    one Mosquitto, each build in turn on a fresh broker: the gateways' CPU per read and the brokers'."""
    return each_run(workdir, baseline, "fleet", lambda b, tag, gateway: fleet_run(
        workdir, f"{b.kind}-{tag}", b.urls(), b.sub_port(), b.protocol(), b.pids, count, seconds, gateway))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mode", choices=["compare", "failover", "fleet"])
    ap.add_argument("--seconds", type=float, default=8)
    ap.add_argument("--kills", type=int, default=20)
    ap.add_argument("--count", type=int, default=50)
    ap.add_argument("--backoff-ms", type=int, default=500,
                    help="failover: the gateway's backoff.initial_ms (its default 500)")
    ap.add_argument("--line-rate", action="store_true", help="compare: the emulator at 115200 baud 8N2")
    ap.add_argument("--baseline", metavar="GATEWAY",
                    help="compare, fleet: an earlier pelta-gateway build, measured before this one in the same run")
    ap.add_argument("--brokers", default="mosquitto,nats", help="compare, fleet: which of mosquitto,nats")
    ap.add_argument("--inflight", type=int, help="broker.inflight for every gateway (default: the gateway's own)")
    args = ap.parse_args()
    INFLIGHT[:] = [args.inflight] if args.inflight else []
    KINDS[:] = args.brokers.split(",")
    workdir = tempfile.mkdtemp(prefix="pelta-gw-cluster-bench-", dir=os.environ.get("GW_BENCH_DIR"))
    try:
        if args.mode == "compare":
            compare(workdir, args.seconds, args.line_rate, args.baseline)
        elif args.mode == "failover":
            print(json.dumps(failover(workdir, args.kills, args.backoff_ms)))
        else:
            fleet(workdir, args.count, args.seconds, args.baseline)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
