"""The inventory iterator: a running inventory of one Reader, stopped when the loop is left."""
from __future__ import annotations

import time
import weakref
from typing import TYPE_CHECKING, Iterator

from . import _generated as G
from ._lowlevel import LOCK
from .errors import error_for
from .records import Air, TagReport

if TYPE_CHECKING:
    from .reader import Reader

__all__ = ["Inventory", "COLLECT_MS", "ANSWER_MS"]

COLLECT_MS = 200    # one collector call of an inventory; a timeout only means "no tag yet"
ANSWER_MS = 2000    # an inventory stop


class Inventory(Iterator[TagReport]):
    """A running inventory: iterate it for TagReports. Leaving the loop early (break), close(),
    leaving its `with` block or closing the Reader stops the reader's inventory."""

    def __init__(self, reader: "Reader", air: Air, seconds: float | None, max_tags: int | None, unique: bool,
                 option: int, parameter: int) -> None:
        self._reader = reader
        self.air = air
        self._max_tags = max_tags
        self._unique = unique
        self._seen: set[bytes] = set()
        self.running = False
        self._stop_fn = f"Pelta_{air.value}_InventoryStop"
        self._collect_fn = f"Pelta_{air.value}_GetTagUii"
        with LOCK:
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
        while self.running:
            limit = COLLECT_MS
            if self._deadline is not None:
                left = self._deadline - time.monotonic()
                if left <= 0:
                    break
                limit = max(1, min(limit, int(left * 1000)))
            rec = G.TagUiiRecord()
            rc = self._reader._raw(self._collect_fn, rec, limit, inventory=self)
            if rc == G.RC_TIMEOUT or rc == G.RC_BAD_REPLY:
                continue  # no report yet, or a garbled one that the library has passed over
            if rc == G.RC_DEVICE_STATUS_22:
                break  # a finite inventory has run all its rounds
            if rc != G.RC_OK:
                error = error_for(rc, self._collect_fn)
                self._stop(quiet=True)
                raise error
            report = TagReport(bytes(rec.uii[:rec.uii_len]), (rec.first, rec.second), bytes(rec.block))
            new = report.uii not in self._seen
            self._seen.add(report.uii)
            if self._unique and not new:
                continue
            if self._max_tags is not None and len(self._seen) >= self._max_tags:
                self.close()
            return report
        self.close()
        raise StopIteration

    def _stop(self, quiet: bool) -> None:
        with LOCK:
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
