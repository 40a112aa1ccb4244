"""Starts pelta-sim on a loopback port or a pty for a test and stops it afterwards."""
import os
import subprocess
import unittest

SIM_PATH = os.environ.get("PELTA_SIM_PATH")


class Emulator:
    """The emulator on a free loopback port (`port`), or with pty=True on a pseudo-terminal (`pty`)."""

    def __init__(self, *args, pty=False):
        link = ["--pty"] if pty else ["--tcp", "0"]
        self.proc = subprocess.Popen([SIM_PATH, *link, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != ("pty" if pty else "tcp"):
            self.stop()
            raise RuntimeError(f"pelta-sim did not start: {line}")
        if pty:
            self.pty = line[1]
        else:
            host, port = line[1].rsplit(":", 1)
            assert host in ("127.0.0.1", "[::1]"), host
            self.port = int(port)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.proc.stdout.close()


def needs_emulator(cls):
    return unittest.skipUnless(SIM_PATH, "PELTA_SIM_PATH names no emulator")(cls)
