"""The inventory iterator: a running inventory of one Reader, stopped when the loop is left."""
from __future__ import annotations

import ctypes
import operator
import struct
import time
import weakref
from itertools import repeat
from typing import Any, Callable, Iterable, Iterator, cast

from . import _generated as G
from ._owner import ReaderLink
from .records import Air, TagReport

__all__ = ["Inventory", "COLLECT_MS", "ANSWER_MS", "BATCH"]

COLLECT_MS = 200    # one collector call of an inventory; a timeout only means "no tag yet"
ANSWER_MS = 2000    # an inventory stop


BATCH = 192         # reports taken a collector call: every one already waiting, up to this many

# One TagUiiRecord as struct fields: the two words with the block, uii_len and the whole UII array.
_RECORD = struct.Struct("=10sB%ds" % len(G.TagUiiRecord().uii))
assert [getattr(G.TagUiiRecord, f).offset for f in ("first", "second", "block", "uii_len", "uii")] == [0, 2, 4, 10, 11]
assert _RECORD.size == ctypes.sizeof(G.TagUiiRecord)
_LEN = getattr(G.TagUiiRecord, "uii_len").offset
_UIIS = len(G.TagUiiRecord().uii)
# A batch whose reports all carry UIIs of one length (the usual case: one kind of tag) is
# unpacked with that length, which copies no more than the UII.
_SAME_LENGTH = {n: struct.Struct(f"=10sx{n}s{_UIIS - n}x") for n in range(_UIIS + 1)}
# A TagReport holds (words and block, uii) as bytes, the order of the record and of these formats.
_new_report = cast("Callable[[type[TagReport], Iterable[Any]], TagReport]", tuple.__new__)
_uii_of = operator.itemgetter(1)


class Inventory(Iterator[TagReport]):
    """A running inventory: iterate it for TagReports. Leaving the loop early (break), close(),
    leaving its `with` block or closing the Reader stops the reader's inventory.

    Each step that finds no report left takes every report already waiting in one call of the
    session's bulk collector (up to BATCH), and hands them out one at a time."""

    def __init__(self, reader: ReaderLink, air: Air, seconds: float | None, max_tags: int | None, unique: bool,
                 option: int, parameter: int) -> None:
        self._reader = reader
        self.air = air
        self._max_tags = max_tags
        self._unique = unique
        self._seen: set[bytes] = set()
        self._reports: list[TagReport] = []    # taken from the reader by the last collector call
        self._batch: Iterator[TagReport] = iter(self._reports)  # those not yet handed out
        self.running = False
        self._stop_fn = f"Pelta_{air.value}_InventoryStop"
        self._collect_fn = f"pelta_{air.value.lower()}_get_tag_uiis"
        self._collect = reader.library.raw(self._collect_fn)
        self._records = (G.TagUiiRecord * BATCH)()
        self._view = memoryview(self._records).cast("B")
        self._count = ctypes.c_uint32()
        with reader._lock:
            start = f"Pelta_{air.value}_InventoryContinue"
            reader._check(start)
            rc = reader._raw(start, option, parameter)
            if rc != G.RC_OK:
                raise reader._error(rc, start)
            self.running = True
            reader._inventory = weakref.ref(self)
        self._deadline = None if seconds is None else time.monotonic() + seconds

    @property
    def seen(self) -> frozenset[bytes]:
        """The distinct UIIs reported so far."""
        return frozenset(self._seen)

    def __iter__(self) -> Iterator[TagReport]:
        return self._each()

    def _each(self) -> Iterator[TagReport]:
        # The loop of `for tag in inventory`: the reports of each collector call are handed out
        # straight from their list. __next__ takes from the same list iterator, so the two may
        # be mixed; close() empties the list, which ends the batch at once.
        while True:
            batch = self._batch
            yield from batch
            if batch is self._batch and not self._refill():  # else __next__ took a new batch meanwhile
                return

    def __next__(self) -> TagReport:
        for report in self._batch:
            return report
        if self._refill():
            return next(self._batch)
        raise StopIteration

    def _refill(self) -> bool:
        """Waits for the next reports and makes them the batch; False when the inventory ends."""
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
                error = reader._error(rc, self._collect_fn)
                self._stop(quiet=True)
                raise error
            if self._take(self._count.value):
                return True
        self.close()
        return False

    def _take(self, count: int) -> bool:
        """Turns the first `count` records into TagReports, the new batch; whether any is to be
        handed out."""
        new, cls, view = _new_report, TagReport, self._view[:count * _RECORD.size]
        lengths = view[_LEN::_RECORD.size]
        n = lengths[0]
        if lengths.tobytes() == bytes((n,)) * count:
            reports = list(map(new, repeat(cls), _SAME_LENGTH[n].iter_unpack(view)))
        else:
            reports = [new(cls, (head, uii[:n])) for head, n, uii in _RECORD.iter_unpack(view)]
        seen = self._seen
        if self._unique or self._max_tags is not None:
            kept = []
            for report in reports:
                new_uii = report.uii not in seen
                seen.add(report.uii)
                if self._unique and not new_uii:
                    continue
                kept.append(report)
                if self._max_tags is not None and len(seen) >= self._max_tags:
                    self._stop(quiet=False)
                    break
            reports = kept
        else:
            seen.update(map(_uii_of, reports))
        self._reports = reports
        self._batch = iter(reports)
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
            raise self._reader._error(rc, self._stop_fn)

    def close(self) -> None:
        """Stops the reader's inventory (a second close does nothing)."""
        self._reports.clear()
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
