#!/usr/bin/env python3
"""Benchmarks of the gateway's HTTP side. Not tests: they measure and print one JSON line each.

  web_bench.py sse --clients 0|1|50 [--seconds 8] [--repeat N] [--gateway BIN ...]
                                                   the event stream under a TCP flood: reads a
                                                   second delivered to each client, and the p50/p99
                                                   latency from the read's collection to its arrival
  web_bench.py cpu [--seconds 10 --rounds 3 --instances 3] [--gateway BIN ...]
                                                   the gateway's CPU at the serial line rate with the
                                                   HTTP side off, on with no client, and on with one
                                                   event stream, all at once in one run
  web_bench.py page [--tags 10000 --rate 1000]     the page in headless Chromium with that many tags
                                                   at that read rate: frame intervals and the page's
                                                   own work a frame, p50/p95 over 10 s

Set PELTA_GATEWAY and PELTA_SIM (the build's binaries); Mosquitto from /usr/sbin.
"""

import argparse
import json
import multiprocessing
import os
import socket
import sys
import tempfile
import time
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "gateway", "tests"))

import gwtest  # noqa: E402
from gwtest import Broker, Gateway, Sim, config  # noqa: E402
from webtest import http_port  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def parse_time(text):
    # "2027-01-03T10:54:13.633959Z"
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc).timestamp()


def sse_client(port, seconds, out):
    """Reads the stream for `seconds`: counts the reads and samples the latency of the last read in
    each chunk received (the newest, so the sample is of reads as they arrive)."""
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /api/reads HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    reads = 0
    lat = []
    tail = b""
    start = None
    end = time.monotonic() + seconds + 1
    while time.monotonic() < end:
        data = s.recv(1 << 20)
        if not data:
            break
        now = time.time()
        if start is None:
            start = time.monotonic()
            continue  # the headers and the first chunk
        # A marker split between two chunks is counted once: the tail of the last chunk goes in front,
        # and what it held alone is taken off.
        buf = tail + data
        reads += buf.count(b"event: read\n") - tail.count(b"event: read\n")
        tail = buf[-16:]
        at = buf.rfind(b'"time":"')
        if at >= 0 and buf.find(b'"', at + 8) > 0:
            lat.append(now - parse_time(buf[at + 8:buf.find(b'"', at + 8)].decode()))
    took = time.monotonic() - (start or time.monotonic())
    s.close()
    out.put({"reads": reads, "seconds": took, "lat": lat})


def collected(port):
    import http.client
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("GET", "/api/reader")
    n = json.loads(c.getresponse().read())["counters"]["reads"]
    c.close()
    return n


def pct(values, p):
    if not values:
        return None
    v = sorted(values)
    return v[min(len(v) - 1, int(p / 100 * len(v)))]


def setup(d, sim_args, http=True, extra="", warm=2):
    broker = Broker(d).start()
    sim = Sim(*sim_args)
    cfg = config(sim.address, broker.port, os.path.join(d, "spool"),
                 extra=(f'[http]\nlisten = "127.0.0.1:0"\nmax_sse_clients = 64\n' if http else "") + extra)
    gw = Gateway(d, cfg, name=f"gw{time.monotonic_ns()}").start()
    port = http_port(gw) if http else None
    time.sleep(warm)  # warm-up
    return broker, sim, gw, port


def bench_sse(a):
    """Each gateway named in turn, `repeat` times over: one JSON line a run."""
    for _ in range(a.repeat):
        for binary in a.gateway or [gwtest.GATEWAY]:
            gwtest.GATEWAY = binary
            sse_run(a, binary)


