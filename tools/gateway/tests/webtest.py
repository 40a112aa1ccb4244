"""Fixtures of the HTTP tests: a gateway with its HTTP side on a port it picks, and a small HTTP client
over the standard library that keeps the session cookie and the CSRF token."""

import http.client
import json
import re
import socket
import ssl
import time

from gwtest import CLI, Broker, Gateway, GatewayCase, Sim, config, wait_until


def http_config(sim, broker, spool, listen="127.0.0.1:0", extra="", rid="d1"):
    return config(sim, broker, spool, rid=rid,
                  extra=f'[http]\nlisten = "{listen}"\n' + extra)


def http_port(gw, starts=1):
    """The port that the gateway logs once it listens, at its `starts`-th start (the log grows)."""
    def port():
        m = re.findall(r"http: listening on https?://\S+?:(\d+)(?:\s|$)", gw.log())
        return int(m[starts - 1]) if len(m) >= starts else None
    return wait_until(port, timeout=30, what="the HTTP listener")


class Client:
    """One HTTP/1.1 connection a request, like a browser's fetch; `token` sends Authorization."""

    def __init__(self, port, token=None, tls_ca=None, host="127.0.0.1"):
        self.port = port
        self.host = host
        self.token = token
        self.cookie = ""
        self.csrf = ""
        self.tls = None
        if tls_ca:
            self.tls = ssl.create_default_context(cafile=tls_ca)
            self.tls.check_hostname = False

    def conn(self, timeout=60):
        if self.tls:
            return http.client.HTTPSConnection(self.host, self.port, timeout=timeout, context=self.tls)
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, ctype="application/json", raw=False):
        h = {}
        if self.token:
            h["Authorization"] = f"Bearer {self.token}"
        if self.cookie:
            h["Cookie"] = self.cookie
        if self.csrf and method != "GET":
            h["X-CSRF-Token"] = self.csrf
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
        if body is not None:
            if ctype:  # None: a body sent with no Content-Type
                h["Content-Type"] = ctype
        elif method in ("POST", "PUT", "DELETE"):
            body = b""
        h.update(headers or {})
        c = self.conn()
        try:
            c.request(method, path, body=body, headers=h)
            r = c.getresponse()
            data = r.read()
        finally:
            c.close()
        cookie = r.getheader("Set-Cookie")
        if cookie:
            self.cookie = cookie.split(";", 1)[0]
        if raw:
            return r.status, r, data
        text = data.decode("utf-8", "replace")
        try:
            value = json.loads(text) if text else None
        except ValueError:
            value = text
        return r.status, r, value

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, body=None, **kw):
        return self.request("POST", path, body, **kw)

    def put(self, path, body=None, **kw):
        return self.request("PUT", path, body, **kw)

    def session(self):
        status, _, s = self.get("/api/session")
        if status == 200:
            self.csrf = s["csrf"]
        return status, s


class Sse:
    """A raw Server-Sent Events reader over one socket: yields (id, event, data) tuples."""

    def __init__(self, port, path="/api/reads", headers=None, token=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        h = {"Host": f"127.0.0.1:{port}", "Accept": "text/event-stream"}
        if token:
            h["Authorization"] = f"Bearer {token}"
        h.update(headers or {})
        req = f"GET {path} HTTP/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in h.items()) + "\r\n"
        self.sock.sendall(req.encode())
        self.file = self.sock.makefile("rb")
        status = self.file.readline().decode()
        self.status = int(status.split()[1])
        while self.file.readline() not in (b"\r\n", b""):
            pass
        self.buf = b""

    def _chunk(self):
        size = self.file.readline().strip()
        n = int(size, 16)
        data = self.file.read(n)
        self.file.readline()
        return data

    def events(self, until=None, timeout=30):
        """Yields events until `until(event)` is true or the time is up."""
        end = time.monotonic() + timeout
        ev = {}
        while time.monotonic() < end:
            if b"\n" not in self.buf:
                self.buf += self._chunk()
                continue
            line, self.buf = self.buf.split(b"\n", 1)
            line = line.decode()
            if line == "":
                if "data" in ev:
                    e = (ev.get("id"), ev.get("event", "message"), json.loads(ev["data"]))
                    yield e
                    if until and until(e):
                        return
                ev = {}
            elif line.startswith(":"):
                continue
            else:
                k, _, v = line.partition(":")
                ev[k] = v[1:] if v.startswith(" ") else v

    def close(self):
        try:
            self.file.close()
            self.sock.close()
        except OSError:
            pass


def read_back_setting(case, name):
    """The setting as the console reads it from the emulator, with the gateway stopped meanwhile
    (the emulator serves one client); the gateway is started again and `case.port` follows it."""
    import subprocess
    case.gw.terminate()
    out = subprocess.run([*CLI, "--tcp", case.sim.address, "--json", "config", "get", name],
                         capture_output=True, text=True, timeout=60)
    starts = case.gw.log().count("http: listening on")
    case.gw.start()
    type(case).port = http_port(case.gw, starts=starts + 1)
    case.assertEqual(out.returncode, 0, out.stderr)
    return out.stdout


class HttpCase(GatewayCase):
    """One broker, emulator and gateway with its HTTP side for the whole class."""

    sim_args = ("--iso-tags", "5", "--rate", "100")
    http_extra = ""
    listen = "127.0.0.1:0"

    @classmethod
    def setUpClass(cls):
        cls.case = GatewayCase("run")
        cls.case.setUp()
        c = cls.case
        cls.dir = c.dir
        try:
            cls.broker = c.keep(Broker(c.dir).start())
            cls.sim = c.keep(Sim(*cls.sim_args))
            cls.gw = c.keep(Gateway(c.dir, http_config(cls.sim.address, cls.broker.port, c.spool, cls.listen,
                                                       cls.http_extra)).start())
            cls.port = http_port(cls.gw)
        except Exception:
            c.tearDown()  # no process outlives a class that could not start
            raise

    @classmethod
    def tearDownClass(cls):
        cls.case.tearDown()

    def setUp(self):
        pass

    def tearDown(self):
        pass

    def client(self, **kw):
        c = Client(self.port, **kw)
        c.session()
        return c
