#!/usr/bin/env python3
"""Runs the C# example program against the emulator as a user would: info, an inventory ended
by Ctrl-C (SIGINT) and by its time, a write read back, and a usage error.

    check_example.py --mono MONO --example PeltaConsole.exe --sim PELTA_SIM
"""
from __future__ import annotations

import argparse
import os
import pty
import signal
import subprocess
import sys
import time

failures = 0


def check(ok: bool, what: str, detail: str = "") -> None:
    global failures
    print(("ok   " if ok else "FAIL ") + what + (f": {detail}" if detail and not ok else ""))
    failures += not ok


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--mono", required=True)
    ap.add_argument("--example", required=True)
    ap.add_argument("--sim", required=True)
    args = ap.parse_args()
    sim = subprocess.Popen([args.sim, "--tcp", "0", "--iso-tags", "3"], stdout=subprocess.PIPE, text=True)
    try:
        link = "tcp://" + sim.stdout.readline().split()[1]  # type: ignore[union-attr]

        def run(*a: str) -> subprocess.CompletedProcess[str]:
            return subprocess.run([args.mono, args.example, link, *a], capture_output=True, text=True, timeout=60)

        r = run("info")
        check(r.returncode == 0 and r.stdout.startswith("reader: ") and "status word: 0x" in r.stdout, "info", r.stdout + r.stderr)

        # Ctrl-C on a terminal: Mono sees SIGINT as Console.CancelKeyPress only with a terminal.
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(args.mono, [args.mono, args.example, link, "inventory"])
        time.sleep(1.5)
        os.kill(pid, signal.SIGINT)
        out = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        status = os.waitpid(pid, 0)[1]
        text = out.decode(errors="replace")
        tags = sum(1 for line in text.splitlines() if "  pc 0x" in line)
        check(status == 0 and tags == 3 and "reports, 3 tags" in text,
              "an inventory ended by Ctrl-C lists the 3 tags and says how many reports came", f"{status} {text!r}")

        r = run("inventory", "0.5")
        check(r.returncode == 0 and "3 tags" in r.stderr, "an inventory of 0.5 s", r.stderr)

        r = run("write", "user", "4", "CAFE0001")
        check(r.returncode == 0 and "written" in r.stdout, "write", r.stdout + r.stderr)
        r = run("read", "user", "4", "2")
        check(r.returncode == 0 and r.stdout.strip().endswith(": CAFE0001"), "read back", r.stdout + r.stderr)

        r = run("read", "flash", "0", "1")
        check(r.returncode == 2 and "a bank is reserved, uii, tid or user" in r.stderr, "a bad bank is a usage error", r.stderr)
        r = run("read", "user", "0", "0")
        check(r.returncode == 2 and "count" in r.stderr, "a bad count is a usage error before anything is sent", r.stderr)
        r = subprocess.run([args.mono, args.example, "tcp//127.0.0.1", "info"], capture_output=True, text=True, timeout=60)
        check(r.returncode == 2 and "is no link" in r.stderr, "a malformed link is a usage error", r.stderr)
        r = subprocess.run([args.mono, args.example, "tcp://127.0.0.1:1", "info"], capture_output=True, text=True, timeout=60)
        check(r.returncode == 1 and "RC_SYSTEM_ERROR" in r.stderr, "a refused connection is reported", r.stderr)
    finally:
        sim.terminate()
        sim.wait(10)
    print(f"check_example: {failures} failed" if failures else "check_example: all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