def sse_run(a, binary):
    d = tempfile.mkdtemp(prefix="pelta-web-bench-")
    broker, sim, gw, port = setup(d, ("--iso-tags", "20", "--rate", "0"),
                                  extra="[topics]\nreads_per_message = 10\n")
    try:
        q = multiprocessing.Queue()
        procs = [multiprocessing.Process(target=sse_client, args=(port, a.seconds, q)) for _ in range(a.clients)]
        c0 = cpu_seconds(gw.proc.pid)
        t0 = time.monotonic()
        n0 = collected(port)
        for p in procs:
            p.start()
        if not procs:
            time.sleep(a.seconds)
        results = [q.get(timeout=a.seconds + 60) for _ in procs]
        for p in procs:
            p.join()
        cpu = (cpu_seconds(gw.proc.pid) - c0) / (time.monotonic() - t0)
        gateway_rate = (collected(port) - n0) / (time.monotonic() - t0)
        rates = [r["reads"] / r["seconds"] for r in results if r["seconds"] > 0] or [0]
        lat = [x for r in results for x in r["lat"]]
        print(json.dumps({"bench": "sse", "gateway": binary, "clients": a.clients, "seconds": a.seconds,
                          "load_average": round(os.getloadavg()[0], 1),
                          "reads_per_s_per_client_min": round(min(rates)), "reads_per_s_per_client_max": round(max(rates)),
                          "reads_per_s_all_clients": round(sum(rates)), "gateway_reads_per_s": round(gateway_rate),
                          "p50_ms": round(1000 * pct(lat, 50), 1) if lat else None,
                          "p99_ms": round(1000 * pct(lat, 99), 1) if lat else None,
                          "latency_samples": len(lat), "gateway_cpu_cores": round(cpu, 2)}))
    finally:
        gw.stop()
        sim.stop()
        broker.stop()


