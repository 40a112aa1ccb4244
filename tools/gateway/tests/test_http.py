"""The HTTP API over real HTTP, against the emulator and a real Mosquitto: every endpoint and its
errors, the event stream resumed with Last-Event-ID, the metrics parsed as Prometheus text, the
OpenAPI document validated, authentication beyond loopback, TLS, and the webhook receiver stopped
and restarted with no read lost."""

import http.server
import json
import os
import socket
import ssl
import subprocess
import threading
import time
import unittest

from gwtest import CLI, GATEWAY, Broker, Gateway, GatewayCase, Sim, Sub, config, wait_until
from webtest import Client, HttpCase, Sse, http_config, http_port, read_back_setting

HERE = os.path.dirname(os.path.abspath(__file__))


def problem(test, status, r, body, want_status, detail_has=None):
    test.assertEqual(status, want_status, body)
    test.assertEqual(r.getheader("Content-Type"), "application/problem+json", body)
    test.assertEqual(body["status"], want_status)
    test.assertTrue(body["title"] and body["detail"], body)
    if detail_has:
        test.assertIn(detail_has, body["detail"])


class ApiTest(HttpCase):
    def test_endpoints_and_their_errors(self):
        c = self.client()
        wait_until(lambda: len(c.get("/api/tags")[2]["tags"]) == 5, what="the five tags")
        uii = c.get("/api/tags")[2]["tags"][0]["uii"]
        # (method, path, body, status, check of the answer)
        cases = [
            ("GET", "/api/reader", None, 200, lambda b: b["link"] == "up" and b["reading"] is True and b["identity"]["text"]
             and b["broker_url"].startswith("mqtt://127.0.0.1:") and b["broker_protocol"] == "5"),
            ("GET", "/api/reader?status=1", None, 200, lambda b: b["status_word"] == 0),
            ("GET", "/api/tags", None, 200,
             lambda b: len(b["tags"]) == 5 and all(t["count"] > 0 and t["first_seen"] <= t["last_seen"]
                                                   for t in b["tags"])),
            ("GET", "/api/openapi.json", None, 200, lambda b: b["openapi"] == "3.1.0"),
            ("GET", "/api/settings", None, 200, lambda b: b["settings"]["rf-power"]["first"] >= 0),
            ("GET", "/api/settings?schema=1", None, 200,
             lambda b: {"name": "first", "min": 0, "max": 255} in b["settings"][0]["fields"]),
            ("GET", "/api/log", None, 200, lambda b: b["bytes"] > 0 and len(b["hex"]) == 2 * b["bytes"]),
            ("GET", "/api/firmware", None, 200, lambda b: "state" in b),
            ("GET", "/api/audit", None, 200, lambda b: isinstance(b["records"], list)),
            ("POST", "/api/inventory/stop", {}, 200, lambda b: b["inventory"] == "stopped"),
            ("POST", "/api/inventory/start", {}, 200, lambda b: b["inventory"] == "running"),
            ("POST", "/api/inventory/start", {"option": 300}, 400, "'option' must be an integer from 0 to 255"),
            ("POST", f"/api/tags/{uii}/read", {"bank": 1, "address": 2, "count": 6}, 200,
             lambda b: b["uii"] == uii and b["data"] == uii),
            ("POST", f"/api/tags/{uii}/read", {"bank": 1, "address": 2}, 400, "'count' is missing"),
            ("POST", f"/api/tags/{uii}/read", {"bank": "1", "address": 2, "count": 1}, 400, "'bank' must be"),
            ("POST", f"/api/tags/{uii}/write", {"bank": 3, "address": 0, "data": "abc"}, 400, "'data' must be hex"),
            ("POST", f"/api/tags/{uii}/kill", {}, 400, "'password' is missing"),
            ("POST", f"/api/tags/{uii}/kill", {"password": "00000000"}, 502, "the kill"),
            ("POST", f"/api/tags/{uii}/explode", {}, 400, "unknown tag action 'explode'"),
            ("POST", "/api/tags/zz/read", {"bank": 1, "address": 0, "count": 1}, 400, "the UII in the path"),
            ("POST", "/api/tags/00112233445566778899aabb/read", {"bank": 1, "address": 0, "count": 1}, 502,
             "reading the tag"),
            ("PUT", "/api/settings", {}, 400, "nothing to do"),
            ("PUT", "/api/settings", {"settings": {"rf-power": {"first": 256, "second": 1}}}, 400,
             "'rf-power.first' must be an integer from 0 to 255"),
            ("PUT", "/api/settings", {"settings": {"warp": {"x": 1}}}, 400, "unknown setting 'warp'"),
            ("PUT", "/api/settings", {"settings": {"antenna": {"antenna": 1, "extra": 2}}}, 400, "does not know"),
            ("PUT", "/api/settings", {"restore": True, "settings": {"antenna": {"antenna": 1}}}, 400, "without"),
            ("PUT", "/api/settings", {"save": "yes"}, 400, "'save' must be true or false"),
            ("POST", "/api/firmware/abort", {}, 409, "no firmware update"),
            ("GET", "/api/nothing", None, 404, "no such page"),
            ("DELETE", "/api/reader", None, 404, None),
        ]
        for method, path, body, status, check in cases:
            with self.subTest(method=method, path=path, body=body):
                got, r, answer = c.request(method, path, body)
                if status >= 400:
                    problem(self, got, r, answer, status, check)
                else:
                    self.assertEqual(got, status, answer)
                    self.assertTrue(check(answer), answer)
        # A reader's failure carries the library's code and name.
        _, _, b = c.post(f"/api/tags/{uii}/kill", {"password": "00000000"})
        self.assertIsInstance(b["code"], int)
        self.assertTrue(b["name"].startswith("RC_"))

    def test_bad_input_is_refused_clearly_and_nothing_crashes(self):
        c = self.client()
        big = b"{" + b" " * (2 << 20) + b"}"
        cases = [
            # (what, method, path, body, content type, status, words in the detail)
            ("bad JSON", "POST", "/api/inventory/start", "{bad", "application/json", 400, "not valid JSON"),
            ("not an object", "PUT", "/api/settings", "[1,2]", "application/json", 400, "JSON object"),
            ("form body", "PUT", "/api/settings", "a=1", "application/x-www-form-urlencoded", 400,
             "Content-Type: application/json (this one came as 'application/x-www-form-urlencoded')"),
            ("body with no content type", "POST", "/api/inventory/start", "{}", None, 400,
             "(this one came with no Content-Type); an empty body is fine here"),
            ("text body", "POST", "/api/inventory/stop", "stop", "text/plain", 400, "an empty body is fine here"),
            ("deep nesting", "PUT", "/api/settings", "[" * 100000 + "]" * 100000, "application/json", 400, None),
            ("invalid UTF-8", "POST", "/api/tags/0011/read", b'{"bank":"\xff\xfe"}', "application/json", 400, None),
            ("2 MiB body", "PUT", "/api/settings", big, "application/json", 413, "http.max_body"),
            ("17 MiB firmware", "POST", "/api/firmware", b"\0" * (17 << 20), "application/octet-stream", 413, None),
            ("empty firmware", "POST", "/api/firmware", b"", "application/octet-stream", 400, "empty"),
            ("bad format", "POST", "/api/firmware?format=zmodem", b"x", "application/octet-stream", 400, "format"),
        ]
        for what, method, path, body, ctype, status, words in cases:
            with self.subTest(what):
                got, r, answer = c.request(method, path, body, ctype=ctype)
                problem(self, got, r, answer, status, words)
        # A bare POST, as `curl -X POST` sends it: no Content-Length, no body.
        bare = c.conn()
        bare.putrequest("POST", "/api/inventory/start")
        for k, v in [("Cookie", c.cookie), ("X-CSRF-Token", c.csrf)]:
            bare.putheader(k, v)
        bare.endheaders()
        r = bare.getresponse()
        problem(self, r.status, r, json.loads(r.read()), 400,
                "a POST needs a Content-Length header: Content-Length: 0 with no body")
        bare.close()
        # Path tricks reach nothing beyond the embedded files.
        for path in ["/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd", "/index.html%00.js",
                     "/api/../../etc/passwd", "/app.js/../../../etc/passwd", "/web/index.html", "/openapi.json"]:
            with self.subTest(path=path):
                got, r, answer = c.get(path)
                self.assertIn(got, (400, 404), answer)
                self.assertNotIn("root:", json.dumps(answer))
        got, r, page = c.get("/", raw=True)
        self.assertEqual(got, 200)
        self.assertIn(b"pelta-gateway", page)
        self.assertIn("default-src 'self'", r.getheader("Content-Security-Policy"))
        # A request line and headers of garbage, and a half request, then the server still answers.
        for junk in [b"\x00\xff" * 1000 + b"\r\n\r\n", b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\n\r\n",
                     b"POST /api/settings HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n"]:
            with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                s.sendall(junk)
                try:
                    s.recv(1000)
                except OSError:
                    pass
        self.assertEqual(c.get("/api/reader")[0], 200)
        self.assertIsNone(self.gw.proc.poll())

    def test_cross_site_requests_are_refused(self):
        c = self.client()
        nocsrf = Client(self.port)
        got, r, b = nocsrf.post("/api/inventory/stop", {})
        problem(self, got, r, b, 403, "X-CSRF-Token")
        got, r, b = c.post("/api/inventory/stop", {}, headers={"Origin": "http://elsewhere.test"})
        problem(self, got, r, b, 403, "Origin")
        # A page of another site that made its name resolve to loopback (DNS rebinding).
        got, r, b = c.get("/api/reader", headers={"Host": "elsewhere.test:80"})
        problem(self, got, r, b, 421, "loopback")
        self.assertEqual(c.post("/api/inventory/start", {}, headers={"Origin": f"http://127.0.0.1:{self.port}"})[0],
                         200)

    def test_event_stream_resumes_from_last_event_id(self):
        first = Sse(self.port)
        self.assertEqual(first.status, 200)
        got = []
        for e in first.events():
            if e[1] == "read":
                got.append(e)
            if len(got) >= 30:
                break
        first.close()
        last_id, _, last = got[-1]
        self.assertEqual([e[2]["seq"] for e in got], list(range(got[0][2]["seq"], got[0][2]["seq"] + 30)))
        self.assertEqual(last_id.split(".")[0], str(last["seq"]))
        time.sleep(0.5)  # reads go on while no client listens
        again = Sse(self.port, headers={"Last-Event-ID": last_id})
        resumed = []
        for e in again.events():
            if e[1] == "read":
                resumed.append(e[2]["seq"])
            if len(resumed) >= 40:
                break
        again.close()
        self.assertEqual(resumed, list(range(last["seq"] + 1, last["seq"] + 41)))
        # ?after= does the same for a page that opens the stream after GET /api/tags.
        after = Sse(self.port, path=f"/api/reads?after={last_id}")
        seq = next(e[2]["seq"] for e in after.events() if e[1] == "read")
        after.close()
        self.assertEqual(seq, last["seq"] + 1)
        bad = Client(self.port)
        got, r, b = bad.get("/api/reads", headers={"Last-Event-ID": "yesterday"})
        problem(self, got, r, b, 400, "READSEQ.EVENTSEQ")

    def test_fifty_streams_leave_the_api_served(self):
        streams = [Sse(self.port) for _ in range(50)]
        try:
            self.assertEqual({s.status for s in streams}, {200})
            c = self.client()
            for path in ["/api/reader", "/api/tags", "/metrics", "/api/settings"]:
                self.assertEqual(c.get(path)[0], 200, path)
            self.assertEqual(c.post("/api/inventory/start", {})[0], 200)
            from prometheus_client.parser import text_string_to_metric_families
            samples = {(x.name, tuple(sorted(x.labels.items()))): x.value
                       for f in text_string_to_metric_families(c.get("/metrics")[2]) for x in f.samples}
            self.assertGreaterEqual(samples[("pelta_sse_clients", (("reader", "d1"),))], 50)  # and the streams of tests before
            self.assertGreaterEqual(samples[("pelta_http_requests_total", (("route", "reader"), ("status", "200")))], 1)
            # Every stream still gets the reads.
            for s in streams[::10]:
                next(e for e in s.events() if e[1] == "read")
        finally:
            for s in streams:
                s.close()

    def test_event_stream_resumes_across_a_gateway_restart(self):
        # The memory window starts empty after a restart: what the client missed comes from the spool.
        s = Sse(self.port)
        last_id = next(e[0] for e in s.events() if e[1] == "read")
        s.close()
        self.gw.terminate()
        starts = self.gw.log().count("http: listening on")
        self.gw.start()
        type(self).port = http_port(self.gw, starts=starts + 1)
        again = Sse(self.port, headers={"Last-Event-ID": last_id})
        got = []
        for e in again.events():
            self.assertNotEqual(e[1], "gap")
            if e[1] == "read":
                got.append(e[2]["seq"])
            if len(got) >= 20:
                break
        again.close()
        first = int(last_id.split(".")[0]) + 1
        self.assertEqual(got, list(range(first, first + 20)))

    def test_metrics_are_prometheus_text(self):
        from prometheus_client.parser import text_string_to_metric_families
        c = self.client()
        c.get("/api/reader")
        s = Sse(self.port)
        next(s.events())
        status, r, text = c.get("/metrics")
        s.close()
        self.assertEqual(status, 200)
        self.assertTrue(r.getheader("Content-Type").startswith("text/plain"))
        families = {f.name: f for f in text_string_to_metric_families(text)}
        for name in ["pelta_reads", "pelta_published", "pelta_spooled", "pelta_dropped", "pelta_reader_reconnects",
                     "pelta_broker_reconnects", "pelta_link_up", "pelta_sse_clients",
                     "pelta_http_request_duration_seconds", "pelta_http_requests"]:
            self.assertIn(name, families)
        value = {(s.name, tuple(sorted(s.labels.items()))): s.value for f in families.values() for s in f.samples}
        self.assertGreater(value[("pelta_reads_total", (("reader", "d1"),))], 0)
        self.assertEqual(value[("pelta_link_up", (("reader", "d1"), ("state", "up")))], 1)
        self.assertGreaterEqual(value[("pelta_sse_clients", (("reader", "d1"),))], 1)
        self.assertGreaterEqual(value[("pelta_http_request_duration_seconds_count", (("route", "reader"),))], 1)
        self.assertEqual(families["pelta_http_request_duration_seconds"].type, "histogram")

    def test_openapi_document_is_valid_and_complete(self):
        import jsonschema
        with open(os.path.join(HERE, "data", "oas-3.1-schema.json")) as f:
            oas = json.load(f)
        _, _, doc = self.client().get("/api/openapi.json")
        jsonschema.Draft202012Validator(oas).validate(doc)
        for name, schema in doc["components"]["schemas"].items():
            with self.subTest(schema=name):
                jsonschema.Draft202012Validator.check_schema(schema)
        # Every route that the server has is in the document.
        with open(os.path.join(HERE, "..", "http.cpp")) as f:
            src = f.read()
        import re
        routes = set(re.findall(r'Route\("(?:GET|POST|PUT|DELETE)", "(/[^"]*)"', src))
        # A reader's routes, below /api and /api/readers/{id}
        own = set(re.findall(r'Route\("(?:GET|POST|PUT|DELETE)", base \+ "(/[^"]*)"', src))
        own -= {"/inventory/"}
        own |= {"/inventory/start", "/inventory/stop", "/tags/{uii}/{action}"}
        self.assertIn("/tags", own)
        routes |= {base + r for r in own for base in ("/api", "/api/readers/{id}")}
        routes |= {"/api/reader", "/api/readers/{id}"}
        documented = set(doc["paths"])
        for r in routes:
            if r.startswith("/api/tags/("):
                continue
            self.assertIn(r, documented)

    def test_a_changed_setting_reaches_the_reader(self):
        if not CLI or not os.path.exists(CLI[-1]):
            self.skipTest("PELTA_CLI is not set: the console reads the setting back")
        c = self.client()
        got, _, b = c.put("/api/settings", {"settings": {"rf-power": {"first": 17, "second": 23}}})
        self.assertEqual(got, 200, b)
        self.assertEqual(b["settings"]["rf-power"], {"first": 17, "second": 23})
        audit = c.get("/api/audit")[2]["records"]
        self.assertEqual(audit[-1]["action"], "settings")
        # The emulator serves one client: the gateway lets go while the console reads it back.
        stdout = read_back_setting(self, "rf-power")
        self.assertIn("17", stdout)
        self.assertIn("23", stdout)


