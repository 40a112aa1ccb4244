"""The gateway on a broker cluster: a real three-node NATS cluster (JetStream, MQTT listeners, streams
replicated three times) that speaks only MQTT 3.1.1, and Mosquitto spoken to with MQTT 3.1.1: a
finite inventory in order, the gateway's node killed mid-stream, the whole cluster down and back,
failover between two bridged Mosquittos, remote commands without MQTT 5 properties, and the
protocol choice of broker.protocol = "auto"."""

import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import unittest

from gwtest import Broker, Gateway, GatewayCase, Sim, Sub, config, contiguous, wait_until

NATS = os.environ.get("PELTA_NATS") or shutil.which("nats-server") or "/usr/sbin/nats-server"
FALLBACK = "refused MQTT 5"


def distinct_ports(n):
    """n free loopback ports, all different: each socket stays bound until all are taken."""
    socks = []
    try:
        for _ in range(n):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            socks.append(s)
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


class Node:
    """One broker as Sub sees it: a port on loopback."""

    def __init__(self, port):
        self.port = port


class NatsCluster:
    """Three nats-server processes joined by routes, each with JetStream and an MQTT listener; the
    MQTT streams are replicated to every node, so that a node's loss loses nothing acknowledged."""

    def __init__(self, workdir, size=3):
        self.dir = workdir
        ports = distinct_ports(4 * size)
        self.mqtt, routes, clients = ports[:size], ports[size:2 * size], ports[2 * size:3 * size]
        self.monitor = ports[3 * size:]
        self.confs = []
        for i in range(size):
            conf = os.path.join(workdir, f"nats{i}.conf")
            others = ", ".join(f"nats-route://127.0.0.1:{p}" for p in routes)
            with open(conf, "w") as f:
                f.write(f"server_name: n{i}\nlisten: 127.0.0.1:{clients[i]}\nhttp: 127.0.0.1:{self.monitor[i]}\n"
                        f'jetstream {{ store_dir: "{workdir}/js{i}", max_memory_store: 64MB, max_file_store: 512MB }}\n'
                        f"cluster {{ name: pelta, listen: 127.0.0.1:{routes[i]}, routes: [{others}] }}\n"
                        f"mqtt {{ listen: 127.0.0.1:{self.mqtt[i]}, stream_replicas: {size} }}\n")
            self.confs.append(conf)
        self.procs = [None] * size
        self.logs = [None] * size

    def node(self, i):
        return Node(self.mqtt[i])

    def url(self, i):
        return f"mqtt://127.0.0.1:{self.mqtt[i]}"

    def start(self, *nodes):
        for i in nodes or range(len(self.confs)):
            if self.procs[i] is not None:
                continue
            self.logs[i] = open(os.path.join(self.dir, f"nats{i}.log"), "ab")
            self.procs[i] = subprocess.Popen([NATS, "-c", self.confs[i]], stdout=self.logs[i],
                                             stderr=subprocess.STDOUT)
        for i in nodes or range(len(self.confs)):
            self.wait_ready(i)
        return self

    def wait_ready(self, i):
        # Ready once a QoS 1 message is taken: the listener is up and JetStream has a leader.
        def ready():
            r = subprocess.run(["mosquitto_pub", "-V", "mqttv311", "-h", "127.0.0.1", "-p", str(self.mqtt[i]),
                                "-q", "1", "-t", "test/ready", "-m", "x"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=20, check=False)
            return r.returncode == 0
        wait_until(ready, what=f"NATS node {i} to take MQTT")

    def streams(self, i):
        """The JetStream streams as node i's monitor sees them: name -> cluster info."""
        import urllib.request
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.monitor[i]}/jsz?streams=true", timeout=5) as r:
                data = json.load(r)
        except OSError:
            return {}
        return {s["name"]: s.get("cluster", {}) for a in data.get("account_details", [])
                for s in a.get("stream_detail", [])}

    def leaders(self):
        """{stream name: the index of the node that leads it}, from a running node's monitor."""
        for i, p in enumerate(self.procs):
            if p is not None and p.poll() is None:
                return {name: int(c["leader"][1:]) for name, c in self.streams(i).items() if c.get("leader")}
        return {}

    def healthy(self):
        """Every stream has a leader that sees all its replicas current."""
        leaders = self.leaders()
        if not leaders:
            return False
        for name, i in leaders.items():
            c = self.streams(i).get(name, {})
            replicas = c.get("replicas", [])
            if len(replicas) != len(self.procs) - 1 or not all(r.get("current") for r in replicas):
                return False
        return True

    def kill(self, i, sig=signal.SIGKILL):
        if self.procs[i] and self.procs[i].poll() is None:
            self.procs[i].send_signal(sig)
            self.procs[i].wait(timeout=30)
        self.procs[i] = None
        if self.logs[i]:
            self.logs[i].close()
            self.logs[i] = None

    def stop(self):
        for i in range(len(self.procs)):
            self.kill(i, signal.SIGTERM)


