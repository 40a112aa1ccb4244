"""The inventory iterator: a running inventory of one Reader, stopped when the loop is left."""
from __future__ import annotations

import ctypes
import struct
import time
import weakref
from typing import TYPE_CHECKING, Callable, Iterator, cast

from . import _generated as G
from .errors import error_for
from .records import Air, TagReport

if TYPE_CHECKING:
    from .reader import Reader

__all__ = ["Inventory", "COLLECT_MS", "ANSWER_MS", "BATCH"]

COLLECT_MS = 200    # one collector call of an inventory; a timeout only means "no tag yet"
ANSWER_MS = 2000    # an inventory stop


BATCH = 256         # reports taken a collector call: every one already waiting, up to this many

_SIZE = ctypes.sizeof(G.TagUiiRecord)
_FIRST, _BLOCK, _LEN, _UII = (getattr(G.TagUiiRecord, f).offset for f in ("first", "block", "uii_len", "uii"))
_WORDS = struct.Struct("=HH")  # first and second, side by side
assert getattr(G.TagUiiRecord, "second").offset == _FIRST + 2


class Inventory(Iterator[TagReport]):
    """A running inventory: iterate it for TagReports. Leaving the loop early (break), close(),
    leaving its `with` block or closing the Reader stops the reader's inventory.

    Each step that finds no report left takes every report already waiting in one call of the
    session's bulk collector (up to BATCH), and hands them out one at a time."""

    def __init__(self, reader: "Reader", air: Air, seconds: float | None, max_tags: int | None, unique: bool,
                 option: int, parameter: int) -> None:
        self._reader = reader
        self.air = air
        self._max_tags = max_tags
        self._unique = unique
        self._seen: set[bytes] = set()
        self._ready: list[TagReport] = []   # taken from the reader, not yet handed out, last first
        self.running = False
        self._stop_fn = f"Pelta_{air.value}_InventoryStop"
        self._collect_fn = f"pelta_{air.value.lower()}_get_tag_uiis"
        self._collect = reader.library.raw(self._collect_fn)
        self._records = (G.TagUiiRecord * BATCH)()
        self._count = ctypes.c_uint32()
        with reader._lock:
            start = f"Pelta_{air.value}_InventoryContinue"
            reader._check(start)
            rc = reader._raw(start, option, parameter)
            if rc != G.RC_OK:
                raise error_for(rc, start)
            self.running = True
            reader._inventory = weakref.ref(self)
        self._deadline = None if seconds is None else time.monotonic() + seconds

    @property
    def seen(self) -> frozenset[bytes]:
        """The distinct UIIs reported so far."""
        return frozenset(self._seen)

    def __iter__(self) -> "Inventory":
        return self

    def __next__(self) -> TagReport:
        if self._ready:
            return self._ready.pop()
        while self.running:
            limit = COLLECT_MS
            if self._deadline is not None:
                left = self._deadline - time.monotonic()
                if left <= 0:
                    break
                limit = max(1, min(limit, int(left * 1000)))
            reader = self._reader
            with reader._lock:
                reader._check(self._collect_fn, self)
                rc = self._collect(reader._handle, self._records, BATCH, self._count, limit)
            if rc == G.RC_TIMEOUT or rc == G.RC_BAD_REPLY:
                continue  # no report yet, or a garbled one that the library has passed over
            if rc == G.RC_DEVICE_STATUS_22:
                break  # a finite inventory has run all its rounds
            if rc != G.RC_OK:
                error = error_for(rc, self._collect_fn)
                self._stop(quiet=True)
                raise error
            if self._take(self._count.value):
                return self._ready.pop()
        self.close()
        raise StopIteration

    def _take(self, count: int) -> bool:
        """Turns the first `count` records into TagReports, kept in `_ready` last first; whether
        any is to be handed out."""
        data = memoryview(self._records).cast("B")[:count * _SIZE].tobytes()
        words = cast("Callable[[bytes, int], tuple[int, int]]", _WORDS.unpack_from)
        reports = [TagReport(data[b + _UII:b + _UII + data[b + _LEN]], words(data, b + _FIRST),
                             data[b + _BLOCK:b + _BLOCK + 6])
                   for b in range(0, count * _SIZE, _SIZE)]
        seen = self._seen
        if self._unique or self._max_tags is not None:
            kept = []
            for report in reports:
                new = report.uii not in seen
                seen.add(report.uii)
                if self._unique and not new:
                    continue
                kept.append(report)
                if self._max_tags is not None and len(seen) >= self._max_tags:
                    self._stop(quiet=False)
                    break
            reports = kept
        else:
            seen.update([r.uii for r in reports])
        reports.reverse()
        self._ready = reports
        return bool(reports)

    def _stop(self, quiet: bool) -> None:
        with self._reader._lock:
            if not self.running:
                return
            self.running = False
            if self._reader.closed:
                return
            rc = self._reader._raw(self._stop_fn, ANSWER_MS, inventory=self)
        if rc != G.RC_OK and not quiet:
            raise error_for(rc, self._stop_fn)

    def close(self) -> None:
        """Stops the reader's inventory (a second close does nothing)."""
        self._ready = []
        self._stop(quiet=False)

    def __enter__(self) -> "Inventory":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A loop left with break drops the last reference: the inventory stops here.
        try:
            self._stop(quiet=True)
        except Exception:
            pass