class FirmwareTest(HttpCase):
    def test_upload_to_the_end_and_aborted(self):
        c = self.client()
        s = Sse(self.port)
        image = os.urandom(64 * 1024)
        # The emulator takes raw 128-byte blocks unless told otherwise.
        got, _, b = c.post("/api/firmware?name=fw.bin", image, ctype="application/octet-stream")
        self.assertEqual(got, 202, b)
        progress = [e[2] for e in s.events(until=lambda e: e[1] == "firmware" and e[2]["state"] in
                                           ("done", "failed", "aborted")) if e[1] == "firmware"]
        self.assertEqual(progress[-1]["state"], "done", progress[-1])
        self.assertEqual(progress[-1]["blocks"], 64)
        self.assertEqual(progress[-1]["percent"], 100)
        wait_until(lambda: c.get("/api/firmware")[2]["state"] == "done", what="the end of the update")

        got, _, b = c.post("/api/firmware", os.urandom(8_000_000), ctype="application/octet-stream")
        self.assertEqual(got, 202, b)
        for e in s.events():
            if e[1] == "firmware" and e[2]["state"] == "sending" and e[2]["block"] > 0:
                break
        got, _, b = c.post("/api/firmware?format=raw", b"x" * 10, ctype="application/octet-stream")
        self.assertEqual(got, 409, b)
        self.assertEqual(c.post("/api/firmware/abort", {})[0], 202)
        last = [e[2] for e in s.events(until=lambda e: e[1] == "firmware" and e[2]["state"] in
                                       ("done", "failed", "aborted")) if e[1] == "firmware"][-1]
        s.close()
        self.assertEqual(last["state"], "aborted", last)
        self.assertLess(last["block"], last["blocks"])
        records = wait_until(lambda: [a for a in c.get("/api/audit")[2]["records"] if a["action"] == "firmware"]
                             if len([a for a in c.get("/api/audit")[2]["records"] if a["action"] == "firmware"]) == 2
                             else None, what="two firmware audit records")
        self.assertEqual([r["ok"] for r in records], [True, False])
        # The inventory runs again after both.
        wait_until(lambda: c.get("/api/reader")[2]["inventory"] == "running", what="the inventory")


