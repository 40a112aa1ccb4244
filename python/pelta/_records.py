"""The records that cross the library's interface, as ctypes Structures.

Fields keep the header's order and natural alignment; multi-byte fields are host-order integers.
"""
import ctypes
from ctypes import c_uint8, c_uint16, c_uint32

__all__ = [
    "ReaderInfo", "FreqParam", "SelectSortParam", "QueryParam", "IsoSelectParam", "GbSortParam",
    "TagUiiRecord", "TagRespRecord", "PermalockParam", "SensTestParam", "SensTestResult",
    "SjcDataRecord", "RegEntry", "RegBatchResult", "CrLogRecord", "IntStatusRecord", "RECORD_SIZES",
]


class ReaderInfo(ctypes.Structure):
    _fields_ = [("block_b", c_uint8 * 32), ("block_a", c_uint8 * 32), ("tail", c_uint8 * 190)]


class FreqParam(ctypes.Structure):
    _fields_ = [("lead", c_uint8), ("reserved", c_uint8), ("first", c_uint16), ("second", c_uint16),
                ("third", c_uint16), ("trail", c_uint8)]


class SelectSortParam(ctypes.Structure):
    _fields_ = [("control", c_uint8 * 4), ("pointer", c_uint16), ("mask_bits", c_uint8), ("mask", c_uint8 * 32)]


class QueryParam(ctypes.Structure):
    _fields_ = [("sel", c_uint8), ("session", c_uint8), ("target", c_uint8)]


class IsoSelectParam(ctypes.Structure):
    _fields_ = [("lead", c_uint8), ("flag", c_uint8), ("target", c_uint8), ("action", c_uint8), ("bank", c_uint8),
                ("reserved", c_uint8), ("pointer", c_uint16), ("mask_bits", c_uint8), ("mask", c_uint8 * 32)]


class GbSortParam(ctypes.Structure):
    _fields_ = [("target", c_uint8), ("rule", c_uint8), ("bank", c_uint8), ("reserved", c_uint8),
                ("pointer", c_uint16), ("mask_bits", c_uint8), ("mask", c_uint8 * 249)]


class TagUiiRecord(ctypes.Structure):
    _fields_ = [("first", c_uint16), ("second", c_uint16), ("block", c_uint8 * 6), ("uii_len", c_uint8),
                ("uii", c_uint8 * 243)]


class TagRespRecord(ctypes.Structure):
    _fields_ = [("block", c_uint8 * 6), ("uii_len", c_uint8), ("uii", c_uint8 * 247)]


class PermalockParam(ctypes.Structure):
    _fields_ = [("flag", c_uint8), ("bank", c_uint8), ("pointer", c_uint16), ("range", c_uint8),
                ("mask", c_uint8 * 246)]


class SensTestParam(ctypes.Structure):
    _fields_ = [("first", c_uint32), ("second", c_uint8), ("third", c_uint8), ("fourth", c_uint16),
                ("fifth", c_uint16), ("sixth", c_uint32), ("seventh", c_uint8)]


class SensTestResult(ctypes.Structure):
    _fields_ = [("first", c_uint32), ("second", c_uint32), ("third", c_uint32), ("fourth", c_uint8),
                ("fifth", c_uint8), ("sixth", c_uint8)]


class SjcDataRecord(ctypes.Structure):
    _fields_ = [("first", c_uint8), ("count", c_uint8), ("data", c_uint8 * 253)]


class RegEntry(ctypes.Structure):
    _fields_ = [("op", c_uint8), ("address", c_uint16), ("second", c_uint16), ("value", c_uint16)]


class RegBatchResult(ctypes.Structure):
    _fields_ = [("first", c_uint8), ("second", c_uint16), ("data", c_uint8 * 252)]


class CrLogRecord(ctypes.Structure):
    _fields_ = [("first", c_uint16), ("second", c_uint8), ("third", c_uint32)]


class IntStatusRecord(ctypes.Structure):
    _fields_ = [("first", c_uint8), ("second", c_uint32)]


# sizeof of each record in C, as the header lays them out.
RECORD_SIZES = {
    "ReaderInfo": 254, "FreqParam": 10, "SelectSortParam": 40, "QueryParam": 3, "IsoSelectParam": 42,
    "GbSortParam": 256, "TagUiiRecord": 254, "TagRespRecord": 254, "PermalockParam": 252,
    "SensTestParam": 20, "SensTestResult": 16, "SjcDataRecord": 255, "RegEntry": 8, "RegBatchResult": 256,
    "CrLogRecord": 8, "IntStatusRecord": 8,
}

for _name, _size in RECORD_SIZES.items():
    _actual = ctypes.sizeof(globals()[_name])
    assert _actual == _size, f"{_name} is {_actual} bytes in ctypes, {_size} in C"
del _name, _size, _actual