def task_cpu_ns(pid):
    """The CPU time of every thread of `pid` in nanoseconds (the scheduler's own count, finer than
    the clock ticks of /proc/PID/stat)."""
    total = 0
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def bench_cpu(a):
    """Every gateway named and every configuration, `instances` of each, run at once (so that they
    share the machine's load), measured over `rounds` windows of `seconds` each. A window's figure of a
    configuration is the mean over its instances: single processes differ by more than the HTTP side
    costs at this rate."""
    binaries = a.gateway or [gwtest.GATEWAY]
    configs = [("http_off", False, 0), ("http_on_no_client", True, 0), ("http_on_one_stream", True, 1)]
    runs = []
    q = multiprocessing.Queue()
    procs = []
    try:
        for _ in range(a.instances):
            for gi, binary in enumerate(binaries):
                gwtest.GATEWAY = binary
                for name, http, clients in configs:
                    d = tempfile.mkdtemp(prefix="pelta-web-bench-")
                    broker, sim, gw, port = setup(d, ("--iso-tags", "20", "--rate", "0", "--line-rate"), http=http,
                                                  warm=0)
                    runs.append({"gateway": gi, "name": name, "broker": broker, "sim": sim, "gw": gw, "port": port,
                                 "clients": clients})
        time.sleep(2)  # warm-up
        total = a.seconds * a.rounds
        procs = [multiprocessing.Process(target=sse_client, args=(r["port"], total + 1, q))
                 for r in runs for _ in range(r["clients"])]
        for p in procs:
            p.start()
        time.sleep(1)
        samples = {(gi, name): [] for gi in range(len(binaries)) for name, _, _ in configs}
        for _ in range(a.rounds):
            c0 = [task_cpu_ns(r["gw"].proc.pid) for r in runs]
            t0 = time.monotonic()
            time.sleep(a.seconds)
            c1 = [task_cpu_ns(r["gw"].proc.pid) for r in runs]
            took = time.monotonic() - t0
            for key in samples:
                v = [100 * (x1 - x0) / 1e9 / took for r, x0, x1 in zip(runs, c0, c1) if (r["gateway"], r["name"]) == key]
                samples[key].append(sum(v) / len(v))
        streams = [q.get(timeout=total + 60) for _ in procs]
        for p in procs:
            p.join()
    finally:
        for r in runs:
            r["gw"].stop()
            r["sim"].stop()
            r["broker"].stop()
    out = {"bench": "cpu", "seconds": a.seconds, "rounds": a.rounds, "instances": a.instances, "line_rate": True,
           "load_average": round(os.getloadavg()[0], 1), "gateways": []}
    for gi, binary in enumerate(binaries):
        g = {"gateway": binary}
        for name, _, _ in configs:
            g[name + "_pct_of_a_core"] = [round(x, 3) for x in samples[(gi, name)]]
        off, on = g["http_off_pct_of_a_core"], g["http_on_one_stream_pct_of_a_core"]
        # Each round's share, and the share of the medians.
        g["http_share_pct"] = [round(100 * (y - x) / y, 1) for x, y in zip(off, on)]
        mo, mn = sorted(off)[len(off) // 2], sorted(on)[len(on) // 2]
        g["http_share_of_medians_pct"] = round(100 * (mn - mo) / mn, 1)
        out["gateways"].append(g)
    rates = [r["reads"] / r["seconds"] for r in streams if r["seconds"] > 0]
    out["stream_reads_per_s_min"] = round(min(rates)) if rates else None
    print(json.dumps(out))


def bench_page(a):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    d = tempfile.mkdtemp(prefix="pelta-web-bench-")
    # The emulator's tags are read in turn: at `rate` reports a second, every tag within tags/rate s.
    broker, sim, gw, port = setup(d, ("--iso-tags", str(a.tags), "--rate", str(a.rate)),
                                  extra="[events]\ndepart_ms = 60000\n")
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for x in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,900",
              f"--user-data-dir={tempfile.mkdtemp()}"]:
        opts.add_argument(x)
    b = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=opts)
    try:
        # The time from opening the page to the first rows of the table, as the browser counts it.
        b.get(f"http://127.0.0.1:{port}/")
        first_rows = None
        for _ in range(400):
            first_rows = b.execute_script(
                "return document.querySelectorAll('#viewport .row:not([hidden])').length ? performance.now() : null")
            if first_rows:
                break
            time.sleep(0.01)
        want = a.tags * 9 // 10
        end = time.monotonic() + 120
        while time.monotonic() < end and b.execute_script("return state.tags.size") < want:
            time.sleep(0.5)
        tags = b.execute_script("return state.tags.size")
        # Frame intervals (requestAnimationFrame) and the page's own work: render() and the event
        # handlers, from the performance timeline's long tasks and a wrapper around render.
        b.execute_script("""
          window.__frames = []; window.__work = []; let last = performance.now();
          const orig = render;
          render = function() { const t = performance.now(); orig(); window.__work.push(performance.now() - t); };
          function f(t) { window.__frames.push(t - last); last = t; requestAnimationFrame(f); }
          requestAnimationFrame(f);""")
        time.sleep(10)
        frames, work = b.execute_script("return [window.__frames, window.__work]")
        rows = b.execute_script("return document.querySelectorAll('#viewport .row').length")
        print(json.dumps({"bench": "page", "tags": tags, "rate": a.rate, "seconds": 10, "frames": len(frames),
                          "first_rows_ms_after_navigation": round(first_rows) if first_rows else None,
                          "frame_interval_p50_ms": round(pct(frames, 50), 2),
                          "frame_interval_p95_ms": round(pct(frames, 95), 2),
                          "render_p50_ms": round(pct(work, 50), 2), "render_p95_ms": round(pct(work, 95), 2),
                          "renders": len(work), "rows_in_page": rows}))
    finally:
        b.quit()
        gw.stop()
        sim.stop()
        broker.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="what", required=True)
    s = sub.add_parser("sse")
    s.add_argument("--clients", type=int, default=1)
    s.add_argument("--seconds", type=float, default=8)
    s.add_argument("--repeat", type=int, default=1)
    s.add_argument("--gateway", action="append",
                   help="a gateway binary to measure (each in turn); default $PELTA_GATEWAY")
    c = sub.add_parser("cpu")
    c.add_argument("--seconds", type=float, default=10)
    c.add_argument("--rounds", type=int, default=3)
    c.add_argument("--instances", type=int, default=3)
    c.add_argument("--gateway", action="append",
                   help="a gateway binary to measure (again for each one, all side by side); default $PELTA_GATEWAY")
    p = sub.add_parser("page")
    p.add_argument("--tags", type=int, default=10000)
    p.add_argument("--rate", type=int, default=1000)
    a = ap.parse_args()
    {"sse": bench_sse, "cpu": bench_cpu, "page": bench_page}[a.what](a)


if __name__ == "__main__":
    main()