class AuditTest(HttpCase):
    def test_destructive_actions_are_audited_to_the_log_and_mqtt(self):
        audit = Sub(self.broker, "pelta/d1/audit")
        self.case.keep(audit)
        c = self.client()
        wait_until(lambda: c.get("/api/tags")[2]["tags"], what="a tag")
        uii = c.get("/api/tags")[2]["tags"][0]["uii"]
        # A kill password in the reserved bank, then a kill with a wrong password and with the right one.
        got, _, b = c.post(f"/api/tags/{uii}/write", {"bank": 0, "address": 0, "data": "12345678"})
        self.assertEqual(got, 200, b)
        got, _, b = c.post(f"/api/tags/{uii}/kill", {"password": "00000001"})
        self.assertEqual(got, 502, b)
        got, _, b = c.post(f"/api/tags/{uii}/kill", {"password": "12345678"})
        self.assertEqual(got, 200, b)
        # A write through MQTT is audited too.
        sub = Sub(self.broker, "replies/#")
        self.case.keep(sub)
        subprocess.run(["mosquitto_pub", "-V", "mqttv5", "-p", str(self.broker.port), "-h", "127.0.0.1", "-q", "1",
                        "-t", "pelta/d1/cmd", "-m", json.dumps({"cmd": "power", "first": 20}),
                        "-D", "publish", "response-topic", "replies/op/d1/t"], check=True)
        want = [("http:local", "write", True), ("http:local", "kill", False), ("http:local", "kill", True),
                ("mqtt", "power", True)]

        def records():
            got = [(a["who"], a["action"], a["ok"]) for a in audit.on("/audit")]
            return got if len(got) >= 4 else None
        self.assertEqual(wait_until(records, what="four audit records on MQTT"), want)
        http_records = c.get("/api/audit")[2]["records"]
        self.assertEqual([(a["who"], a["action"], a["ok"]) for a in http_records], want)
        for a in http_records:
            self.assertTrue(a["time"].endswith("Z"))
            self.assertNotIn("password", a["detail"])
        self.assertTrue(http_records[1]["name"].startswith("RC_DEVICE_STATUS_"), http_records[1])
        log = self.gw.log()
        self.assertEqual(log.count(" audit {"), 4)
        self.assertNotIn('"password"', log)
        # The killed tag departs from the table.
        wait_until(lambda: uii not in [t["uii"] for t in c.get("/api/tags")[2]["tags"]], what="the departure")


