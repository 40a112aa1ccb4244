"""The argument checks of the Pythonic layer: each turns a caller's value into what the library
takes, or raises TypeError or ValueError naming the argument, before anything is sent."""
from __future__ import annotations

import os

from .records import Air, Bank

__all__ = ["integer", "pair", "password", "milliseconds", "air", "bank", "words", "image"]


def integer(name: str, value: object, hi: int, lo: int = 0) -> int:
    """An int from `lo` to `hi` (a bool is not one)."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not lo <= value <= hi:
        raise ValueError(f"{name} must be {lo} to {hi}, not {value}")
    return int(value)


def pair(name: str, value: object) -> tuple[object, object]:
    """The two members of a 2-tuple, checked by the caller."""
    if not isinstance(value, tuple) or len(value) != 2:
        raise TypeError(f"{name} takes a pair of ints, not {value!r}")
    return value[0], value[1]


def password(value: object) -> bytes:
    """A 4-byte access or kill password."""
    if not isinstance(value, (bytes, bytearray)):
        raise TypeError(f"password must be 4 bytes, not {type(value).__name__}")
    if len(value) != 4:
        raise ValueError(f"password must be 4 bytes, not {len(value)}")
    return bytes(value)


def milliseconds(name: str, seconds: object, hi: int = 0xFFFF) -> int:
    """A time limit in seconds as whole milliseconds, 1 to `hi`."""
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise TypeError(f"{name} must be a number of seconds, not {type(seconds).__name__}")
    ms = round(seconds * 1000)
    if not 1 <= ms <= hi:
        raise ValueError(f"{name} must be 0.001 to {hi / 1000} seconds, not {seconds}")
    return ms


def air(value: object) -> Air:
    """An Air, or its name in either case."""
    if isinstance(value, Air):
        return value
    if isinstance(value, str) and value.upper() in Air.__members__:
        return Air[value.upper()]
    raise TypeError(f"air must be pelta.Air.ISO or pelta.Air.GB, not {value!r}")


def bank(value: object) -> int:
    """A memory bank: a Bank, or an int that the reader's firmware gives a meaning (0 to 255; the
    library passes it through)."""
    if isinstance(value, Bank):
        return int(value)
    return integer("bank", value, 0xFF)


def words(name: str, data: object, most: int) -> bytes:
    """Tag data of 1 to `most` 16-bit words, two bytes a word as they go on the tag."""
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"{name} must be bytes, not {type(data).__name__}")
    data = bytes(data)
    if len(data) % 2 or not 2 <= len(data) <= 2 * most:
        raise ValueError(f"{name} must be 1 to {most} words (an even number of 2 to {2 * most} bytes), "
                         f"not {len(data)} bytes")
    return data


def image(value: object) -> bytes:
    """A firmware image: its bytes, or the contents of the file at a path."""
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    if isinstance(value, (str, os.PathLike)):
        with open(value, "rb") as f:
            return f.read()
    raise TypeError(f"image must be bytes or a path, not {type(value).__name__}")

