"""The asyncio face of pelta: the same Reader, each call run in a worker thread under the
Reader's own lock, so that the event loop never blocks on the reader, and the calls of several
Readers run at once:

    async def tags(url):
        async with await aio.Reader.open(url) as reader:
            return {tag.uii async for tag in reader.inventory(seconds=2)}
    first, second = await asyncio.gather(tags("tcp://127.0.0.1:4001"), tags("tcp://127.0.0.1:4002"))

A task cancelled while its call waits cancels the Reader (pelta.Reader.cancel), which ends the
library's wait at once, so the Reader is free for the next call.

    from pelta import aio
    async with await aio.Reader.open("tcp://127.0.0.1:4001") as reader:
        print(await reader.info())
        async with reader.inventory(seconds=2, unique=True) as tags:
            async for tag in tags:
                print(tag.uii.hex())

Leaving an `async for` with break drops the inventory, which stops it; `async with` (or
`await tags.aclose()`) stops it at a known point.
"""
from __future__ import annotations

import asyncio
import functools
import weakref
from typing import Any, AsyncIterator, Callable, Coroutine, TypeVar

from . import inventory as _inventory
from . import reader as _sync
from . import selection as _selection
from .firmware import DEFAULT_FORMAT
from .links import DEFAULT_TCP_PORT
from .records import (Air, DutyCycle, FrequencyPlan, NetworkSettings, PathOrBytes, ReaderIdentity, ReadResult,
                      RfPower, TagAccess, TagReport, Temperature)

__all__ = ["Reader", "Inventory", "Selection"]

T = TypeVar("T")


async def _run(reader: _sync.Reader | None, fn: Callable[..., T], *args: Any, **kwargs: Any) -> T:
    """Runs `fn` in a worker thread, holding the lock of `reader` (when there is one). When the
    awaiting task is cancelled, the Reader's wait is cancelled too and the worker let finish."""
    if reader is None:
        return await asyncio.to_thread(fn, *args, **kwargs)
    lock = reader._lock

    def locked() -> T:
        with lock:
            return fn(*args, **kwargs)
    task = asyncio.ensure_future(asyncio.to_thread(locked))
    try:
        return await asyncio.shield(task)
    except asyncio.CancelledError:
        reader.cancel()
        try:
            await task
        except BaseException:
            pass  # the worker's own outcome (Cancelled, most often) gives way to the cancellation
        raise


def _awaited(method: Callable[..., T]) -> Callable[..., Coroutine[Any, Any, T]]:
    """The awaited form of a method of the object that a wrapper holds as `sync`: the call runs
    through the wrapper's `_call`, in a worker thread."""
    name = method.__name__

    @functools.wraps(method)
    async def awaited(self: Any, *args: Any, **kwargs: Any) -> T:
        return await self._call(getattr(self.sync, name), *args, **kwargs)  # type: ignore[no-any-return]
    return awaited


def _next(inv: _inventory.Inventory) -> TagReport | None:
    return next(inv, None)


class Inventory(AsyncIterator[TagReport]):
    """An inventory for `async for`: started by the first step, stopped by aclose(), by leaving
    its `async with` block, or when it is dropped."""

    def __init__(self, reader: _sync.Reader, kwargs: dict[str, Any]) -> None:
        self._reader = reader
        self._kwargs = kwargs
        self._inv: _inventory.Inventory | None = None
        self._done = False

    def __aiter__(self) -> "Inventory":
        return self

    async def __anext__(self) -> TagReport:
        if self._done:
            raise StopAsyncIteration
        if self._inv is None:
            self._inv = await _run(self._reader, self._reader.inventory, **self._kwargs)
        else:
            for ready in self._inv._batch:
                return ready  # taken from the reader by the last step
        report = await _run(self._reader, _next, self._inv)
        if report is None:
            self._done = True
            raise StopAsyncIteration
        return report

    async def aclose(self) -> None:
        """Stops the reader's inventory."""
        self._done = True
        if self._inv is not None:
            await _run(self._reader, self._inv.close)

    async def __aenter__(self) -> "Inventory":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.aclose()


