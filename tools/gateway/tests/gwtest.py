"""Fixtures of the gateway tests: a real Mosquitto broker on a free loopback port, the emulator as
the reader, the gateway itself and mosquitto_sub as the subscriber. Every process and file of a
test lives in the test's own temporary directory."""

import getpass
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

# Each program as a command: its path, after the emulator that runs it in a cross build
# ("qemu-aarch64-static -L / .../pelta-gateway").
GATEWAY = shlex.split(os.environ.get("PELTA_GATEWAY", "pelta-gateway"))
SIM = shlex.split(os.environ.get("PELTA_SIM", "pelta-sim"))
# The console, which some tests use to read a setting back: empty when it is not built.
CLI = shlex.split(os.environ.get("PELTA_CLI", ""))
MOSQUITTO = os.environ.get("PELTA_MOSQUITTO", "/usr/sbin/mosquitto")

# Real-time bounds: generous, since several suites share a loaded machine.
WAIT = 60.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def preload(shim, **env):
    """The environment that preloads `shim` into the gateway. A sanitizer build wants its runtime
    first in the library list; the shim goes before it, so that check is turned off."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": shim, "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0", **env}


def wait_until(pred, timeout=WAIT, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class Broker:
    """A Mosquitto broker with a configuration written by the test; persistent, so that the
    subscribers' sessions survive a restart."""

    def __init__(self, workdir, port=None, extra=""):
        self.dir = workdir
        self.port = port or free_port()
        self.conf = os.path.join(workdir, "mosquitto.conf")
        with open(self.conf, "w") as f:
            # Run as the caller (as root, Mosquitto would switch to its own user and could not
            # write the persistence file here).
            f.write(f"listener {self.port} 127.0.0.1\n"
                    f"user {getpass.getuser()}\n"
                    "persistence true\n"
                    f"persistence_location {workdir}/\n"
                    "max_queued_messages 0\n"
                    "max_inflight_messages 0\n")
            f.write(extra if extra else "allow_anonymous true\n")
        self.proc = None
        self.log = None

    def start(self):
        self.log = open(os.path.join(self.dir, "mosquitto.log"), "ab")  # closed by stop()
        self.proc = subprocess.Popen([MOSQUITTO, "-c", self.conf], stdout=self.log, stderr=subprocess.STDOUT)

        def up():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        wait_until(up, what="the broker to listen")
        return self

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)
        self.proc = None
        if self.log:
            self.log.close()
            self.log = None


class Sim:
    """The emulator on loopback TCP; `port` reuses a port so that the reader comes back where it was."""

    def __init__(self, *args, port=0, pty=None):
        link = ["--pty", "--link", pty] if pty else ["--tcp", str(port)]
        self.proc = subprocess.Popen([*SIM, *link, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != ("pty" if pty else "tcp"):
            raise AssertionError(f"emulator did not start: {line}")
        self.address = line[1]
        if not pty:
            self.port = int(self.address.rsplit(":", 1)[1])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)
        self.proc.stdout.close()


class Gateway:
    def __init__(self, workdir, config="", args=(), name="gw", env=None):
        self.env = dict(os.environ, **(env or {}))
        self.dir = workdir
        self.conf = os.path.join(workdir, f"{name}.toml")
        with open(self.conf, "w") as f:
            f.write(config)
        self.logpath = os.path.join(workdir, f"{name}.log")
        self.args = ["--config", self.conf, *args]
        self.proc = None

    def start(self):
        if self.proc:
            self.stop()
        self.logfile = open(self.logpath, "ab")
        self.proc = subprocess.Popen([*GATEWAY, *self.args], stdout=subprocess.DEVNULL, stderr=self.logfile,
                                     env=self.env)
        return self

    def log(self):
        with open(self.logpath, errors="replace") as f:
            return f.read()

    def terminate(self, timeout=30):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=timeout)

    def kill(self):
        self.proc.kill()
        self.proc.wait(timeout=30)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.kill()
        if self.proc:
            self.logfile.close()


class Sub:
    """mosquitto_sub with MQTT v5 and QoS 1, recording every message as (topic, payload, properties).
    With `session`, a persistent session that outlives a broker restart. `version` "mqttv311" for
    a broker that speaks only MQTT 3.1.1."""

    def __init__(self, broker, topic, session=None, user=None, version="mqttv5"):
        self.broker = broker
        self.version = version
        self.probe = f"test/probe/{id(self)}"
        cmd = ["mosquitto_sub", "-V", version, "-p", str(broker.port), "-h", "127.0.0.1", "-t", topic,
               "-t", self.probe, "-q", "1", "-F", "%j"]
        if session:
            cmd += ["-c", "-i", session] + (["-x", "3600"] if version == "mqttv5" else [])
        if user:
            cmd += ["-u", user[0], "-P", user[1]]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.messages = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._pump, daemon=True)
        self.thread.start()
        self.user = user
        self.wait_ready()

    def wait_ready(self):
        """Returns once the subscription is in place: a probe message has come back."""
        def back():
            cmd = ["mosquitto_pub", "-V", self.version, "-p", str(self.broker.port), "-h", "127.0.0.1",
                   "-t", self.probe, "-m", "probe"]
            if self.user:
                cmd += ["-u", self.user[0], "-P", self.user[1]]
            subprocess.run(cmd, check=False, stderr=subprocess.DEVNULL)
            time.sleep(0.1)
            with self.lock:
                return any(t == self.probe for t, _, _ in self.messages)
        wait_until(back, what="the subscription")

    def _pump(self):
        for line in self.proc.stdout:
            try:
                m = json.loads(line)
            except ValueError:
                continue
            payload = m.get("payload")
            try:
                payload = json.loads(payload) if isinstance(payload, str) else payload
            except ValueError:
                pass
            with self.lock:
                self.messages.append((m["topic"], payload, m.get("properties", {})))

    def on(self, suffix):
        with self.lock:
            return [p for t, p, _ in self.messages if t.endswith(suffix)]

    def all(self):
        with self.lock:
            return list(self.messages)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.thread.join(timeout=30)
        self.proc.stdout.close()


def config(reader, broker, spool, rid="d1", extra=""):
    """A gateway configuration of the essentials; `extra` adds sections."""
    return (f'[reader]\nid = "{rid}"\nlink = "tcp://{reader}"\ncollect_ms = 100\n'
            f'[broker]\nurl = "mqtt://127.0.0.1:{broker}"\n'
            f'[spool]\ndir = "{spool}"\n'
            f'[backoff]\ninitial_ms = 100\nmax_ms = 1000\n' + extra)


def contiguous(seqs):
    """The seqs in first-arrival order, duplicates (QoS 1 resends) dropped."""
    seen, out = set(), []
    for s in seqs:
        if s not in seen:
            seen.add(s)
            out.append(s)
    return out


class GatewayCase(unittest.TestCase):
    """A test case with a temporary directory and a list of processes stopped at its end."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pelta-gw-")
        self.spool = os.path.join(self.dir, "spool")
        self.procs = []

    def tearDown(self):
        for p in reversed(self.procs):
            try:
                p.stop()
            except Exception:
                pass
        if os.environ.get("PELTA_GW_KEEP"):
            print("kept", self.dir)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)

    def keep(self, p):
        self.procs.append(p)
        return p

    def status(self, sub):
        s = sub.on("/status")
        return s[-1] if s else {}