def cluster_config(sim, urls, spool, protocol=None, extra=""):
    text = config(sim.address, 1, spool, extra=extra)
    listed = ", ".join(f'"{u}"' for u in urls)
    text = text.replace('url = "mqtt://127.0.0.1:1"', f"urls = [{listed}]" +
                        (f'\nprotocol = "{protocol}"' if protocol else ""))
    return text


def read_seqs(sub):
    return [r["seq"] for r in sub.on("/reads")]


class ClusterCase(GatewayCase):
    def assert_every_read(self, sub, total, what, ordered=True):
        """Every read 1..total arrived, first arrivals in order; duplicates (QoS 1 resends after a
        switch) are allowed, counted and printed. Without `ordered` the order is counted, not
        checked: after a lost node a cluster may hand a subscriber the messages that the lost node
        had taken after newer ones (its consumer redelivers them)."""
        wait_until(lambda: self.status(sub).get("inventory") == "done", what=f"the inventory's end ({what})")
        self.assertEqual(self.status(sub).get("counters", {}).get("reads", 0), total, what)
        wait_until(lambda: len(set(read_seqs(sub))) >= total, what=f"{total} reads ({what})")
        seqs = read_seqs(sub)
        first = contiguous(seqs)
        if ordered:
            self.assertEqual(first, list(range(1, total + 1)))
        else:
            self.assertEqual(sorted(first), list(range(1, total + 1)))
        late = sum(1 for a, b in zip(first, first[1:]) if b < a)
        print(f"\n{what}: {total} reads, {len(seqs) - total} duplicates, {late} out of order", flush=True)

    def broker_status(self, sub):
        return self.status(sub).get("broker", {})


@unittest.skipUnless(os.path.exists(NATS), f"needs nats-server ({NATS}); scripts/setup.sh test installs it")
class NatsClusterTest(ClusterCase):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.cdir = tempfile.mkdtemp(prefix="pelta-nats-")
        cls.cluster = NatsCluster(cls.cdir)
        try:
            cls.cluster.start()
        except BaseException:
            cls.cluster.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.cdir, ignore_errors=True)

    def setUp(self):
        super().setUp()
        # Every test leaves the whole cluster up for the next.
        for i, p in enumerate(self.cluster.procs):
            if p is None or p.poll() is not None:
                self.cluster.start(i)

    def run_gateway(self, sim, rid, rounds):
        c = self.cluster
        # The subscriber on the last node, the gateway starting on the first.
        sub = self.keep(Sub(c.node(2), f"pelta/{rid}/#", session=f"sub-{rid}", version="mqttv311"))
        text = cluster_config(sim, [c.url(i) for i in range(3)], self.spool,
                              extra=f"[inventory]\nparameter = {rounds}\n").replace('id = "d1"', f'id = "{rid}"')
        return sub, self.keep(Gateway(self.dir, text).start())

    def test_finite_inventory_in_order_after_one_fallback_to_3_1_1(self):
        sim = self.keep(Sim("--iso-tags", "5", "--rate", "0", "--seed", "7"))
        sub, gw = self.run_gateway(sim, "n1", 400)
        self.assert_every_read(sub, 2000, "NATS, finite inventory")
        wait_until(lambda: self.broker_status(sub).get("protocol") == "3.1.1", what="the status on 3.1.1")
        b = self.broker_status(sub)
        self.assertEqual(b["url"], self.cluster.url(0))
        self.assertIn("refused MQTT 5", b["note"])
        self.assertEqual(gw.log().count(FALLBACK), 1, gw.log())

    def test_node_killed_mid_stream_then_the_next_node(self):
        sim = self.keep(Sim("--iso-tags", "5", "--rate", "400", "--seed", "8"))
        sub, gw = self.run_gateway(sim, "n2", 300)
        wait_until(lambda: len(read_seqs(sub)) >= 300, what="300 reads before the kill")
        killed = time.monotonic()
        before = len(read_seqs(sub))
        self.cluster.kill(0)
        wait_until(lambda: len(read_seqs(sub)) > before + 20, what="reads through another node")
        print(f"\nflow back {time.monotonic() - killed:.2f} s after the SIGKILL", flush=True)
        self.assert_every_read(sub, 1500, "NATS, gateway's node SIGKILLed", ordered=False)
        survivors = (self.cluster.url(1), self.cluster.url(2))
        wait_until(lambda: self.broker_status(sub).get("url") in survivors, what="the status naming another node")
        self.assertRegex(gw.log(), "trying mqtt://127.0.0.1:%d next" % self.cluster.mqtt[1])
        self.assertEqual(gw.log().count(FALLBACK), 1, gw.log())

    def test_whole_cluster_down_10s_then_back(self):
        sim = self.keep(Sim("--iso-tags", "5", "--rate", "400", "--seed", "9"))
        sub, gw = self.run_gateway(sim, "n3", 600)
        wait_until(lambda: len(read_seqs(sub)) >= 200, what="200 reads before the outage")
        self.cluster.stop()
        time.sleep(10)
        self.cluster.start()
        self.assert_every_read(sub, 3000, "NATS, whole cluster down 10 s", ordered=False)
        self.assertIn("events spooled to replay", gw.log())


