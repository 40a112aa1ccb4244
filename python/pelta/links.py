"""Link strings in URL form, the grammar that every pelta tool takes:

    tcp://HOST[:PORT]    HOST a name, an IPv4 address, or an IPv6 address in brackets ([::1]);
                         PORT 4001 when none is given
    serial:COMn          a port name of the library
    serial:DEVICE        a device path, such as /dev/ttyUSB0

and the older forms tcp:HOST[:PORT], sim and sim:OPTIONS (an emulator that a tool starts for its
run; a Reader cannot open one). `parse_link` reads them; `Reader.open` opens them.
"""
from __future__ import annotations

import ipaddress
import re
from dataclasses import dataclass

__all__ = ["Link", "LinkSyntaxError", "parse_link", "DEFAULT_TCP_PORT", "is_com_name"]

#: The TCP port of a link that names none.
DEFAULT_TCP_PORT = 4001

_GRAMMAR = "tcp://HOST[:PORT] or serial:COMn or serial:DEVICE"
_LABEL = re.compile(r"[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?")


class LinkSyntaxError(ValueError):
    """A link string that is not one. `category` says which part is wrong: "form" (not a link at
    all), "host", "port" or "serial"; the message is a sentence naming the text and the grammar."""

    def __init__(self, category: str, sentence: str) -> None:
        super().__init__(sentence)
        self.category = category


@dataclass(frozen=True)
class Link:
    """A parsed link: `kind` is "tcp", "serial" or "sim"; a TCP link has `host` (without the
    brackets of an IPv6 address), `port` and `ipv6`, a serial link `device` (COMn or a device
    path), a sim link `sim_options`; `legacy` tells an older form."""
    kind: str
    host: str = ""
    port: int = DEFAULT_TCP_PORT
    ipv6: bool = False
    device: str = ""
    sim_options: str = ""
    legacy: bool = False

    @property
    def url(self) -> str:
        """The link in URL form ("tcp://[::1]:4001", "serial:/dev/ttyUSB0")."""
        if self.kind == "tcp":
            return f"tcp://{f'[{self.host}]' if self.ipv6 else self.host}:{self.port}"
        if self.kind == "serial":
            return f"serial:{self.device}"
        return f"sim:{self.sim_options}" if self.sim_options else "sim"


def _digits(text: str) -> bool:
    return text != "" and all(c in "0123456789" for c in text)


def _host_name(host: str) -> bool:
    return 0 < len(host) <= 253 and all(_LABEL.fullmatch(label) for label in host.split("."))


def _port(digits: str, text: str) -> int:
    if len(digits) > 5 or not _digits(digits):
        raise LinkSyntaxError("port", f"'{text}': the port must be a decimal number from 1 to 65535, not '{digits}'")
    value = int(digits)
    if not 1 <= value <= 65535:
        raise LinkSyntaxError("port", f"'{text}': port {digits} is out of range 1..65535")
    return value


def _tcp(rest: str, text: str, legacy: bool) -> Link:
    if rest.endswith("/"):
        rest = rest[:-1]  # "tcp://host:4001/": a URL's empty path
    if "@" in rest:
        raise LinkSyntaxError("host", f"'{text}': a reader link takes no user name or password")
    if "/" in rest or "?" in rest:
        raise LinkSyntaxError("host", f"'{text}': a reader link has no path or query: tcp://HOST[:PORT]")
    port_text: str | None = None
    if rest.startswith("["):
        close = rest.find("]")
        if close < 0:
            raise LinkSyntaxError("host", f"'{text}': an IPv6 address in brackets lacks its ']'")
        host, after = rest[1:close], rest[close + 1:]
        if after:
            if not after.startswith(":"):
                raise LinkSyntaxError("host", f"'{text}': only :PORT may follow the bracketed address")
            port_text = after[1:]
        try:
            ipaddress.IPv6Address(host)
        except ValueError:
            raise LinkSyntaxError("host", f"'{text}': [{host}] is not an IPv6 address") from None
        ipv6 = True
    else:
        if rest.count(":") > 1:
            raise LinkSyntaxError("host", f"'{text}': an IPv6 address goes in brackets, such as tcp://[::1]:4001")
        host, colon, after = rest.partition(":")
        if colon:
            port_text = after
        if not host:
            raise LinkSyntaxError("host", f"'{text}' names no host: tcp://HOST[:PORT], such as tcp://127.0.0.1:4001")
        numeric = all(c in "0123456789." for c in host)
        if numeric:
            try:
                ipaddress.IPv4Address(host)
            except ValueError:
                raise LinkSyntaxError("host", f"'{text}': '{host}' is not an IPv4 address") from None
        elif not _host_name(host):
            raise LinkSyntaxError("host", f"'{text}': '{host}' is not a host name")
        ipv6 = False
    port = DEFAULT_TCP_PORT if port_text is None else _port(port_text, text)
    return Link("tcp", host=host, port=port, ipv6=ipv6, legacy=legacy)


def is_com_name(name: str) -> bool:
    """Whether `name` is a port name of the library: COM in upper case and a non-zero number."""
    return name.startswith("COM") and _digits(name[3:]) and int(name[3:]) != 0


def _serial(name: str, text: str) -> Link:
    if not name:
        raise LinkSyntaxError("serial", f"'{text}' names no port: serial:COMn or serial:DEVICE, such as "
                                        "serial:/dev/ttyUSB0")
    if name[:3].lower() == "com" and (name[3:] == "" or _digits(name[3:])) and not is_com_name(name):
        raise LinkSyntaxError("serial", f"'{text}': a port name is COM and a number from 1 (COM1, COM3, ...), "
                                        "or give a device path such as /dev/ttyUSB0")
    return Link("serial", device=name)


def parse_link(text: str) -> Link:
    """Reads a link string in any of the forms above. Raises LinkSyntaxError (a ValueError)."""
    if not isinstance(text, str):
        raise TypeError(f"a link must be a str, not {type(text).__name__}")
    if text.startswith("tcp://"):
        return _tcp(text[6:], text, False)
    if text.startswith("tcp:"):
        return _tcp(text[4:], text, True)
    if text.startswith("serial://"):
        raise LinkSyntaxError("serial", f"'{text}': a serial link has no '//': serial:COMn or serial:DEVICE")
    if text.startswith("serial:"):
        return _serial(text[7:], text)
    if text == "sim" or text.startswith("sim:"):
        return Link("sim", sim_options=text[4:], legacy=True)
    raise LinkSyntaxError("form", f"'{text}' is not a reader link: {_GRAMMAR} "
                                  "(or the older tcp:HOST[:PORT], sim, sim:OPTIONS)")