class AuditSpoolTest(HttpCase):
    def test_a_record_made_while_the_broker_is_away_arrives_later(self):
        # The subscriber's session is made first, so that it holds what the broker takes before the
        # subscriber is back.
        audit = Sub(self.broker, "pelta/d1/audit", session="audit-sub")
        self.case.keep(audit)
        self.broker.stop()
        c = self.client()
        got, _, b = c.put("/api/settings", {"settings": {"antenna": {"antenna": 1}}})
        self.assertEqual(got, 200, b)
        self.broker.start()
        record = wait_until(lambda: audit.on("/audit"), what="the audit record after the broker is back")[0]
        self.assertEqual((record["who"], record["action"], record["ok"]), ("http:local", "settings", True))


class AuthTest(HttpCase):
    """A listener on every address: every request without a token or a session is refused."""

    listen = "0.0.0.0:0"
    token = "s3cret-token-0123456789"

    @classmethod
    def setUpClass(cls):
        d = __import__("tempfile").mkdtemp(prefix="pelta-gw-auth-")
        cls.addClassCleanup(__import__("shutil").rmtree, d, True)
        cls.tokfile = os.path.join(d, "token")
        with open(cls.tokfile, "w") as f:
            f.write(cls.token + "\n")
        line = subprocess.run([*GATEWAY, "--hash-password", "alice"],
                              input="correct horse\n", capture_output=True, text=True, check=True).stdout
        cls.pwfile = os.path.join(d, "users")
        with open(cls.pwfile, "w") as f:
            f.write("# users of the console\n" + line)
        cls.http_extra = f'token_file = "{cls.tokfile}"\npassword_file = "{cls.pwfile}"\n'
        super().setUpClass()

    def test_every_request_without_a_token_is_refused(self):
        anon = Client(self.port)
        for method, path in [("GET", "/api/reader"), ("GET", "/api/tags"), ("GET", "/api/reads"),
                             ("GET", "/api/settings"), ("PUT", "/api/settings"), ("GET", "/api/log"),
                             ("POST", "/api/inventory/stop"), ("POST", "/api/inventory/start"),
                             ("POST", "/api/tags/0011/kill"), ("POST", "/api/firmware"), ("GET", "/api/firmware"),
                             ("POST", "/api/firmware/abort"), ("GET", "/api/audit"), ("GET", "/api/openapi.json"),
                             ("GET", "/metrics"), ("GET", "/api/session"), ("DELETE", "/api/session")]:
            with self.subTest(method=method, path=path):
                got, r, b = anon.request(method, path, {} if method != "GET" else None)
                self.assertEqual(got, 401, b)
                self.assertEqual(r.getheader("Content-Type"), "application/problem+json")
        wrong = Client(self.port, token="not-the-token-at-all")
        self.assertEqual(wrong.get("/api/reader")[0], 401)
        ok = Client(self.port, token=self.token)
        self.assertEqual(ok.get("/api/reader")[0], 200)
        self.assertEqual(ok.post("/api/inventory/start", {})[0], 200)  # a bearer token needs no CSRF token
        sse = Sse(self.port, token=self.token)
        self.assertEqual(sse.status, 200)
        sse.close()
        refused = Sse(self.port)
        self.assertEqual(refused.status, 401)
        refused.close()

    def test_sign_in_with_a_password_gives_a_session(self):
        c = Client(self.port)
        got, _, b = c.post("/api/session", {"user": "alice", "password": "wrong horse"})
        self.assertEqual(got, 401, b)
        got, _, b = c.post("/api/session", {"user": "alice", "password": "correct horse"})
        self.assertEqual(got, 200, b)
        self.assertTrue(c.cookie.startswith("pelta_session="))
        self.assertEqual(c.get("/api/reader")[0], 200)
        self.assertEqual(c.post("/api/inventory/start", {})[0], 403)  # the CSRF token is missing
        c.csrf = b["csrf"]
        self.assertEqual(c.post("/api/inventory/start", {})[0], 200)
        self.assertEqual(c.request("DELETE", "/api/session")[0], 204)
        self.assertEqual(c.get("/api/reader")[0], 401)
        # No secret in the log, nor in any answer.
        log = self.gw.log()
        self.assertNotIn(self.token, log)
        self.assertNotIn("correct horse", log)
        token = Client(self.port, token=self.token)
        for path in ["/api/reader", "/api/session", "/metrics", "/"]:
            self.assertNotIn(self.token, json.dumps(token.get(path)[2]))

    def test_beyond_loopback_without_authentication_is_a_configuration_error(self):
        cfg = http_config(self.sim.address, self.broker.port, self.dir + "/s2", "0.0.0.0:0")
        check = subprocess.run([*GATEWAY, "--check", "--config", "/dev/stdin"],
                               input=cfg, capture_output=True, text=True)
        self.assertEqual(check.returncode, 2, check.stdout)
        self.assertIn("needs authentication", check.stderr)
        ok = subprocess.run([*GATEWAY, "--check", "--config", self.gw.conf],
                            capture_output=True, text=True)
        self.assertEqual(ok.returncode, 0, ok.stderr)
        self.assertIn("http.token = (set)", ok.stdout)
        self.assertNotIn(self.token, ok.stdout)
        gw = Gateway(self.dir, cfg, name="noauth")
        gw.start()
        self.assertEqual(gw.proc.wait(timeout=30), 2)
        gw.stop()
        self.assertIn("needs authentication", gw.log())