class MosquittoV311Test(ClusterCase):
    def gateway(self, sim, urls, protocol="3.1.1", extra=""):
        return self.keep(Gateway(self.dir, cluster_config(sim, urls, self.spool, protocol, extra)))

    def test_finite_inventory_and_broker_outage(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "5", "--rate", "400", "--seed", "3"))
        sub = self.keep(Sub(broker, "pelta/#", session="s311", version="mqttv311"))
        gw = self.gateway(sim, [f"mqtt://127.0.0.1:{broker.port}"], extra="[inventory]\nparameter = 300\n").start()
        wait_until(lambda: len(read_seqs(sub)) >= 300, what="300 reads before the outage")
        broker.stop()
        time.sleep(1.5)
        broker.start()
        self.assert_every_read(sub, 1500, "Mosquitto 3.1.1, broker restarted")
        self.assertEqual(self.broker_status(sub)["protocol"], "3.1.1")
        self.assertNotIn(FALLBACK, gw.log())

    def test_failover_between_bridged_brokers(self):
        # a bridges everything the gateway publishes to b, where the subscriber is.
        for name in "ab":
            os.mkdir(os.path.join(self.dir, name))
        b = self.keep(Broker(os.path.join(self.dir, "b")).start())
        a = self.keep(Broker(os.path.join(self.dir, "a"), extra=(
            "allow_anonymous true\nconnection to-b\n"
            f"address 127.0.0.1:{b.port}\ntopic pelta/# out 1\ncleansession false\n"
            "bridge_protocol_version mqttv311\n")).start())
        sim = self.keep(Sim("--iso-tags", "5", "--rate", "400", "--seed", "4"))
        sub = self.keep(Sub(b, "pelta/#", session="sb", version="mqttv311"))
        gw = self.gateway(sim, [f"mqtt://127.0.0.1:{a.port}", f"mqtt://127.0.0.1:{b.port}"],
                          extra="[inventory]\nparameter = 300\n").start()
        wait_until(lambda: len(read_seqs(sub)) >= 300, what="300 reads over the bridge")
        a.proc.kill()
        a.proc.wait(timeout=30)
        self.assert_every_read(sub, 1500, "bridged Mosquittos, the gateway's broker SIGKILLed")
        wait_until(lambda: self.broker_status(sub).get("url") == f"mqtt://127.0.0.1:{b.port}",
                   what="the status naming the second broker")

    def test_commands_answered_without_mqtt5_properties(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "1", "--rate", "50"))
        sub = self.keep(Sub(broker, "replies/#", version="mqttv311"))
        mine = self.keep(Sub(broker, "pelta/d1/#", version="mqttv311"))
        gw = self.gateway(sim, [f"mqtt://127.0.0.1:{broker.port}"]).start()
        wait_until(lambda: self.status(mine).get("inventory") == "running", what="the inventory")

        def publish(body):
            subprocess.run(["mosquitto_pub", "-V", "mqttv311", "-p", str(broker.port), "-h", "127.0.0.1", "-q", "1",
                            "-t", "pelta/d1/cmd", "-m", json.dumps(body)], check=True)

        def answer(where, topic, rid):
            return wait_until(lambda: next((b for t, b, _ in where.all() if t == topic and b.get("id") == rid), None),
                              timeout=15, what=f"the answer {rid} on {topic}")

        publish({"cmd": "info", "id": "r1", "reply_to": "replies/op/d1/x"})
        a = answer(sub, "replies/op/d1/x", "r1")
        self.assertTrue(a["ok"], a)
        self.assertIn("PELTA-SIM", json.dumps(a))
        # Without reply_to: the gateway's own answer topic.
        publish({"cmd": "info", "id": 7})
        self.assertTrue(answer(mine, "pelta/d1/cmd/reply", 7)["ok"])
        # A reply_to outside replies/<operator>/d1/ is refused on the default topic, not used.
        publish({"cmd": "info", "id": "r3", "reply_to": "replies/op/other/x"})
        self.assertFalse(answer(mine, "pelta/d1/cmd/reply", "r3")["ok"])
        self.assertFalse([t for t, b, _ in sub.all() if t.startswith("replies/op/other")])

        # The persistent session keeps the requests that arrive while the gateway is away, and
        # hands them over at its return: the stale one is answered expired and never carried out.
        self.assertEqual(gw.terminate(), 0)
        soon = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=1)
        later = soon + datetime.timedelta(seconds=60)
        stamp = lambda t: t.strftime("%Y-%m-%dT%H:%M:%S.%fZ")  # noqa: E731
        publish({"cmd": "stop", "id": "stale", "expires": stamp(soon)})
        publish({"cmd": "info", "id": "fresh", "expires": stamp(later)})
        time.sleep(1.5)
        gw.start()
        stale = answer(mine, "pelta/d1/cmd/reply", "stale")
        self.assertFalse(stale["ok"])
        self.assertTrue(stale.get("expired"), stale)
        self.assertTrue(answer(mine, "pelta/d1/cmd/reply", "fresh")["ok"])
        seen = len(mine.on("/reads"))
        wait_until(lambda: len(mine.on("/reads")) > seen + 5, what="reads after the stale stop")
        self.assertEqual(self.status(mine).get("inventory"), "running")


