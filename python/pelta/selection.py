"""Tag access on one tag among many: `Reader.select(uii)` gives a Selection, whose calls reach
only the tag with that UII."""
from __future__ import annotations

import ctypes
from typing import Any

from . import _generated as G
from ._owner import TagReader
from .errors import error_for
from .records import Air, Bank, ReadResult, TagAccess

__all__ = ["Selection", "UII_POINTER", "MOST_UII_BYTES"]

NO_PASSWORD = b"\0\0\0\0"
#: Where the UII starts in the UII bank: bit 0x20, after the stored CRC and the PC word.
UII_POINTER = 0x20
#: The longest UII a select mask holds: 255 bits.
MOST_UII_BYTES = 31


def uii_of(value: object) -> bytes:
    """A tag's UII: bytes, or hexadecimal text (spaces and colons between bytes allowed)."""
    if isinstance(value, str):
        text = value.replace(" ", "").replace(":", "")
        try:
            value = bytes.fromhex(text)
        except ValueError:
            raise ValueError(f"uii must be hexadecimal, not {value!r}") from None
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"uii must be bytes or hexadecimal text, not {type(value).__name__}")
    value = bytes(value)
    if not 1 <= len(value) <= MOST_UII_BYTES:
        raise ValueError(f"uii must be 1 to {MOST_UII_BYTES} bytes (a select mask holds 255 bits), not {len(value)}")
    return value


class Selection:
    """The reader's select (ISO) or sort (GB) rule set to one tag's UII: the UII bank from bit
    0x20 must equal `uii`, so only that tag answers the calls below. Each call checks that the tag
    that answered is the selected one. Leaving its `with` block, or close(), puts back the rule
    that was in force before."""

    def __init__(self, reader: TagReader, uii: bytes, air: Air) -> None:
        self._reader = reader
        self.uii = uii
        self.air = air
        self._record: Any = G.IsoSelectParam() if air is Air.ISO else G.GbSortParam()
        get, put = ("Pelta_ISO_GetSelectPRM", "Pelta_ISO_SetSelectPRM") if air is Air.ISO else \
            ("Pelta_GB_GetSortPRM", "Pelta_GB_SetSortPRM")
        self._put = put
        reader._call(get, self._record)
        self._before = type(self._record).from_buffer_copy(self._record)
        rule = self._record
        rule.bank, rule.pointer, rule.mask_bits = int(Bank.UII), UII_POINTER, 8 * len(uii)
        ctypes.memmove(rule.mask, uii, len(uii))
        reader._call(put, rule)
        self.active = True

    def close(self) -> None:
        """Puts back the select or sort rule that was in force before (a second close does
        nothing)."""
        if not self.active:
            return
        self.active = False
        if self._reader._selection is self:
            self._reader._selection = None
        if not self._reader.closed:
            self._reader._call(self._put, self._before)

    def __enter__(self) -> "Selection":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<pelta.Selection {self.air.value} {self.uii.hex()}{'' if self.active else ' closed'}>"

    def _answered(self, uii: bytes, function: str) -> None:
        if uii != self.uii:
            # A mask matches every UII that begins with it: a longer UII can answer too.
            raise error_for(G.RC_BAD_REPLY, function,
                            detail=f"tag {uii.hex()} answered, not the selected {self.uii.hex()}")

    def _ready(self) -> None:
        if not self.active:
            raise RuntimeError("this selection is closed: select the tag again")

    def read_tag(self, bank: Bank, address: int, count: int, password: bytes = NO_PASSWORD, option: int = 0,
                 timeout: float = 2.0) -> ReadResult:
        """Reads `count` words at word `address` of memory `bank` of the selected tag."""
        self._ready()
        got = self._reader.read_tag(bank, address, count, password, self.air, option, timeout)
        self._answered(got.uii, "read_tag")
        return got

    def read(self, bank: Bank, address: int, count: int, password: bytes = NO_PASSWORD, option: int = 0,
             timeout: float = 2.0) -> bytes:
        """Reads `count` words at word `address` of memory `bank` of the selected tag, as bytes."""
        return self.read_tag(bank, address, count, password, option, timeout).data

    def write(self, bank: Bank, address: int, data: bytes, password: bytes = NO_PASSWORD, option: int = 0,
              timeout: float = 2.0) -> TagAccess:
        """Writes `data` (1 to 123 words) at word `address` of memory `bank` of the selected tag."""
        self._ready()
        done = self._reader.write(bank, address, data, password, self.air, option, timeout)
        self._answered(done.uii, "write")
        return done

    def lock(self, first: int, second: int, third: int | None = None, password: bytes = NO_PASSWORD,
             timeout: float = 2.0) -> TagAccess:
        """Locks the selected tag with the reader's lock bytes (two under ISO, three under GB)."""
        self._ready()
        done = self._reader.lock(first, second, third, password, self.air, timeout)
        self._answered(done.uii, "lock")
        return done

    def kill(self, password: bytes, timeout: float = 2.0) -> TagAccess:
        """Kills the selected tag with its 4-byte kill password."""
        self._ready()
        done = self._reader.kill(password, self.air, timeout)
        self._answered(done.uii, "kill")
        return done

    def erase(self, bank: Bank, address: int, count: int, password: bytes = NO_PASSWORD, option: int = 0,
              timeout: float = 2.0) -> TagAccess:
        """Erases `count` words of the selected tag (GB/T 29768 only)."""
        self._ready()
        if self.air is not Air.GB:
            raise ValueError("erase is a GB/T 29768 access: select the tag with air=Air.GB")
        done = self._reader.erase(bank, address, count, password, option, timeout)
        self._answered(done.uii, "erase")
        return done

    def block_write(self, bank: Bank, address: int, data: bytes, password: bytes = NO_PASSWORD,
                    option: int = 0) -> int:
        """Writes `data` (1 to 122 words) to the selected tag in one exchange (ISO/IEC 18000-63
        only); returns the number of words the reply reports."""
        self._ready()
        if self.air is not Air.ISO:
            raise ValueError("block_write is an ISO/IEC 18000-63 access: select the tag with air=Air.ISO")
        return self._reader.block_write(bank, address, data, password, option)

    def block_erase(self, bank: Bank, address: int, count: int, password: bytes = NO_PASSWORD,
                    option: int = 0) -> int:
        """Erases `count` words of the selected tag in one exchange (ISO/IEC 18000-63 only)."""
        self._ready()
        if self.air is not Air.ISO:
            raise ValueError("block_erase is an ISO/IEC 18000-63 access: select the tag with air=Air.ISO")
        return self._reader.block_erase(bank, address, count, password, option)