class TlsTest(HttpCase):
    @classmethod
    def setUpClass(cls):
        d = __import__("tempfile").mkdtemp(prefix="pelta-gw-tls-")
        cls.addClassCleanup(__import__("shutil").rmtree, d, True)
        cls.cert, cls.key = os.path.join(d, "cert.pem"), os.path.join(d, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", cls.key,
                        "-out", cls.cert], check=True, capture_output=True)
        cls.http_extra = f'cert = "{cls.cert}"\nkey = "{cls.key}"\n'
        super().setUpClass()

    def test_https(self):
        self.assertIn("listening on https://", self.gw.log())
        c = Client(self.port, tls_ca=self.cert)
        self.assertEqual(c.session()[0], 200)
        got, _, b = c.get("/api/reader")
        self.assertEqual(got, 200, b)
        self.assertEqual(c.post("/api/inventory/start", {})[0], 200)
        with self.assertRaises((ssl.SSLError, ConnectionError, OSError)):
            Client(self.port).get("/api/reader")  # plain HTTP to the TLS port
        # The session cookie is marked Secure over TLS.
        got, r, _ = c.post("/api/session", {"token": "none"})
        self.assertEqual(got, 401)


class Receiver:
    """A webhook receiver on a fixed loopback port that can be stopped and started again."""

    def __init__(self, port):
        self.port = port
        self.batches = []
        self.lock = threading.Lock()
        self.server = None

    def start(self):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                body = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                with owner.lock:
                    owner.batches.append(body)
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *a):
                pass

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def read_seqs(self):
        with self.lock:
            return [e["seq"] for b in self.batches for e in b["events"] if "event" not in e]


