"""The records and enums of the Pythonic layer: what the Reader's calls take and give."""
from __future__ import annotations

import enum
import ipaddress
import operator
import os
import struct
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, NamedTuple, Optional, Union, cast

if TYPE_CHECKING:
    from .epc import Epc

__all__ = ["Air", "Bank", "MemoryBank", "ReaderIdentity", "TagReport", "TagAccess", "ReadResult", "FrequencyPlan",
           "RfPower", "DutyCycle", "Temperature", "NetworkSettings", "PathOrBytes"]

#: A firmware image: its bytes, or the path of its file.
PathOrBytes = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]


class Air(enum.Enum):
    """The air interface of an inventory or a tag access."""
    ISO = "ISO"   #: ISO/IEC 18000-63
    GB = "GB"     #: GB/T 29768


class Bank(enum.IntEnum):
    """The memory banks of a tag."""
    RESERVED = 0  #: kill and access passwords
    UII = 1       #: PC word, UII (EPC) and its CRC
    TID = 2       #: the tag's identifier
    USER = 3      #: user memory


@dataclass(frozen=True)
class ReaderIdentity:
    """The reader's identity reply: its two 32-byte blocks and the rest, as text up to the first
    NUL byte (`raw` keeps the reply bytes in reply order)."""
    block_a: str
    block_b: str
    tail: str
    raw: bytes = field(repr=False)

    @property
    def strings(self) -> tuple[str, str, str]:
        """The three parts: block_a, block_b, tail."""
        return self.block_a, self.block_b, self.tail


_WORDS = struct.Struct("=HH")  # the two words as the C record holds them


class TagReport(tuple[bytes, bytes]):
    """One inventory report: the tag's UII, the report's two words (under ISO the PC word and
    the stored CRC) and its six-byte block. Immutable, hashable, equal to a report of the same
    values. (Held as a tuple of the C record's bytes: the two words with the block, and the UII,
    so that an inventory makes a few million a second straight from the records.)"""
    __slots__ = ()

    def __new__(cls, uii: bytes, words: tuple[int, int], block: bytes) -> "TagReport":
        return tuple.__new__(cls, (_WORDS.pack(*words) + bytes(block), uii))

    def __getnewargs__(self) -> tuple[bytes, tuple[int, int], bytes]:
        return self.uii, self.words, self.block

    if TYPE_CHECKING:
        @property
        def uii(self) -> bytes:
            """The tag's UII."""

    else:
        uii = property(operator.itemgetter(1), doc="The tag's UII.")

    @property
    def block(self) -> bytes:
        """The report's six-byte block."""
        return self[0][4:]

    @property
    def words(self) -> tuple[int, int]:
        """The report's two words."""
        return cast("tuple[int, int]", _WORDS.unpack_from(self[0]))

    def __repr__(self) -> str:
        return f"TagReport(uii={self.uii.hex()}, words=({self.words[0]:#06x}, {self.words[1]:#06x}), block={self.block.hex()})"

    @property
    def epc(self) -> "Optional[Epc]":
        """The UII decoded as a GS1 EPC with its PC word (the first word), or None when it is no
        EPC (an ISO/IEC 15961 UII, an unknown header, a length the PC word does not announce)."""
        from .epc import EpcError, Epc, decode
        try:
            decoded = decode(self.uii, pc=self.words[0])
        except EpcError:
            return None
        return decoded if isinstance(decoded, Epc) else None


@dataclass(frozen=True)
class TagAccess:
    """The tag that answered an access: its UII and the reply's six-byte block."""
    uii: bytes
    block: bytes

    def __repr__(self) -> str:
        return f"TagAccess(uii={self.uii.hex()}, block={self.block.hex()})"


@dataclass(frozen=True)
class ReadResult:
    """A read reply: the tag that answered and the words read, two bytes a word as on the tag."""
    uii: bytes
    block: bytes
    data: bytes

    def __repr__(self) -> str:
        return f"ReadResult(uii={self.uii.hex()}, block={self.block.hex()}, data={self.data.hex()})"


@dataclass(frozen=True)
class FrequencyPlan:
    """The reader's frequency plan; the values mean what the reader's firmware says."""
    lead: int
    first: int
    second: int
    third: int
    trail: int


class RfPower(NamedTuple):
    """The two transmit power bytes."""
    first: int
    second: int


class DutyCycle(NamedTuple):
    """The duty byte and the 32-bit duty word."""
    duty: int
    word: int


class Temperature(NamedTuple):
    """The two temperature setting bytes."""
    first: int
    second: int


@dataclass(frozen=True)
class NetworkSettings:
    """The reader's network settings: three IPv4 values (address, mask, gateway) and a port."""
    address: ipaddress.IPv4Address
    mask: ipaddress.IPv4Address
    gateway: ipaddress.IPv4Address
    port: int


#: The earlier name of Bank.
MemoryBank = Bank


def text_of(raw: bytes) -> str:
    """A NUL-padded text field of a reply, up to its first NUL byte."""
    return raw.split(b"\0", 1)[0].decode("latin-1")
