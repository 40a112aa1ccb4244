"""GS1 EPC tag data on libpelta-epc: UIIs decoded into schemes, fields, EPC URIs, GS1 element
strings and Digital Link URIs, and URIs encoded into EPC bytes and the PC word to write.

    from pelta import epc
    e = epc.decode(bytes.fromhex("3074257BF7194E4000001A85"), pc=0x3000)
    e.uri            # 'urn:epc:id:sgtin:0614141.812345.6789'
    e.id             # the same: the tag's identifier (a '+' scheme's is its Digital Link's key part)
    e.digital_link   # 'https://id.gs1.org/01/80614141123458/21/6789'
    epc.encode("urn:epc:id:sgtin:0614141.812345.6789", filter=3).hex   # '3074257BF7194E4000001A85'
    epc.encode("(01)79521141123453(21)32a/b(10)ABC", filter=3, plus=True).hex  # SGTIN+ with +AIDC data
    epc.decode("F7B795211411234538566CB0AFC420475780").aidc    # {'10': 'ABC'}

Failures raise `EpcError` (a ValueError) with the library's code and its sentence. The library is
libpelta-epc: the file named by PELTA_EPC_LIBRARY, else the copy bundled in the package, the one
beside the loaded libpelta, or the system's.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional, Union

__all__ = ["Epc", "IsoUii", "EncodedEpc", "EpcError", "PLUS_SCHEMES", "decode", "encode", "load_epc_library"]

_MAX_BYTES = 62
_MAX_FIELDS = 6
_VALUE_MAX = 48
_TEXT_MAX = 512
_MAX_AIS = 28
_AI_VALUE_MAX = 91
_WANT_ALL = 0x1F
_ISO_UII = 1
_ISO_SCHEME = 22  # PELTA_EPC_ISO_15961

#: The library's result codes, by value.
CODES = {0: "PELTA_EPC_OK", 1: "PELTA_EPC_ISO_UII", -1: "PELTA_EPC_E_ARGUMENT", -2: "PELTA_EPC_E_LENGTH",
         -3: "PELTA_EPC_E_HEADER", -4: "PELTA_EPC_E_PARTITION", -5: "PELTA_EPC_E_RANGE",
         -6: "PELTA_EPC_E_CHARACTER", -7: "PELTA_EPC_E_CHECK_DIGIT", -8: "PELTA_EPC_E_SYNTAX",
         -9: "PELTA_EPC_E_ESCAPE", -10: "PELTA_EPC_E_PADDING", -11: "PELTA_EPC_E_NEEDS_PREFIX"}


class _Field(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("value", ctypes.c_char * _VALUE_MAX)]


class _Ai(ctypes.Structure):
    _fields_ = [("ai", ctypes.c_char * 5), ("value", ctypes.c_char * _AI_VALUE_MAX)]


class _Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("message", ctypes.c_char * 200)]


class _Decoded(ctypes.Structure):
    _fields_ = [("scheme", ctypes.c_int), ("scheme_name", ctypes.c_char_p), ("bits", ctypes.c_uint),
                ("filter", ctypes.c_int), ("partition", ctypes.c_int), ("field_count", ctypes.c_uint),
                ("fields", _Field * _MAX_FIELDS), ("has_pc", ctypes.c_int), ("pc", ctypes.c_uint16),
                ("umi", ctypes.c_uint), ("xi", ctypes.c_uint), ("toggle", ctypes.c_uint), ("afi", ctypes.c_int),
                ("uri", ctypes.c_char * _TEXT_MAX), ("tag_uri", ctypes.c_char * _TEXT_MAX),
                ("element_string", ctypes.c_char * _TEXT_MAX), ("digital_link", ctypes.c_char * _TEXT_MAX),
                ("uii_hex", ctypes.c_char * (2 * _MAX_BYTES + 1)), ("aidc", ctypes.c_uint),
                ("ai_count", ctypes.c_uint), ("ais", _Ai * _MAX_AIS)]


class _Options(ctypes.Structure):
    _fields_ = [("filter", ctypes.c_int), ("bits", ctypes.c_uint), ("company_prefix_digits", ctypes.c_uint)]


class _Encoded(ctypes.Structure):
    _fields_ = [("scheme", ctypes.c_int), ("scheme_name", ctypes.c_char_p), ("bits", ctypes.c_uint),
                ("length", ctypes.c_size_t), ("epc", ctypes.c_uint8 * _MAX_BYTES), ("pc", ctypes.c_uint16),
                ("hex", ctypes.c_char * (2 * _MAX_BYTES + 1))]


class EpcError(ValueError):
    """A UII that does not decode or a text that does not encode: `code` (negative), `name`
    (PELTA_EPC_E_...) and the library's sentence naming what is wrong."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        self.code = code
        self.name = CODES.get(code, f"code {code}")
        self.message = message


