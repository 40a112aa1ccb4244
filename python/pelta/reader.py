"""`Reader`: one link to a reader, its settings, tag access and firmware update."""
from __future__ import annotations

import ctypes
import ipaddress
import os
import socket
import sys
import threading
import weakref
from typing import Any, Callable

from . import _generated as G
from . import validation as V
from ._session import SessionLibrary, load_session_library
from .errors import BUSY_HINT, LinkError, PeltaError, ReaderStatusError, error_for
from .firmware import DEFAULT_FORMAT, block_format
from .inventory import Inventory
from .selection import Selection, uii_of
from .links import DEFAULT_TCP_PORT, LinkSyntaxError, is_com_name, parse_link
from .records import (Air, Bank, DutyCycle, FrequencyPlan, NetworkSettings, PathOrBytes, ReaderIdentity, ReadResult,
                      RfPower, TagAccess, Temperature, text_of)

__all__ = ["Reader"]

NO_PASSWORD = b"\0\0\0\0"
UPDATE_BEGIN, UPDATE_ABORT, UPDATE_WAIT, UPDATE_BLOCK = 0x01, 0x02, 0xC0, 0xC1
UPDATE_PROGRESS, UPDATE_DONE = 0x10, 0x11

class Reader:
    """One link to a reader, through a session of its own. Open it with
    `Reader.open("tcp://HOST[:PORT]")` (or "serial:COMn", "serial:DEVICE"), `Reader.open_tcp` or
    `Reader.open_serial`, and use it as a context manager, or call `close`. Several Readers may be
    open at once, and calls on different Readers run in parallel. Calls on one Reader from several
    threads are serialised by its own lock; `cancel()`, from any thread, ends the call that waits.

    Failures raise a PeltaError subclass (pelta.errors); wrong arguments raise TypeError or
    ValueError before anything is sent."""

    def __init__(self, lib: SessionLibrary, session: int, link: str) -> None:
        self._lib = lib
        self._session: int | None = session
        self._handle = session
        self.link = link
        # Held around each call, and around each exchange that takes more than one call (a
        # starter and its collector), so that another thread's call never takes its reply.
        self._lock = threading.RLock()
        self._inventory: weakref.ref[Inventory] | None = None
        self._selection: Selection | None = None

    # ---- the link ----------------------------------------------------------------------------

    @classmethod
    def _open(cls, link: str, shown: str, connect_ms: int, library: str | None,
              os_reason: Callable[[], str | None] = lambda: None) -> "Reader":
        lib = load_session_library(library) if library else load_session_library()
        options = G.pelta_session_options(size=ctypes.sizeof(G.pelta_session_options), connect_limit_ms=connect_ms)
        session = ctypes.c_void_p()
        rc = lib.raw("pelta_session_open")(link.encode("utf-8"), ctypes.byref(options), ctypes.byref(session))
        if rc != G.RC_OK or not session.value:
            # The library gives only its code; the operating system says what went wrong.
            reason = os_reason() if rc != G.RC_TIMEOUT else None
            raise error_for(rc, "pelta_session_open", detail=f"{shown}: {reason}" if reason else shown)
        return cls(lib, session.value, shown)

    @classmethod
    def open(cls, url: str, timeout: float = 3.0, library: str | None = None) -> "Reader":
        """Opens the link that `url` names: tcp://HOST[:PORT] (port 4001 when none is given; HOST
        a name, an IPv4 address or an IPv6 address in brackets) or serial:COMn or serial:DEVICE;
        the older tcp:HOST[:PORT] is taken too. `timeout` applies to a TCP connection. A malformed
        link and a sim link raise LinkSyntaxError, a ValueError, before anything is opened.
        `library` names the session library file to load instead of the usual lookup."""
        link = parse_link(url)
        if link.kind == "sim":
            raise LinkSyntaxError("form", f"'{url}' starts an emulator for a tool's run; a Reader opens "
                                          "tcp:// or serial: links (start pelta-sim --tcp 0 and open the "
                                          "tcp://127.0.0.1:PORT it prints)")
        if link.kind == "serial":
            return cls.open_serial(link.device, library)
        return cls.open_tcp(link.host, link.port, timeout, library)

    @classmethod
    def open_tcp(cls, host: str, port: int = DEFAULT_TCP_PORT, timeout: float = 3.0,
                 library: str | None = None) -> "Reader":
        """Connects to the reader at `host` (an IPv4 or IPv6 address or a name, every address of
        which is tried in turn) and TCP `port` (4001 by default) within `timeout` seconds."""
        if not isinstance(host, str):
            raise TypeError(f"host must be a str, not {type(host).__name__}")
        V.integer("port", port, 0xFFFF, 1)
        ms = max(1, V.milliseconds("timeout", timeout, 0xFFFFFFFF))
        host = host.strip("[]") if host.startswith("[") else host
        try:
            address = ipaddress.ip_address(host)
            shown = f"[{address}]" if address.version == 6 else str(address)
        except ValueError:
            if not host or any(c in host for c in "/?#@[] "):
                raise LinkSyntaxError("host", f"not a host name or address: {host!r}") from None
            shown = host
        link = f"tcp://{shown}:{port}"
        return cls._open(link, link, ms, library, lambda: _connect_error(host, port, timeout))

    @classmethod
    def open_serial(cls, name_or_path: str, library: str | None = None) -> "Reader":
        """Opens a serial port: a port name ("COM3", on POSIX systems the device that the variable
        PELTA_COM3 names, else /dev/ttyS2) or, on POSIX systems, a device path ("/dev/ttyUSB0",
        "/dev/serial/by-id/..."), opened as it stands, at 115200 baud 8N2."""
        if not isinstance(name_or_path, str):
            raise TypeError(f"name_or_path must be a str, not {type(name_or_path).__name__}")
        if not is_com_name(name_or_path) and (sys.platform == "win32" or "/" not in name_or_path):
            raise ValueError(f"not a port name (COM1, COM2, ...) or a device path: {name_or_path!r}")
        link = f"serial:{name_or_path}"
        return cls._open(link, link, 0, library, lambda: _device_error(name_or_path))

    @property
    def handle(self) -> int:
        """The address of this Reader's session (the first argument of `library`'s functions)."""
        return self._handle

    @property
    def closed(self) -> bool:
        """Whether the link is closed."""
        return self._session is None

    @property
    def library(self) -> SessionLibrary:
        """The low layer: the session library's functions, by their compatible names, with
        checked arguments; each takes `handle` first."""
        return self._lib

    def cancel(self) -> None:
        """Ends the wait of the call in progress on this Reader, from any thread: the call raises
        Cancelled (a collector's wait inside an inventory ends the iteration's step the same way).
        The Reader stays open. A cancel while no call runs has no effect."""
        session = self._session
        if session is not None:
            self._lib.raw("pelta_session_cancel")(session)

    def close(self) -> None:
        """Stops a running inventory and closes the link (a second close does nothing). A call
        waiting on this Reader in another thread is ended (Cancelled) first."""
        session = self._session
        if session is None:
            return
        self.cancel()  # a waiting call returns and gives the lock up
        with self._lock:
            if self._session is None:
                return
            running = self._running()
            if running is not None:
                try:
                    running.close()
                except PeltaError:
                    pass  # the link is closed next either way
            if self._selection is not None:
                try:
                    self._selection.close()  # the reader would keep singling the tag out
                except PeltaError:
                    pass
            self._session = None
            rc = self._lib.raw("pelta_session_close")(session)
        if rc != G.RC_OK:
            raise error_for(rc, "pelta_session_close")

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A Reader that is dropped open gives its session back.
        try:
            if getattr(self, "_session", None) is not None:
                self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        return f"<pelta.Reader {self.link}{' closed' if self.closed else ''}>"

    # ---- calls -------------------------------------------------------------------------------

    def _running(self) -> "Inventory | None":
        inv = self._inventory() if self._inventory is not None else None
        return inv if inv is not None and inv.running else None

    def _check(self, function: str, inventory: "Inventory | None" = None) -> None:
        if self.closed:
            # The handle of a closed link may be reused by the next one: never pass it on.
            raise LinkError(G.RC_INVALID_HANDLE, function, detail="the Reader is closed")
        running = self._running()
        if running is not None and running is not inventory:
            raise RuntimeError("an inventory is running on this Reader: leave its loop (break) or call its close() first")

    def _raw(self, function: str, *args: Any, inventory: "Inventory | None" = None) -> int:
        with self._lock:
            self._check(function, inventory)
            return getattr(self._lib, function)(self._handle, *args)  # type: ignore[no-any-return]

    def _error(self, rc: int, function: str, tag_access: bool = False, detail: str | None = None) -> PeltaError:
        """The exception for a failed call on this link: over TCP a read that failed or a reset
        link also says that the reader may be serving another client."""
        if self.link.startswith("tcp://") and rc in (G.RC_READ_FAILED, G.RC_CONNECTION_RESET):
            detail = f"{detail}; {BUSY_HINT}" if detail else BUSY_HINT
        return error_for(rc, function, tag_access=tag_access, detail=detail)

    def _call(self, function: str, *args: Any, tag_access: bool = False) -> None:
        """Runs one library function on this link and raises unless it succeeds."""
        rc = self._raw(function, *args)
        if rc != G.RC_OK:
            raise self._error(rc, function, tag_access=tag_access)

    # ---- identity and state ------------------------------------------------------------------

    def info(self) -> ReaderIdentity:
        """The reader's identity."""
        rec = G.ReaderInfo()
        self._call("Pelta_GRL_GetInfo", rec)
        a, b, tail = bytes(rec.block_a), bytes(rec.block_b), bytes(rec.tail)
        return ReaderIdentity(text_of(a), text_of(b), text_of(tail), a + b + tail)

    def status(self) -> int:
        """The reader's 16-bit status word."""
        word = ctypes.c_uint16()
        self._call("Pelta_GRL_GetDeviceSta", word)
        return word.value

    def reboot(self) -> None:
        """Asks the reader to reboot; the link stays open."""
        self._call("Pelta_GRL_RebootDevice")

    def save_settings(self) -> None:
        """Has the reader store its current settings."""
        self._call("Pelta_GRL_SaveSetting")

    def restore_settings(self) -> None:
        """Has the reader bring back its stored settings."""
        self._call("Pelta_GRL_RestoreSetting")

    # ---- settings ----------------------------------------------------------------------------

    def _get_u8s(self, function: str, n: int) -> list[int]:
        out = [ctypes.c_uint8() for _ in range(n)]
        self._call(function, *out)
        return [v.value for v in out]

    @property
    def rf_power(self) -> RfPower:
        """The two transmit power bytes, as an RfPower (assign a pair of ints to set them)."""
        return RfPower(*self._get_u8s("Pelta_GRL_GetRFPower", 2))

    @rf_power.setter
    def rf_power(self, value: tuple[int, int]) -> None:
        first, second = V.pair("rf_power", value)
        self._call("Pelta_GRL_SetRFPower", V.integer("first", first, 0xFF), V.integer("second", second, 0xFF))

    @property
    def frequency(self) -> FrequencyPlan:
        """The frequency plan, as a FrequencyPlan (assign one to set it)."""
        rec = G.FreqParam()
        self._call("Pelta_GRL_GetFreq", rec)
        return FrequencyPlan(rec.lead, rec.first, rec.second, rec.third, rec.trail)

    @frequency.setter
    def frequency(self, plan: FrequencyPlan) -> None:
        if not isinstance(plan, FrequencyPlan):
            raise TypeError(f"the frequency plan must be a FrequencyPlan, not {type(plan).__name__}")
        rec = G.FreqParam(lead=V.integer("lead", plan.lead, 0xFF), first=V.integer("first", plan.first, 0xFFFF),
                          second=V.integer("second", plan.second, 0xFFFF), third=V.integer("third", plan.third, 0xFFFF),
                          trail=V.integer("trail", plan.trail, 0xFF))
        self._call("Pelta_GRL_SetFreq", rec)

    @property
    def antenna(self) -> int:
        """The antenna byte. Setting it sends the value; the reader's answer is what a later
        read gives."""
        return self._get_u8s("Pelta_GRL_GetAntenna", 1)[0]

    @antenna.setter
    def antenna(self, value: int) -> None:
        self._call("Pelta_GRL_SetAntenna", ctypes.c_uint8(V.integer("antenna", value, 0xFF)))

    @property
    def modulation(self) -> int:
        """The modulation byte."""
        return self._get_u8s("Pelta_GRL_GetModu", 1)[0]

    @modulation.setter
    def modulation(self, value: int) -> None:
        self._call("Pelta_GRL_SetModu", V.integer("modulation", value, 0xFF))

    @property
    def rfid_type(self) -> int:
        """The air-interface protocol type byte."""
        return self._get_u8s("Pelta_GRL_GetRFIDType", 1)[0]

    @rfid_type.setter
    def rfid_type(self, value: int) -> None:
        self._call("Pelta_GRL_SetRFIDType", V.integer("rfid_type", value, 0xFF))

    @property
    def duty_cycle(self) -> DutyCycle:
        """The duty byte and the 32-bit duty word, as a DutyCycle."""
        duty, word = ctypes.c_uint8(), ctypes.c_uint32()
        self._call("Pelta_GRL_GetDuty", duty, word)
        return DutyCycle(duty.value, word.value)

    @duty_cycle.setter
    def duty_cycle(self, value: tuple[int, int]) -> None:
        duty, word = V.pair("duty_cycle", value)
        self._call("Pelta_GRL_SetDuty", V.integer("duty", duty, 0xFF), V.integer("word", word, 0xFFFFFFFF))

    @property
    def temperature(self) -> Temperature:
        """The two temperature setting bytes, as a Temperature."""
        return Temperature(*self._get_u8s("Pelta_GRL_GetTemperature", 2))

    @temperature.setter
    def temperature(self, value: tuple[int, int]) -> None:
        first, second = V.pair("temperature", value)
        self._call("Pelta_GRL_SetTemperature", V.integer("first", first, 0xFF), V.integer("second", second, 0xFF))

    @property
    def sleep_time(self) -> int:
        """The 16-bit sleep time (assigning sets it with option 0; see set_sleep_time)."""
        value = ctypes.c_uint16()
        self._call("Pelta_GRL_GetSleepTime", value)
        return value.value

    @sleep_time.setter
    def sleep_time(self, value: int) -> None:
        self.set_sleep_time(value)

    def set_sleep_time(self, value: int, option: int = 0) -> None:
        """Sets the 16-bit sleep time with an option byte."""
        self._call("Pelta_GRL_SetSleepTime", V.integer("sleep_time", value, 0xFFFF), V.integer("option", option, 0xFF))

    @property
    def network(self) -> NetworkSettings:
        """The reader's network settings, as NetworkSettings."""
        a, m, g, p = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_uint16()
        self._call("Pelta_GRL_GetNetworkInfo", a, m, g, p)
        ip = ipaddress.IPv4Address
        return NetworkSettings(ip(a.value), ip(m.value), ip(g.value), p.value)

    @network.setter
    def network(self, value: NetworkSettings) -> None:
        if not isinstance(value, NetworkSettings):
            raise TypeError(f"the network settings must be NetworkSettings, not {type(value).__name__}")
        values = [int(ipaddress.IPv4Address(v)) for v in (value.address, value.mask, value.gateway)]
        self._call("Pelta_GRL_SetNetworkInfo", *values, V.integer("port", value.port, 0xFFFF))

    # ---- inventory ---------------------------------------------------------------------------

    def inventory(self, seconds: float | None = None, max_tags: int | None = None, unique: bool = False,
                  air: Air | str = Air.ISO, option: int = 0, parameter: int = 0) -> "Inventory":
        """Starts an inventory and returns an iterator of TagReport that runs until the caller
        stops it: leave the loop (break), call its close(), close the Reader or leave its `with`
        block, and the reader's inventory is stopped. `seconds` ends it after that long,
        `max_tags` once that many distinct UIIs have been reported, and `unique=True` yields each
        UII once. A finite inventory (`parameter` rounds) also ends when the reader reports it
        done. Until it ends no other call can be made on this Reader."""
        if seconds is not None:
            if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
                raise TypeError(f"seconds must be a number, not {type(seconds).__name__}")
            if not seconds > 0:
                raise ValueError("seconds must be above 0")
        if max_tags is not None and V.integer("max_tags", max_tags, 2**31) == 0:
            raise ValueError("max_tags must be at least 1")
        if not isinstance(unique, bool):
            raise TypeError(f"unique must be a bool, not {type(unique).__name__}")
        inv = Inventory(self, V.air(air), seconds, max_tags, unique,
                        V.integer("option", option, 0xFF), V.integer("parameter", parameter, 0xFFFFFFFF))
        return inv

    # ---- tag access --------------------------------------------------------------------------

    def select(self, uii: bytes | str, air: Air | str = Air.ISO) -> Selection:
        """Singles out the tag whose UII is `uii` (bytes, or hexadecimal text such as a
        TagReport's `uii.hex()`) for tag access: sets the reader's select rule (ISO) or sort rule
        (GB) to match the UII bank from bit 0x20 against it, keeping the rule's other fields.
        Returns a Selection whose read, write, lock, kill, ... reach that tag alone; close it (or
        leave its `with` block) to put back the rule in force before. A new select closes the
        previous Selection first."""
        family, value = V.air(air), uii_of(uii)
        with self._lock:
            self._check("select")
            if self._selection is not None:
                self._selection.close()
            self._selection = Selection(self, value, family)
            return self._selection

    def _access(self, family: Air, start: str, start_args: tuple[Any, ...], code_name: str,
                timeout: float) -> TagAccess:
        ms = V.milliseconds("timeout", timeout)
        rec = G.TagRespRecord()
        collector = f"Pelta_{family.value}_GetTagResp"
        with self._lock:
            self._call(f"Pelta_{family.value}_{start}", *start_args, tag_access=True)
            self._call(collector, G.COMMAND_CODES[f"PELTA_CMD_{family.value}_{code_name}"], rec, ms, tag_access=True)
        return TagAccess(bytes(rec.uii[:rec.uii_len]), bytes(rec.block))

    def read_tag(self, bank: Bank, address: int, count: int, password: bytes = NO_PASSWORD,
                 air: Air | str = Air.ISO, option: int = 0, timeout: float = 2.0) -> ReadResult:
        """Reads `count` words (1 to 123) at word `address` of memory `bank` of the tag the reader
        singles out; returns the words and the tag that answered. Raises TagError when the tag
        refuses."""
        family, ms = V.air(air), V.milliseconds("timeout", timeout)
        args = (V.integer("option", option, 0xFF), V.password(password), V.bank(bank),
                V.integer("address", address, 0xFFFF), V.integer("count", count, 123, 1))
        rec, words, data = G.TagRespRecord(), ctypes.c_uint8(), bytearray(246)
        with self._lock:
            self._call(f"Pelta_{family.value}_ReadTag", *args, tag_access=True)
            self._call(f"Pelta_{family.value}_GetReadTagResp", rec, words, data, ms, tag_access=True)
        return ReadResult(bytes(rec.uii[:rec.uii_len]), bytes(rec.block), bytes(data[:2 * words.value]))

    def read(self, bank: Bank, address: int, count: int, password: bytes = NO_PASSWORD,
             air: Air | str = Air.ISO, option: int = 0, timeout: float = 2.0) -> bytes:
        """Reads `count` words at word `address` of memory `bank` and returns them as bytes, two a
        word as on the tag (read_tag also gives the tag that answered)."""
        return self.read_tag(bank, address, count, password, air, option, timeout).data

    def write(self, bank: Bank, address: int, data: bytes, password: bytes = NO_PASSWORD,
              air: Air | str = Air.ISO, option: int = 0, timeout: float = 2.0) -> TagAccess:
        """Writes `data` (1 to 123 words, two bytes a word as they go on the tag) at word `address`
        of memory `bank`; returns the tag that answered."""
        family = V.air(air)
        data = V.words("data", data, 123)
        args = (V.integer("option", option, 0xFF), V.password(password), V.bank(bank),
                V.integer("address", address, 0xFFFF), len(data) // 2, data)
        return self._access(family, "WriteTag", args, "WRITE", timeout)

    def erase(self, bank: Bank, address: int, count: int, password: bytes = NO_PASSWORD, option: int = 0,
              timeout: float = 2.0) -> TagAccess:
        """Erases `count` words at word `address` of memory `bank` (GB/T 29768 only)."""
        args = (V.integer("option", option, 0xFF), V.password(password), V.bank(bank),
                V.integer("address", address, 0xFFFF), V.integer("count", count, 0xFF, 1))
        return self._access(Air.GB, "EraseTag", args, "ERASE", timeout)

    def lock(self, first: int, second: int, third: int | None = None, password: bytes = NO_PASSWORD,
             air: Air | str = Air.ISO, timeout: float = 2.0) -> TagAccess:
        """Locks with the reader's lock bytes: two under ISO, three under GB (`third`)."""
        family = V.air(air)
        args: list[Any] = [V.password(password), V.integer("first", first, 0xFF), V.integer("second", second, 0xFF)]
        if family is Air.GB:
            args.append(V.integer("third", 0 if third is None else third, 0xFF))
        elif third is not None:
            raise ValueError("an ISO lock takes two lock bytes: leave third out")
        return self._access(family, "LockTag", tuple(args), "LOCK", timeout)

    def kill(self, password: bytes, air: Air | str = Air.ISO, timeout: float = 2.0) -> TagAccess:
        """Kills the tag the reader singles out, with its 4-byte kill password."""
        family = V.air(air)
        return self._access(family, "KillTag", (V.password(password),), "KILL", timeout)

    def block_write(self, bank: Bank, address: int, data: bytes, password: bytes = NO_PASSWORD,
                    option: int = 0) -> int:
        """Writes `data` (1 to 122 words) in one exchange (ISO/IEC 18000-63 only); returns the
        number of words the reply reports. A tag error raises TagError with `tag_error`."""
        data = V.words("data", data, 122)
        count = ctypes.c_uint16(len(data) // 2)
        self._call("Pelta_ISO_BlockWriteTag", V.integer("option", option, 0xFF), V.password(password), V.bank(bank),
                   V.integer("address", address, 0xFFFF), count, data, tag_access=True)
        return count.value

    def block_erase(self, bank: Bank, address: int, count: int, password: bytes = NO_PASSWORD,
                    option: int = 0) -> int:
        """Erases `count` words in one exchange (ISO/IEC 18000-63 only); returns the number of
        words the reply reports. A tag error raises TagError with `tag_error`."""
        words = ctypes.c_uint16(V.integer("count", count, 0xFFFF, 1))
        self._call("Pelta_ISO_BlockEraseTag", V.integer("option", option, 0xFF), V.password(password), V.bank(bank),
                   V.integer("address", address, 0xFFFF), words, tag_access=True)
        return words.value

    # ---- firmware update ---------------------------------------------------------------------

    def update_firmware(self, image: PathOrBytes, progress: Callable[[int, int], None] | None = None,
                        format: str = DEFAULT_FORMAT, timeout: float = 5.0) -> int:
        """Sends a firmware image (bytes, or the path of a file) and returns the value of the
        reader's final report, 0: a non-zero value, the reader's own end of a failed update,
        raises ReaderStatusError with that value as `status`, with no abort sent (the reader has
        ended the update). `format` is the block format the reader's firmware takes:
        "xmodem-1k" (XMODEM-1K packets of 1024 data bytes padded with 0x1A, with CRC-16; the
        default), "raw" (raw blocks of 128 bytes, the last padded with 0xFF) or "raw:N" (of N
        bytes). `progress(blocks_sent, blocks)` is called after each block. A failure raises,
        after the update has been aborted."""
        data = V.image(image)
        blocks = block_format(format)
        count = blocks.count(data)
        if progress is not None and not callable(progress):
            raise TypeError("progress must be callable")
        ms = V.milliseconds("timeout", timeout)

        def step(sub: int, payload: bytes, what: str) -> None:
            rc = self._raw("Pelta_GRL_Update", sub, len(payload), payload or None, ms)
            if rc == G.RC_OK:
                return
            hint = ""
            if sub == UPDATE_BLOCK and rc in (G.RC_BAD_REPLY, G.RC_TIMEOUT):
                # A reader that takes another block format answers a block with junk or silence.
                hint = f"; the reader may take another block format than {blocks.name}: see format="
            raise self._error(rc, "Pelta_GRL_Update", detail=f"{what}{hint}")

        with self._lock:
            self._check("Pelta_GRL_Update")
            step(UPDATE_BEGIN, count.to_bytes(2, "big"), "beginning the update")
            try:
                step(UPDATE_WAIT, b"", "waiting for the reader's transfer request")
                for i, block in enumerate(blocks.blocks(data)):
                    step(UPDATE_BLOCK, block, f"block {i + 1} of {count}")
                    if progress is not None:
                        progress(i + 1, count)
                code, value = ctypes.c_uint8(), ctypes.c_uint8()
                while True:
                    rc = self._raw("Pelta_GRL_RecvUpdate", code, value, ms)
                    if rc != G.RC_OK:
                        raise self._error(rc, "Pelta_GRL_RecvUpdate")
                    if code.value == UPDATE_DONE:
                        break
            except BaseException:
                try:
                    self._raw("Pelta_GRL_Update", UPDATE_ABORT, 0, None, ms)
                except Exception:
                    pass
                raise
            if value.value != 0:
                raise ReaderStatusError(value.value, "Pelta_GRL_RecvUpdate",
                                        f"installing the firmware: the reader's final report has the value "
                                        f"{value.value}, so the firmware was not installed", status=value.value)
            return 0


def _connect_error(address: str, port: int, timeout: float) -> str | None:
    """The operating system's reason why a connection to address:port fails, if it still does."""
    try:
        socket.create_connection((address, port), timeout=timeout).close()
    except OSError as e:
        return e.strerror or str(e)
    return None


def _device_error(given: str) -> str | None:
    """The operating system's reason why the device behind a link cannot be opened (POSIX); the
    device is named unless it is what the caller gave."""
    if sys.platform == "win32":
        return None
    device = os.environ.get(f"PELTA_{given}", f"/dev/ttyS{int(given[3:]) - 1}") if is_com_name(given) else given
    try:
        os.close(os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
    except OSError as e:
        return e.strerror if device == given else f"{device}: {e.strerror}"
    return f"{device} opens, but the port could not be taken: another program may hold it"