class Reader:
    """An asyncio wrapper of pelta.Reader: the same calls, awaited. Open it with
    `await aio.Reader.open(url)`, `await aio.Reader.open_tcp(...)` or
    `await aio.Reader.open_serial(...)`; `sync` is the
    pelta.Reader underneath."""

    def __init__(self, reader: _sync.Reader) -> None:
        self.sync = reader
        self._owner: weakref.ref[Inventory] | None = None

    async def _call(self, fn: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        """Runs one call of the Reader in a worker thread. An inventory whose `async for` was
        left with break is stopped first: its iterator is gone, though the worker thread that
        ran its last step may still hold the Reader's inventory for a moment."""
        owner = self._owner
        abandoned = owner is not None and owner() is None

        def call() -> T:
            if abandoned:
                running = self.sync._running()
                if running is not None:
                    running._stop(quiet=True)
            return fn(*args, **kwargs)
        return await _run(self.sync, call)

    @classmethod
    async def open(cls, url: str, timeout: float = 3.0, library: str | None = None) -> "Reader":
        """Opens the link that `url` names, as pelta.Reader.open does."""
        return cls(await _run(None, _sync.Reader.open, url, timeout, library))

    @classmethod
    async def open_tcp(cls, host: str, port: int = DEFAULT_TCP_PORT, timeout: float = 3.0,
                       library: str | None = None) -> "Reader":
        """Connects as pelta.Reader.open_tcp does."""
        return cls(await _run(None, _sync.Reader.open_tcp, host, port, timeout, library))

    @classmethod
    async def open_serial(cls, name_or_path: str, library: str | None = None) -> "Reader":
        """Opens a serial port as pelta.Reader.open_serial does."""
        return cls(await _run(None, _sync.Reader.open_serial, name_or_path, library))

    @property
    def closed(self) -> bool:
        """Whether the link is closed."""
        return self.sync.closed

    async def close(self) -> None:
        """Closes the link, as pelta.Reader.close does (a call waiting on it ends first)."""
        self.sync.cancel()
        await self._call(self.sync.close)

    def cancel(self) -> None:
        """Ends the wait of the call in progress, as pelta.Reader.cancel does."""
        self.sync.cancel()

    async def __aenter__(self) -> "Reader":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.close()

    def __repr__(self) -> str:
        return f"<pelta.aio.Reader {self.sync.link}{' closed' if self.closed else ''}>"

    info = _awaited(_sync.Reader.info)
    status = _awaited(_sync.Reader.status)

    async def get(self, setting: str) -> Any:
        """The value of a setting of pelta.Reader ("rf_power", "frequency", "antenna",
        "modulation", "rfid_type", "duty_cycle", "temperature", "sleep_time", "network")."""
        if setting not in _SETTINGS:
            raise ValueError(f"not a setting: {setting!r} (one of {', '.join(_SETTINGS)})")
        return await self._call(getattr, self.sync, setting)

    async def set(self, setting: str, value: Any) -> None:
        """Sets a setting of pelta.Reader, as assigning its property does."""
        if setting not in _SETTINGS:
            raise ValueError(f"not a setting: {setting!r} (one of {', '.join(_SETTINGS)})")
        await self._call(setattr, self.sync, setting, value)

    def inventory(self, seconds: float | None = None, max_tags: int | None = None, unique: bool = False,
                  air: Air | str = Air.ISO, option: int = 0, parameter: int = 0) -> Inventory:
        """An inventory for `async for`, with the options of pelta.Reader.inventory."""
        inv = Inventory(self.sync, dict(seconds=seconds, max_tags=max_tags, unique=unique, air=air,
                                        option=option, parameter=parameter))
        self._owner = weakref.ref(inv)
        return inv

    read = _awaited(_sync.Reader.read)
    read_tag = _awaited(_sync.Reader.read_tag)
    write = _awaited(_sync.Reader.write)
    lock = _awaited(_sync.Reader.lock)
    kill = _awaited(_sync.Reader.kill)
    erase = _awaited(_sync.Reader.erase)
    block_write = _awaited(_sync.Reader.block_write)
    block_erase = _awaited(_sync.Reader.block_erase)

    async def select(self, uii: bytes | str, air: Air | str = Air.ISO) -> "Selection":
        """Singles out the tag whose UII is `uii`, as pelta.Reader.select does; the Selection's
        calls are awaited."""
        return Selection(self, await self._call(self.sync.select, uii, air))

    reboot = _awaited(_sync.Reader.reboot)
    save_settings = _awaited(_sync.Reader.save_settings)
    restore_settings = _awaited(_sync.Reader.restore_settings)

    async def update_firmware(self, image: PathOrBytes, progress: Callable[[int, int], None] | None = None,
                              format: str = DEFAULT_FORMAT, timeout: float = 5.0) -> int:
        """Sends a firmware image as pelta.Reader.update_firmware does; `progress` is called in
        the worker thread."""
        return await self._call(self.sync.update_firmware, image, progress, format, timeout)


class Selection:
    """An asyncio wrapper of pelta.Selection: the calls on one tag, awaited. `sync` is the
    pelta.Selection underneath; leaving its `async with` block, or `await close()`, puts back the
    reader's rule in force before."""

    def __init__(self, reader: Reader, selection: _selection.Selection) -> None:
        self._reader = reader
        self.sync = selection

    @property
    def uii(self) -> bytes:
        """The selected tag's UII."""
        return self.sync.uii

    async def _call(self, fn: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        return await self._reader._call(fn, *args, **kwargs)

    close = _awaited(_selection.Selection.close)

    async def __aenter__(self) -> "Selection":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.close()

    def __repr__(self) -> str:
        return f"<pelta.aio.Selection {self.sync.air.value} {self.uii.hex()}>"

    read = _awaited(_selection.Selection.read)
    read_tag = _awaited(_selection.Selection.read_tag)
    write = _awaited(_selection.Selection.write)
    lock = _awaited(_selection.Selection.lock)
    kill = _awaited(_selection.Selection.kill)
    erase = _awaited(_selection.Selection.erase)
    block_write = _awaited(_selection.Selection.block_write)
    block_erase = _awaited(_selection.Selection.block_erase)


_SETTINGS = ("rf_power", "frequency", "antenna", "modulation", "rfid_type", "duty_cycle", "temperature",
             "sleep_time", "network")
# The types the settings take, for readers of this module.
SettingValue = RfPower | FrequencyPlan | int | DutyCycle | Temperature | NetworkSettings
