#!/usr/bin/env python3
"""Runs a Windows test program under Wine with a COM port that ends in a pty.

Usage: pty_bridge.py [--sim=PATH --sim-coms=N,M,...] COM_NUMBER EMULATOR PROGRAM [ARGS...]

The bridge links $WINEPREFIX/dosdevices/comN to the slave side of a fresh pty and listens on
127.0.0.1. The program learns the port name and the listener from PELTA_COM_PORT and
PELTA_PEER_PORT. Each TCP connection to the listener plays the reader: once the bridge has the
pty in place it sends one byte "R", then it relays the connection's bytes to the pty and the
pty's bytes (what the program wrote to the COM port) back. When the connection closes, the pty's
queues are flushed for the next one. When it is reset instead, the pty goes away (a vanished line)
and the next connection gets a new one under the same COM name. The pty is kept otherwise: closing
it hangs up the terminal that Wine's server holds, which then dumps its object table.
The bridge exits with the program's exit status.

With --sim, each COM number of --sim-coms is a reader of its own as well: the native emulator at
PATH, on a pty of its own that it links as $WINEPREFIX/dosdevices/comN, paced at the serial line
rate, with 4 ISO tags whose UIIs carry its number e (0, 1, ...) in bytes 4 and 5
(E2801160 eeee tttt 00000000). The program learns the ports from PELTA_SIM_COMS ("COMN,COMM").
"""
import os
import pty
import select
import socket
import subprocess
import sys
import termios
import tty

READY = b"R"


class Line:
    """A pty pair whose slave is linked as a Wine COM port."""

    def __init__(self, link):
        self.master, self.slave = pty.openpty()
        # Raw from the start, so that nothing is echoed or translated before the program sets
        # the line up; the bridge keeps the slave open so the pty lives between the program's opens.
        tty.setraw(self.slave, termios.TCSANOW)
        os.set_blocking(self.master, False)
        path = os.ttyname(self.slave)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(path, link)

    def flush(self):
        termios.tcflush(self.slave, termios.TCIOFLUSH)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


SIM_TAGS = 4


def start_sims(sim, numbers, dosdevices):
    """An emulator on a pty for each COM number; each one's ready line read."""
    sims = []
    for e, number in enumerate(numbers):
        args = [sim, "--pty", "--link", os.path.join(dosdevices, f"com{number}"), "--seed", str(1000 + e),
                "--rate", "0", "--line-rate", "--iso-tags", str(SIM_TAGS)]
        for t in range(SIM_TAGS):
            args += ["--iso-uii", f"E2801160{e:04X}{t:04X}00000000"]
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        sims.append(proc)
        ready = proc.stdout.readline().decode(errors="replace").split()
        if ready[:1] != ["pty"]:
            raise SystemExit(f"pty_bridge: the emulator for COM{number} did not report ready: {ready}")
    return sims


def main():
    args = sys.argv[1:]
    sim, sim_coms = None, []
    while args and args[0].startswith("--"):
        name, _, value = args.pop(0).partition("=")
        if name == "--sim":
            sim = value
        elif name == "--sim-coms":
            sim_coms = [int(n) for n in value.split(",") if n]
        else:
            raise SystemExit(f"pty_bridge: unknown option {name}")
    number, emulator, program = args[0], args[1], args[2:]
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    dosdevices = os.path.join(prefix, "dosdevices")
    os.makedirs(dosdevices, exist_ok=True)
    link = os.path.join(dosdevices, f"com{number}")
    sims = start_sims(sim, sim_coms, dosdevices) if sim and sim_coms else []

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    env = dict(os.environ, PELTA_COM_PORT=f"COM{number}", PELTA_PEER_PORT=str(listener.getsockname()[1]))
    if sims:
        env["PELTA_SIM_COMS"] = ",".join(f"COM{n}" for n in sim_coms)
    child = subprocess.Popen(([emulator] if emulator else []) + program, env=env)

    peer = None
    line = Line(link)
    try:
        while child.poll() is None:
            watched = [listener, line.master] + ([peer] if peer else [])
            ready, _, _ = select.select(watched, [], [], 0.1)
            if listener in ready:
                if peer:
                    peer.close()
                peer, _ = listener.accept()
                line.flush()
                peer.sendall(READY)
                continue
            if peer and peer in ready:
                try:
                    data = peer.recv(4096)
                except ConnectionResetError:
                    peer.close()
                    peer = None
                    line.close()
                    line = Line(link)
                    continue
                if not data:
                    peer.close()
                    peer = None
                    continue
                os.write(line.master, data)
            if line.master in ready:
                try:
                    data = os.read(line.master, 4096)
                except OSError:
                    data = b""
                if data and peer:
                    peer.sendall(data)
    finally:
        if peer:
            peer.close()
        line.close()
        listener.close()
        if os.path.lexists(link):
            os.unlink(link)
        if child.poll() is None:
            child.kill()
        child.wait()
        for proc in sims:
            proc.terminate()
            proc.wait()
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