@dataclass(frozen=True)
class Epc:
    """A decoded EPC: its scheme ("sgtin-96", ..., "sgtin+"), length in bits, filter and partition
    (None when the scheme has none), the fields by name, and its four texts (element_string and
    digital_link are None for GID, USDOD and ADI, which carry no GS1 key; uri and tag_uri are empty
    for the '+' schemes, which have none). `aidc` holds the +AIDC data after a '+' EPC, AI to value
    in the order of the tag ({} for every other). `id` is the one identifier of the tag, the one
    EPCIS and the tools use: the pure-identity URI, or for a '+' scheme its Digital Link without
    the query and without the +AIDC data ('https://id.gs1.org/01/.../21/...')."""
    scheme: str
    bits: int
    filter: Optional[int]
    partition: Optional[int]
    fields: dict[str, str]
    uri: str
    tag_uri: str
    element_string: Optional[str]
    digital_link: Optional[str]
    hex: str
    pc: Optional[int] = field(default=None)
    aidc: dict[str, str] = field(default_factory=dict)
    id: str = ""


@dataclass(frozen=True)
class IsoUii:
    """A UII whose PC word's toggle bit says ISO/IEC 15961: no EPC, its AFI and raw bytes only."""
    afi: int
    uii: bytes
    pc: int


@dataclass(frozen=True)
class EncodedEpc:
    """An encoded EPC: the bytes to write after the PC word (whole words), the PC word, the
    encoding's own length in bits and its scheme."""
    scheme: str
    bits: int
    epc: bytes
    pc: int

    @property
    def hex(self) -> str:
        return self.epc.hex().upper()


_lib: Optional[ctypes.CDLL] = None
_lib_lock = threading.Lock()
_FILE = "pelta-epc.dll" if os.name == "nt" else "libpelta-epc.so.0"


def _candidates() -> list[str]:
    found: list[str] = []
    env = os.environ.get("PELTA_EPC_LIBRARY")
    if env:
        return [env]
    bundled = Path(__file__).resolve().parent / _FILE
    if bundled.is_file():
        found.append(str(bundled))
    # Beside the libpelta that the package loads (a build tree, an install's libdir).
    try:
        from . import _generated as G
        candidates = [os.environ.get("PELTA_LIBRARY"), G.BUILD_LIBRARY]
    except ImportError:  # pragma: no cover - the package is always generated
        candidates = []
    for lib in candidates:
        if lib:
            beside = Path(lib).resolve().parent / _FILE
            if beside.is_file() and str(beside) not in found:
                found.append(str(beside))
    system = ctypes.util.find_library("pelta-epc")
    if system:
        found.append(system)
    return found


def load_epc_library() -> ctypes.CDLL:
    """Loads libpelta-epc once; raises OSError naming every place tried."""
    global _lib
    with _lib_lock:
        if _lib is not None:
            return _lib
        errors = []
        tried = _candidates()
        for path in tried:
            try:
                lib = ctypes.CDLL(path)
            except OSError as e:
                errors.append(f"{path}: {e}")
                continue
            lib.pelta_epc_decode.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint,
                                             ctypes.POINTER(_Decoded), ctypes.POINTER(_Error)]
            lib.pelta_epc_decode_pc.argtypes = [ctypes.c_uint16, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint,
                                                ctypes.POINTER(_Decoded), ctypes.POINTER(_Error)]
            lib.pelta_epc_encode.argtypes = [ctypes.c_char_p, ctypes.POINTER(_Options), ctypes.POINTER(_Encoded),
                                             ctypes.POINTER(_Error)]
            lib.pelta_epc_encode_plus.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int,
                                                  ctypes.POINTER(_Encoded), ctypes.POINTER(_Error)]
            lib.pelta_epc_identifier.argtypes = [ctypes.POINTER(_Decoded), ctypes.c_char_p, ctypes.c_size_t,
                                                 ctypes.POINTER(_Error)]
            for f in (lib.pelta_epc_decode, lib.pelta_epc_decode_pc, lib.pelta_epc_encode, lib.pelta_epc_encode_plus,
                      lib.pelta_epc_identifier):
                f.restype = ctypes.c_int
            _lib = lib
            return lib
        raise OSError("libpelta-epc was not found; set PELTA_EPC_LIBRARY to its file. Tried: " +
                      ("; ".join(errors) if errors else ", ".join(tried) or "nothing"))


def _text(raw: bytes) -> str:
    return raw.decode("ascii")