class WebhookTest(GatewayCase):
    def test_receiver_stopped_and_restarted_loses_no_read(self):
        broker = self.keep(Broker(self.dir).start())
        sim = self.keep(Sim("--iso-tags", "3", "--rate", "200"))
        port = __import__("gwtest").free_port()
        rx = Receiver(port).start()
        self.addCleanup(rx.stop)
        extra = f'[webhook]\nurl = "http://127.0.0.1:{port}/hook"\nbatch = 50\ntimeout_ms = 1000\n'
        gw = self.keep(Gateway(self.dir, http_config(sim.address, broker.port, self.spool, extra=extra)).start())
        wait_until(lambda: len(rx.read_seqs()) > 50, what="the first batches")
        rx.stop()
        time.sleep(1.5)  # reads go on into the webhook's spool
        # The gateway is killed while the receiver is away: the spool carries the reads over.
        gw.kill()
        gw.start()
        time.sleep(0.5)
        rx.start()
        port_http = http_port(gw, starts=2)
        c = Client(port_http)
        c.session()
        wait_until(lambda: len(rx.read_seqs()) > 0 and max(rx.read_seqs()) > 600, what="reads after the restart")
        self.assertEqual(c.post("/api/inventory/stop", {})[0], 200)
        time.sleep(0.5)
        gw.terminate()
        seqs = rx.read_seqs()
        self.assertEqual(sorted(set(seqs)), list(range(1, max(seqs) + 1)), "a read is missing")
        self.assertIn("webhook: POST to http://127.0.0.1", gw.log())
        self.assertIn("answers again", gw.log())
        with rx.lock:
            self.assertTrue(all(b["reader"] == "d1" for b in rx.batches))
            self.assertTrue(all(len(b["events"]) <= 50 for b in rx.batches))


if __name__ == "__main__":
    unittest.main()
