"""The blocks of a firmware update, in the block format the reader's firmware takes:

    "xmodem-1k"   XMODEM-1K packets (the default): STX, the block number from 1 (modulo 256), its
                  complement, 1024 data bytes padded with 0x1A, the CRC-16/XMODEM high byte first.
                  A reader that asks for the transfer with 'C', the XMODEM-CRC receiver's start,
                  takes these.
    "raw", "raw:N"  the image in raw blocks of N bytes (128 for "raw"), the last padded with 0xFF.
"""
from __future__ import annotations

from dataclasses import dataclass
from typing import Iterator

__all__ = ["BlockFormat", "block_format", "crc16_xmodem", "DEFAULT_FORMAT"]

DEFAULT_FORMAT = "xmodem-1k"
_STX, _XMODEM_PAD, _RAW_PAD = 0x02, 0x1A, 0xFF
_XMODEM_DATA = 1024
_RAW_DEFAULT = 128
_MOST_BLOCKS = 0xFFFF  # the begin step carries the block count in 16 bits


def crc16_xmodem(data: bytes) -> int:
    """CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit first."""
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


@dataclass(frozen=True)
class BlockFormat:
    """A block format: XMODEM-1K packets, or raw blocks of `data_size` bytes."""
    xmodem: bool
    data_size: int

    @property
    def name(self) -> str:
        """Its spelling: "xmodem-1k" or "raw:N"."""
        return "xmodem-1k" if self.xmodem else f"raw:{self.data_size}"

    @property
    def block_size(self) -> int:
        """The bytes of one block on the wire: 1029 for an XMODEM-1K packet."""
        return self.data_size + 5 if self.xmodem else self.data_size

    def count(self, image: bytes) -> int:
        """The number of blocks that carry `image`; ValueError unless 1 to 65535."""
        blocks = -(-len(image) // self.data_size)
        if not 1 <= blocks <= _MOST_BLOCKS:
            raise ValueError(f"the image must be 1 to {_MOST_BLOCKS} blocks of {self.data_size} bytes "
                             f"({self.name}), not {len(image)} bytes")
        return blocks

    def blocks(self, image: bytes) -> Iterator[bytes]:
        """The blocks that carry `image`, as they go to the reader."""
        size = self.data_size
        for i in range(self.count(image)):
            chunk = image[i * size:(i + 1) * size]
            if not self.xmodem:
                yield chunk.ljust(size, bytes([_RAW_PAD]))
                continue
            number = (i + 1) & 0xFF
            data = chunk.ljust(size, bytes([_XMODEM_PAD]))
            yield bytes([_STX, number, 0xFF - number]) + data + crc16_xmodem(data).to_bytes(2, "big")


def block_format(spelling: object) -> BlockFormat:
    """The BlockFormat that `spelling` names: "xmodem-1k", "raw" (128 bytes) or "raw:N" (N from
    1 to 65535). Raises TypeError or ValueError."""
    if not isinstance(spelling, str):
        raise TypeError(f"format must be a str (\"xmodem-1k\", \"raw\" or \"raw:N\"), not {type(spelling).__name__}")
    if spelling == "xmodem-1k":
        return BlockFormat(True, _XMODEM_DATA)
    if spelling == "raw":
        return BlockFormat(False, _RAW_DEFAULT)
    if spelling.startswith("raw:"):
        digits = spelling[4:]
        if digits and all(c in "0123456789" for c in digits) and 1 <= int(digits) <= 0xFFFF:
            return BlockFormat(False, int(digits))
        raise ValueError(f"format {spelling!r}: the raw block size N of raw:N must be a number from 1 to 65535")
    raise ValueError(f"format must be \"xmodem-1k\", \"raw\" or \"raw:N\" (blocks of N bytes), not {spelling!r}: "
                     "the format is the reader firmware's")