def decode(data: Union[bytes, bytearray, memoryview, str], pc: Optional[int] = None) -> Union[Epc, IsoUii]:
    """Decodes a UII (bytes, or hex text) into an `Epc`. With `pc`, the PC word read with it: its
    length bits must match the UII, and a toggle bit of 1 gives an `IsoUii` (AFI and raw bytes).
    Raises EpcError for an unknown header, a bad partition, a character outside the GS1 set, a
    length that does not match, and the like."""
    if isinstance(data, str):
        try:
            raw = bytes.fromhex(data.replace(":", " ").replace("-", " "))
        except ValueError:
            raise EpcError(-8, f"not hex text: {data!r}") from None
    elif isinstance(data, (bytes, bytearray, memoryview)):
        raw = bytes(data)
    else:
        raise TypeError(f"decode() takes bytes or hex text, not {type(data).__name__}")
    if pc is not None and not 0 <= pc <= 0xFFFF:
        raise ValueError(f"pc {pc} is not a 16-bit word")
    lib = load_epc_library()
    out = _Decoded()
    err = _Error()
    if pc is None:
        rc = lib.pelta_epc_decode(raw, len(raw), _WANT_ALL, ctypes.byref(out), ctypes.byref(err))
    else:
        rc = lib.pelta_epc_decode_pc(pc, raw, len(raw), _WANT_ALL, ctypes.byref(out), ctypes.byref(err))
    if rc < 0:
        raise EpcError(rc, _text(err.message))
    if rc == _ISO_UII:
        return IsoUii(afi=out.afi, uii=raw, pc=out.pc)
    fields = {_text(out.fields[i].name): _text(out.fields[i].value) for i in range(out.field_count)}
    ident = ctypes.create_string_buffer(_TEXT_MAX)
    if lib.pelta_epc_identifier(ctypes.byref(out), ident, _TEXT_MAX, ctypes.byref(err)) < 0:
        raise EpcError(err.code, _text(err.message))
    return Epc(scheme=_text(out.scheme_name), bits=out.bits, filter=None if out.filter < 0 else out.filter,
               partition=None if out.partition < 0 else out.partition, fields=fields, uri=_text(out.uri),
               tag_uri=_text(out.tag_uri), element_string=_text(out.element_string) or None,
               digital_link=_text(out.digital_link) or None, hex=_text(out.uii_hex), pc=pc,
               aidc={_text(out.ais[i].ai): _text(out.ais[i].value) for i in range(out.ai_count)},
               id=_text(ident.value))


#: The '+' schemes by name, as pelta_epc_scheme numbers them.
PLUS_SCHEMES = {"sgtin+": 23, "sscc+": 24, "gsrn+": 25, "gsrnp+": 26, "dsgtin+": 27, "sgln+": 28, "grai+": 29,
                "giai+": 30, "gdti+": 31, "cpi+": 32, "sgcn+": 33, "itip+": 34}


def encode(uri: str, filter: Optional[int] = None, bits: Optional[int] = None,
           gcp_length: Optional[int] = None, plus: Union[bool, str] = False) -> EncodedEpc:
    """Encodes a pure-identity URI, a tag URI, a GS1 element string or a Digital Link URI.
    `filter` defaults to the tag URI's, else 0; `bits` picks the scheme (96, 198, ...; the shortest
    that holds the value by default); `gcp_length` is the GS1 Company Prefix's digits, which an
    element string or a Digital Link needs. Raises EpcError naming what is wrong.

    With `plus`, an element string or Digital Link becomes a '+' scheme of TDS 2.x: True takes the
    key's ((01) gives sgtin+), a name of PLUS_SCHEMES asks for one ("dsgtin+" puts the first date
    AI into its prioritised date). AIs the EPC does not carry become +AIDC data after it; no
    `gcp_length` is needed, and `bits` does not apply."""
    if not isinstance(uri, str):
        raise TypeError(f"encode() takes a str, not {type(uri).__name__}")
    if plus is not False and plus is not True and plus not in PLUS_SCHEMES:
        raise ValueError(f"plus must be True or one of {', '.join(PLUS_SCHEMES)}, not {plus!r}")
    if plus is not False and (bits is not None or gcp_length is not None):
        raise ValueError("bits and gcp_length do not apply to a '+' scheme")
    if plus is not False and filter is not None and not (isinstance(filter, int) and 0 <= filter <= 7):
        raise ValueError(f"filter must be an integer from 0 to 7 for a '+' scheme, not {filter!r}")
    for name, value, lo, hi in (("filter", filter, 0, 63), ("bits", bits, 1, 496), ("gcp_length", gcp_length, 6, 12)):
        if value is not None and (not isinstance(value, int) or not lo <= value <= hi):
            raise ValueError(f"{name} must be an integer from {lo} to {hi}, not {value!r}")
    try:
        text = uri.encode("ascii")
    except UnicodeEncodeError:
        raise EpcError(-6, f"{uri!r} holds characters outside ASCII, which no EPC form takes") from None
    if b"\0" in text:
        raise EpcError(-8, "the text holds a NUL character")
    lib = load_epc_library()
    out = _Encoded()
    err = _Error()
    if plus is not False:
        scheme = 0 if plus is True else PLUS_SCHEMES[plus]
        rc = lib.pelta_epc_encode_plus(text, scheme, filter or 0, ctypes.byref(out), ctypes.byref(err))
    else:
        opt = _Options(-1 if filter is None else filter, bits or 0, gcp_length or 0)
        rc = lib.pelta_epc_encode(text, ctypes.byref(opt), ctypes.byref(out), ctypes.byref(err))
    if rc != 0:
        raise EpcError(rc, _text(err.message))
    return EncodedEpc(scheme=_text(out.scheme_name), bits=out.bits, epc=bytes(out.epc[:out.length]), pc=out.pc)
