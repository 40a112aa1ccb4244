#!/usr/bin/env python3
"""Runs one example program against a fresh emulator and checks what it prints.

  run_example.py --sim PELTA_SIM [options] -- EXAMPLE ARGS...

PELTA_SIM is the emulator's command, split like a shell line (a cross build puts the emulator that
runs it first: "qemu-aarch64-static -L / .../pelta-sim").

The emulator runs on a free loopback port (--tcp 0), or on a pseudo-terminal with --pty. In
EXAMPLE's arguments {port} is the emulator's TCP port, {tmp} a fresh temporary directory,
{closed} a loopback port where nothing listens.
  --sim-args=ARGS    pass ARGS (split like a shell line) to the emulator
  --sims N           start N emulators on TCP, emulator i with --seed i+1 and ARGS; {port0},
                     {port1}, ... are their ports ({port} is the first's)
  --pty              serve a pty; the example's environment maps PELTA_COM7 to it
  --expect REGEX     a line of the example's output (stdout and stderr) must match (repeatable)
  --exit N           the exit code expected (default 0)
  --sigint-after RE  send SIGINT to the example once a line of its output matches RE
  --file NAME:BYTES  create {tmp}/NAME holding BYTES pseudo-random bytes before the run
"""
import argparse
import os
import queue
import random
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import threading

LIMIT_S = 60  # generous: the runs take well under a second, but CI machines can be loaded


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_sim(sim, args, pty, tmp):
    link = os.path.join(tmp, "tty")
    cmd = shlex.split(sim) + (["--pty", "--link", link] if pty else ["--tcp", "0"]) + args
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready = proc.stdout.readline().strip()
    m = re.fullmatch(r"tcp 127\.0\.0\.1:(\d+)", ready) if not pty else re.fullmatch(r"pty (\S+)", ready)
    if m is None:
        proc.kill()
        sys.exit("the emulator did not start: %r" % ready)
    return proc, (m.group(1) if not pty else link)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--sim-args", default="")
    ap.add_argument("--pty", action="store_true")
    ap.add_argument("--expect", action="append", default=[])
    ap.add_argument("--exit", type=int, default=0)
    ap.add_argument("--sigint-after")
    ap.add_argument("--file", action="append", default=[])
    ap.add_argument("--sims", type=int, default=1)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    opts = ap.parse_args()
    command = opts.command[1:] if opts.command[:1] == ["--"] else opts.command

    with tempfile.TemporaryDirectory(prefix="pelta-example-") as tmp:
        for entry in opts.file:
            name, size = entry.rsplit(":", 1)
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(random.Random(7).randbytes(int(size)))
        sims = []
        values = {"tmp": tmp, "closed": str(closed_port())}
        try:
            for i in range(opts.sims):
                seed = ["--seed", str(i + 1)] if opts.sims > 1 else []
                sim, where = start_sim(opts.sim, shlex.split(opts.sim_args) + seed, opts.pty, tmp)
                sims.append(sim)
                values["port%d" % i] = where
            values["port"] = values["port0"]
            env = dict(os.environ)
            if opts.pty:
                env["PELTA_COM7"] = values["port"]
            argv = [a.format(**values) for a in command]
            return run(argv, env, opts)
        finally:
            for sim in sims:
                sim.send_signal(signal.SIGINT)
                try:
                    sim.wait(10)
                except subprocess.TimeoutExpired:
                    sim.kill()


def run(argv, env, opts):
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    lines = queue.Queue()

    def reader():
        for line in proc.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=reader, daemon=True).start()
    output = []
    interrupted = False
    while True:
        try:
            line = lines.get(timeout=LIMIT_S)
        except queue.Empty:
            proc.kill()
            print("".join(output))
            print("FAIL: the example did not finish within %d s" % LIMIT_S)
            return 1
        if line is None:
            break
        output.append(line)
        if opts.sigint_after and not interrupted and re.search(opts.sigint_after, line):
            proc.send_signal(signal.SIGINT)
            interrupted = True
    code = proc.wait()
    text = "".join(output)
    print("$ " + " ".join(argv))
    print(text, end="")
    failed = []
    if code != opts.exit:
        failed.append("exit code %d, expected %d" % (code, opts.exit))
    if opts.sigint_after and not interrupted:
        failed.append("no line matched %r, so no SIGINT was sent" % opts.sigint_after)
    for pattern in opts.expect:
        if not re.search(pattern, text, re.M):
            failed.append("no line matches %r" % pattern)
    for f in failed:
        print("FAIL: " + f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
