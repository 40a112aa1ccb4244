"""A Pythonic view of one reader link.

The library holds one link for the whole process and is not thread-safe, and so is this layer:
only one Reader can be open at a time, and a Reader's calls must not overlap (an overlapping call
raises RuntimeError instead of corrupting the exchange in progress).
"""
import ctypes
import ipaddress
import threading
import time
from dataclasses import dataclass

from . import _codes as C
from . import _records as R
from ._codes import PeltaError
from ._lowlevel import load_library

__all__ = ["Reader", "ReaderIdentity", "TagReport", "TagAccess", "ReadResult", "FrequencyPlan"]

COLLECT_MS = 200    # one collector call of an inventory; a timeout only means "no tag yet"
ANSWER_MS = 2000    # a tag access answer or an inventory stop
NO_PASSWORD = b"\0\0\0\0"

# Reply codes of the access starters, awaited by the access collector.
_ISO_CODES = {"write": 0x005F, "lock": 0x0060, "kill": 0x0061}
_GB_CODES = {"write": 0x003F, "lock": 0x0041, "kill": 0x0042}

# Results that mean the link itself failed, as opposed to a status the reader reported.
_LINK_FAILURES = {C.RC_INVALID_HANDLE, C.RC_SYSTEM_ERROR, C.RC_INVALID_PARAM, C.RC_BAD_REPLY, C.RC_WRITE_FAILED,
                  C.RC_READ_FAILED, C.RC_NOT_CONNECTED, C.RC_CONNECTION_RESET, C.RC_OPEN_FAILED}


@dataclass(frozen=True)
class ReaderIdentity:
    """The reader's identity reply: its first two 32-byte blocks and the rest (zero-padded, since
    the library does not tell how many tail bytes the reader sent)."""
    block_a: bytes
    block_b: bytes
    tail: bytes

    @property
    def strings(self):
        """The three parts as text, each up to its first NUL byte."""
        return tuple(part.split(b"\0", 1)[0].decode("latin-1") for part in (self.block_a, self.block_b, self.tail))


@dataclass(frozen=True)
class TagReport:
    """One inventory report: the tag's UII, the report's two words and its six-byte block."""
    uii: bytes
    words: tuple
    block: bytes


@dataclass(frozen=True)
class TagAccess:
    """The tag that answered an access: its UII and the reply's six-byte block."""
    uii: bytes
    block: bytes


@dataclass(frozen=True)
class ReadResult:
    """A read reply: the tag that answered and the words read, two bytes a word as on the tag."""
    uii: bytes
    block: bytes
    data: bytes


@dataclass(frozen=True)
class FrequencyPlan:
    """The reader's frequency plan; the values mean what the reader's firmware says."""
    lead: int
    first: int
    second: int
    third: int
    trail: int


def _password(password):
    if not isinstance(password, (bytes, bytearray)):
        raise TypeError(f"password must be 4 bytes, not {type(password).__name__}")
    if len(password) != 4:
        raise ValueError(f"password must be 4 bytes, not {len(password)}")
    return bytes(password)


def _int(name, value, hi):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not 0 <= value <= hi:
        raise ValueError(f"{name} must be 0 to {hi}, not {value}")
    return value


