"""What an Inventory and a Selection use of the Reader that made them, as typing protocols. They
type their reader by these, so they need not import the reader module, which imports them."""
from __future__ import annotations

import threading
import weakref
from typing import Any, Protocol

from ._session import SessionLibrary
from .errors import PeltaError
from .records import Air, Bank, ReadResult, TagAccess


class ReaderLink(Protocol):
    """The link, its lock and its checked calls: what an Inventory uses."""

    _lock: threading.RLock
    _handle: int
    _inventory: weakref.ref[Any] | None

    @property
    def closed(self) -> bool: ...

    @property
    def library(self) -> SessionLibrary: ...

    def _check(self, function: str, inventory: Any = None) -> None: ...

    def _raw(self, function: str, *args: Any, inventory: Any = None) -> int: ...

    def _error(self, rc: int, function: str, tag_access: bool = False, detail: str | None = None) -> PeltaError: ...


class TagReader(Protocol):
    """The link's calls and the tag accesses that a Selection narrows to its tag."""

    _selection: Any

    @property
    def closed(self) -> bool: ...

    def _call(self, function: str, *args: Any, tag_access: bool = False) -> None: ...

    def read_tag(self, bank: Bank, address: int, count: int, password: bytes, air: Air, option: int,
                 timeout: float) -> ReadResult: ...

    def write(self, bank: Bank, address: int, data: bytes, password: bytes, air: Air, option: int,
              timeout: float) -> TagAccess: ...

    def lock(self, first: int, second: int, third: int | None, password: bytes, air: Air,
             timeout: float) -> TagAccess: ...

    def kill(self, password: bytes, air: Air, timeout: float) -> TagAccess: ...

    def erase(self, bank: Bank, address: int, count: int, password: bytes, option: int,
              timeout: float) -> TagAccess: ...

    def block_write(self, bank: Bank, address: int, data: bytes, password: bytes, option: int) -> int: ...

    def block_erase(self, bank: Bank, address: int, count: int, password: bytes, option: int) -> int: ...