class SilentBroker:
    """An MQTT listener that accepts the connection with `connack` and never acknowledges: it counts
    the QoS 1 PUBLISH packets of each topic that reach it."""

    def __init__(self, connack):
        self.connack, self.counts, self.lock = connack, {}, threading.Lock()
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:  # the gateway probes the port with a connection of its own first
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._take, args=(conn,), daemon=True).start()

    def _take(self, conn):
        f = conn.makefile("rb")
        first = True
        while True:
            head = f.read(1)
            if not head:
                return
            length, shift = 0, 0
            while True:
                b = (f.read(1) or b"\0")[0]
                length |= (b & 0x7F) << shift
                shift += 7
                if not b & 0x80:
                    break
            body = f.read(length)
            if first:  # CONNECT
                conn.sendall(self.connack)
                first = False
            elif head[0] >> 4 == 3 and (head[0] >> 1) & 3 == 1:
                topic = body[2:2 + int.from_bytes(body[:2], "big")].decode()
                with self.lock:
                    self.counts[topic] = self.counts.get(topic, 0) + 1

    def total(self):
        with self.lock:
            return sum(self.counts.values())

    def stop(self):
        self.sock.close()


class InFlightWindowTest(GatewayCase):
    def test_the_whole_window_goes_out_before_the_first_puback(self):
        # A broker that acknowledges slowly (a cluster storing each message on its peers) must see
        # broker.inflight messages in flight (reads, events and status together), or fewer when an
        # MQTT 5 broker's receive maximum says so.
        cases = [("3.1.1", b"\x20\x02\x00\x00", 100),
                 ("5", b"\x20\x06\x00\x00\x03\x21\x00\x1e", 30)]  # receive maximum 30
        for protocol, connack, window in cases:
            with self.subTest(protocol=protocol):
                broker = self.keep(SilentBroker(connack))
                sim = self.keep(Sim("--iso-tags", "20", "--rate", "0"))
                text = config(sim.address, broker.port, os.path.join(self.dir, f"spool-{protocol}"))
                text = text.replace("[broker]\n", f'[broker]\nprotocol = "{protocol}"\ninflight = 100\n')
                gw = self.keep(Gateway(self.dir, text, name=f"gw-{protocol}").start())
                wait_until(lambda: broker.total() >= window, timeout=15, what=f"{window} messages in flight")
                time.sleep(1)
                self.assertEqual(broker.total(), window, (broker.counts, gw.log()))


class AutoProtocolTest(GatewayCase):
    def test_auto_stays_on_5_against_mosquitto(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "1", "--rate", "50"))
        sub = self.keep(Sub(broker, "pelta/d1/status"))
        gw = self.keep(Gateway(self.dir, config(sim.address, broker.port, self.spool)).start())
        wait_until(lambda: self.status(sub).get("broker", {}).get("protocol"), what="the status")
        self.assertEqual(self.status(sub)["broker"], {"url": f"mqtt://127.0.0.1:{broker.port}", "protocol": "5"})
        self.assertNotIn(FALLBACK, gw.log())


if __name__ == "__main__":
    unittest.main()