class Reader:
    """One link to a reader. Open it with `Reader.open_tcp` or `Reader.open_serial`; use it as a
    context manager, or call `close`. Library failures raise PeltaError."""

    _current = None           # the open Reader of this process, if any
    _open_lock = threading.Lock()

    def __init__(self, lib, handle):
        self._lib = lib
        self._handle = handle
        self._busy = threading.Lock()
        self._inventory = False

    # ---- the link ----------------------------------------------------------------------------

    @classmethod
    def _open(cls, name, opener, library):
        lib = load_library(library) if library else load_library()
        with cls._open_lock:
            if cls._current is not None:
                raise RuntimeError("the library holds one link per process: close the open Reader first")
            handle = ctypes.c_int32(-1)
            rc = opener(lib, handle)
            if rc != C.RC_OK:
                raise PeltaError(rc, name)
            reader = cls(lib, handle.value)
            cls._current = reader
            return reader

    @classmethod
    def open_tcp(cls, address, port, timeout_ms=3000, library=None):
        """Connects to a reader at IPv4 `address` (dotted decimal) and TCP `port` within
        `timeout_ms` milliseconds."""
        if not isinstance(address, str):
            raise TypeError(f"address must be a str, not {type(address).__name__}")
        try:
            ipaddress.IPv4Address(address)
        except ValueError:
            raise ValueError(f"address must be a dotted-decimal IPv4 address, not {address!r}") from None
        _int("port", port, 0xFFFF)
        if port == 0:
            raise ValueError("port must be 1 to 65535")
        _int("timeout_ms", timeout_ms, 0xFFFFFFFF)
        name = "Pelta_GRL_OpenNetConnection"
        return cls._open(name, lambda lib, h: getattr(lib, name)(h, address.encode("ascii"), port, timeout_ms),
                         library)

    @classmethod
    def open_serial(cls, port, library=None):
        """Opens serial port `port` ("COM3"; on POSIX systems the device named by the environment
        variable PELTA_COM3, else /dev/ttyS2)."""
        if not isinstance(port, str):
            raise TypeError(f"port must be a str, not {type(port).__name__}")
        return cls._open("Pelta_GRL_OpenDevice", lambda lib, h: lib.Pelta_GRL_OpenDevice(h, port.encode("ascii")),
                         library)

    @property
    def handle(self):
        return self._handle

    @property
    def closed(self):
        return Reader._current is not self

    @property
    def library(self):
        """The low layer: the library's functions with checked arguments."""
        return self._lib

    def close(self):
        """Closes the link (a second close does nothing)."""
        with Reader._open_lock:
            if Reader._current is not self:
                return
            with self._guard(allow_inventory=True):
                rc = self._lib.Pelta_GRL_CloseDevice(self._handle)
            Reader._current = None
        if rc != C.RC_OK:
            raise PeltaError(rc, "Pelta_GRL_CloseDevice")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return f"<pelta.Reader handle={self._handle}{' closed' if self.closed else ''}>"

    # ---- calls -------------------------------------------------------------------------------

    class _Guard:
        def __init__(self, reader, allow_inventory):
            self.reader = reader
            self.allow_inventory = allow_inventory

        def __enter__(self):
            r = self.reader
            if not r._busy.acquire(blocking=False):
                raise RuntimeError("calls on a Reader must not overlap: the library is not thread-safe")
            if r._inventory and not self.allow_inventory:
                r._busy.release()
                raise RuntimeError("an inventory is running: finish or close its iterator first")

        def __exit__(self, *exc):
            self.reader._busy.release()

    def _guard(self, allow_inventory=False):
        return Reader._Guard(self, allow_inventory)

    def _call(self, name, *args, allow_inventory=False):
        """Runs one library function on this link and raises PeltaError unless it succeeds."""
        rc = self._raw(name, *args, allow_inventory=allow_inventory)
        if rc != C.RC_OK:
            raise PeltaError(rc, name)

    def _raw(self, name, *args, allow_inventory=False):
        if self.closed:
            # The handle of a closed link may be reused by the next one: never pass it on.
            raise PeltaError(C.RC_INVALID_HANDLE, name)
        with self._guard(allow_inventory):
            return getattr(self._lib, name)(self._handle, *args)

    # ---- identity ----------------------------------------------------------------------------

    def info(self):
        """The reader's identity."""
        rec = R.ReaderInfo()
        self._call("Pelta_GRL_GetInfo", rec)
        return ReaderIdentity(bytes(rec.block_a), bytes(rec.block_b), bytes(rec.tail))

    def status(self):
        """The reader's 16-bit status word."""
        word = ctypes.c_uint16()
        self._call("Pelta_GRL_GetDeviceSta", word)
        return word.value

    # ---- settings ----------------------------------------------------------------------------

    def get_rf_power(self):
        """The two transmit power bytes."""
        first, second = ctypes.c_uint8(), ctypes.c_uint8()
        self._call("Pelta_GRL_GetRFPower", first, second)
        return first.value, second.value

    def set_rf_power(self, first, second):
        """Sets the two transmit power bytes."""
        self._call("Pelta_GRL_SetRFPower", _int("first", first, 0xFF), _int("second", second, 0xFF))

    def get_frequency(self):
        """The frequency plan."""
        rec = R.FreqParam()
        self._call("Pelta_GRL_GetFreq", rec)
        return FrequencyPlan(rec.lead, rec.first, rec.second, rec.third, rec.trail)

    def set_frequency(self, plan):
        """Sets the frequency plan from a FrequencyPlan."""
        if not isinstance(plan, FrequencyPlan):
            raise TypeError(f"plan must be a FrequencyPlan, not {type(plan).__name__}")
        rec = R.FreqParam(lead=_int("lead", plan.lead, 0xFF), first=_int("first", plan.first, 0xFFFF),
                          second=_int("second", plan.second, 0xFFFF), third=_int("third", plan.third, 0xFFFF),
                          trail=_int("trail", plan.trail, 0xFF))
        self._call("Pelta_GRL_SetFreq", rec)

    # ---- inventory ---------------------------------------------------------------------------

    def inventory(self, seconds=2.0, gb=False, max_tags=None, option=0, parameter=0):
        """Runs an inventory (ISO/IEC 18000-63, or GB/T 29768 with gb=True) and yields a TagReport
        for every report, for `seconds` seconds (None: no time limit) or until `max_tags` distinct
        UIIs have been reported. A status the reader reports ends it; a failing link raises
        PeltaError. The inventory is stopped when the iterator ends or is closed; until then no
        other call can be made on this Reader. Over TCP a silent reader is noticed only every 4 s,
        so the end can come that much later than `seconds`."""
        if seconds is not None:
            if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
                raise TypeError(f"seconds must be a number, not {type(seconds).__name__}")
            if not seconds > 0:
                raise ValueError("seconds must be above 0")
        if max_tags is not None and _int("max_tags", max_tags, 2**31) == 0:
            raise ValueError("max_tags must be at least 1")
        _int("option", option, 0xFF)
        _int("parameter", parameter, 0xFFFFFFFF)
        if seconds is None and max_tags is None:
            raise ValueError("give seconds, max_tags or both")
        return self._run_inventory("GB" if gb else "ISO", seconds, max_tags, option, parameter)

    def _run_inventory(self, family, seconds, max_tags, option, parameter):
        # The link belongs to the inventory from its first step until its stop.
        if self.closed:
            raise PeltaError(C.RC_INVALID_HANDLE, f"Pelta_{family}_InventoryContinue")
        with self._guard():
            self._inventory = True
        failed = False
        try:
            self._call(f"Pelta_{family}_InventoryContinue", option, parameter, allow_inventory=True)
            deadline = None if seconds is None else time.monotonic() + seconds
            seen = set()
            while deadline is None or time.monotonic() < deadline:
                rec = R.TagUiiRecord()
                rc = self._raw(f"Pelta_{family}_GetTagUii", rec, COLLECT_MS, allow_inventory=True)
                if rc == C.RC_TIMEOUT:
                    continue
                if rc != C.RC_OK:
                    if rc in _LINK_FAILURES:
                        raise PeltaError(rc, f"Pelta_{family}_GetTagUii")
                    break  # the reader's own report ends the inventory
                report = TagReport(bytes(rec.uii[:rec.uii_len]), (rec.first, rec.second), bytes(rec.block))
                seen.add(report.uii)
                yield report
                if max_tags is not None and len(seen) >= max_tags:
                    break
        except GeneratorExit:
            raise  # closed early: a failing stop still raises
        except BaseException:
            failed = True  # the first failure is the one to report
            raise
        finally:
            try:
                if not self.closed:
                    rc = self._raw(f"Pelta_{family}_InventoryStop", ANSWER_MS, allow_inventory=True)
                    if rc != C.RC_OK and not failed:
                        raise PeltaError(rc, f"Pelta_{family}_InventoryStop")
            finally:
                self._inventory = False

    # ---- tag access --------------------------------------------------------------------------

    def _collect_access(self, family, op, gb, timeout_ms):
        codes = _GB_CODES if gb else _ISO_CODES
        rec = R.TagRespRecord()
        self._call(f"Pelta_{family}_GetTagResp", codes[op], rec, timeout_ms)
        return TagAccess(bytes(rec.uii[:rec.uii_len]), bytes(rec.block))

    def read(self, bank, address, count, password=NO_PASSWORD, gb=False, option=0, timeout_ms=ANSWER_MS):
        """Reads `count` words at word `address` of memory `bank` of the tag the reader singles out."""
        family = "GB" if gb else "ISO"
        args = (_int("option", option, 0xFF), _password(password), _int("bank", bank, 0xFF),
                _int("address", address, 0xFFFF), _int("count", count, 0xFF))
        _int("timeout_ms", timeout_ms, 0xFFFF)
        self._call(f"Pelta_{family}_ReadTag", *args)
        rec, words, data = R.TagRespRecord(), ctypes.c_uint8(), bytearray(246)
        self._call(f"Pelta_{family}_GetReadTagResp", rec, words, data, timeout_ms)
        return ReadResult(bytes(rec.uii[:rec.uii_len]), bytes(rec.block), bytes(data[:2 * words.value]))

    def write(self, bank, address, data, password=NO_PASSWORD, gb=False, option=0, timeout_ms=ANSWER_MS):
        """Writes `data` (1 to 123 words, two bytes a word as they go on the tag) at word `address`
        of memory `bank`."""
        family = "GB" if gb else "ISO"
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError(f"data must be bytes, not {type(data).__name__}")
        if len(data) % 2 or not 2 <= len(data) <= 246:
            raise ValueError(f"data must be 1 to 123 words (an even number of 2 to 246 bytes), not {len(data)} bytes")
        args = (_int("option", option, 0xFF), _password(password), _int("bank", bank, 0xFF),
                _int("address", address, 0xFFFF), len(data) // 2, bytes(data))
        _int("timeout_ms", timeout_ms, 0xFFFF)
        self._call(f"Pelta_{family}_WriteTag", *args)
        return self._collect_access(family, "write", gb, timeout_ms)

    def lock(self, first, second, third=None, password=NO_PASSWORD, gb=False, timeout_ms=ANSWER_MS):
        """Locks with the reader's lock bytes: two under ISO, three under GB (`third`)."""
        family = "GB" if gb else "ISO"
        args = [_password(password), _int("first", first, 0xFF), _int("second", second, 0xFF)]
        if gb:
            args.append(_int("third", 0 if third is None else third, 0xFF))
        elif third is not None:
            raise ValueError("an ISO lock takes two lock bytes: leave third out")
        _int("timeout_ms", timeout_ms, 0xFFFF)
        self._call(f"Pelta_{family}_LockTag", *args)
        return self._collect_access(family, "lock", gb, timeout_ms)

    def kill(self, password, gb=False, timeout_ms=ANSWER_MS):
        """Kills the tag the reader singles out, with its 4-byte kill password."""
        family = "GB" if gb else "ISO"
        password = _password(password)
        _int("timeout_ms", timeout_ms, 0xFFFF)
        self._call(f"Pelta_{family}_KillTag", password)
        return self._collect_access(family, "kill", gb, timeout_ms)
