"""The library's exported functions with checked arguments.

Each function of the header is bound with its argtypes and restype, and wrapped so that a wrong
call raises TypeError (wrong kind of argument, a buffer smaller than the library will touch, an
immutable object where the library writes) or ValueError (an integer outside its C type) before
anything reaches the library. The wrappers return the library's result code unchanged.
"""
import ctypes
import os
import sys
from ctypes import POINTER, c_char_p, c_int32, c_uint8, c_uint16, c_uint32, c_void_p
from pathlib import Path

from . import _records as R

__all__ = ["Library", "load_library", "SIGNATURES"]

_INTS = {"i32": (c_int32, -2**31, 2**31 - 1), "u8": (c_uint8, 0, 0xFF), "u16": (c_uint16, 0, 0xFFFF),
         "u32": (c_uint32, 0, 0xFFFFFFFF)}

# One entry a function, its parameters in order:
#   i32 u8 u16 u32      an integer of that C type
#   *i32 *u8 ...        a pointer to one such variable (a ctypes instance of exactly that type)
#   inN / outN          a byte buffer the library reads / writes, at least N bytes ("in" and "out"
#                       alone: the size follows from other arguments, see _NEEDS)
#   &Record             a pointer to one record;  [Record  a pointer to an array of records
#   str                 a NUL-terminated narrow string;  u16str  a NUL-terminated UTF-16 string
#   void                an untyped pointer the library never dereferences
SIGNATURES = {
    "Pelta_GRL_OpenDevice": "*i32 str",
    "Pelta_GRL_OpenNetConnection": "*i32 str u16 u32",
    "Pelta_GRL_CloseDevice": "i32",
    "Pelta_GRL_GetInfo": "i32 &ReaderInfo",
    "Pelta_GRL_GetDeviceSta": "i32 *u16",
    "Pelta_GRL_RebootDevice": "i32",
    "Pelta_GRL_Update": "i32 u8 u16 in u16",
    "Pelta_GRL_RecvUpdate": "i32 *u8 *u8 u16",
    "Pelta_GRL_SetRFPower": "i32 u8 u8",
    "Pelta_GRL_GetRFPower": "i32 *u8 *u8",
    "Pelta_GRL_SetFreq": "i32 &FreqParam",
    "Pelta_GRL_GetFreq": "i32 &FreqParam",
    "Pelta_GRL_SetAntenna": "i32 *u8",
    "Pelta_GRL_GetAntenna": "i32 *u8",
    "Pelta_GRL_SetModu": "i32 u8",
    "Pelta_GRL_GetModu": "i32 *u8",
    "Pelta_GRL_SetRFIDType": "i32 u8",
    "Pelta_GRL_GetRFIDType": "i32 *u8",
    "Pelta_GRL_SetDuty": "i32 u8 u32",
    "Pelta_GRL_GetDuty": "i32 *u8 *u32",
    "Pelta_GRL_SetTemperature": "i32 u8 u8",
    "Pelta_GRL_GetTemperature": "i32 *u8 *u8",
    "Pelta_GRL_SetSleepTime": "i32 u16 u8",
    "Pelta_GRL_GetSleepTime": "i32 *u16",
    "Pelta_GRL_SaveSetting": "i32",
    "Pelta_GRL_RestoreSetting": "i32",
    "Pelta_GRL_GetRFIcReg": "i32 void u8",
    "Pelta_GRL_SetRFIcReg": "i32 void u8",
    "Pelta_GRL_SetNetworkInfo": "i32 u32 u32 u32 u16",
    "Pelta_GRL_GetNetworkInfo": "i32 *u32 *u32 *u32 *u16",
    "Pelta_GRL_SelectOrSortSet": "i32 u8 &SelectSortParam",
    "Pelta_GRL_SelectOrSortGet": "i32 u8 &SelectSortParam",
    "Pelta_GRL_QueryCfgSet": "i32 u8 in3",
    "Pelta_GRL_QueryCfgGet": "i32 u8 out3",
    "Pelta_Multi_SetRFParam": "i32 u8 u8",
    "Pelta_Multi_GetRFParam": "i32 u8 *u8",
    "Pelta_GB_SetRFParam": "i32 in5",
    "Pelta_GB_GetRFParam": "i32 out5",
    "Pelta_GB_SetSortPRM": "i32 &GbSortParam",
    "Pelta_GB_GetSortPRM": "i32 &GbSortParam",
    "Pelta_GB_SetSortMask": "i32 u16 u8 in",
    "Pelta_GB_SetQueryPRM": "i32 &QueryParam",
    "Pelta_GB_GetQueryPRM": "i32 &QueryParam",
    "Pelta_GB_SetCoilPRM": "i32 u8 u8 u8",
    "Pelta_GB_GetCoilPRM": "i32 *u8 *u8 *u8",
    "Pelta_GB_SaveSetting": "i32",
    "Pelta_GB_InventoryContinue": "i32 u8 u32",
    "Pelta_GB_GetTagUii": "i32 &TagUiiRecord u16",
    "Pelta_GB_InventoryStop": "i32 u16",
    "Pelta_GB_ReadTag": "i32 u8 in4 u8 u16 u8",
    "Pelta_GB_WriteTag": "i32 u8 in4 u8 u16 u8 in",
    "Pelta_GB_EraseTag": "i32 u8 in4 u8 u16 u8",
    "Pelta_GB_LockTag": "i32 in4 u8 u8 u8",
    "Pelta_GB_KillTag": "i32 in4",
    "Pelta_GB_GetReadTagResp": "i32 &TagRespRecord *u8 out246 u16",
    "Pelta_GB_GetTagResp": "i32 u16 &TagRespRecord u16",
    "Pelta_GB_Sparm": "i32 out6 out12",
    "Pelta_GB_MSAuth": "i32",
    "Pelta_GB_TestTrans": "i32 u8 u8 u16 in *u16 out252",
    "Pelta_ISO_SetRFParam": "i32 u8 u8",
    "Pelta_ISO_GetRFParam": "i32 u8 *u8",
    "Pelta_ISO_SetSelectPRM": "i32 &IsoSelectParam",
    "Pelta_ISO_GetSelectPRM": "i32 &IsoSelectParam",
    "Pelta_ISO_SetSelectMask": "i32 u16 u8 in",
    "Pelta_ISO_SetQueryPRM": "i32 &QueryParam",
    "Pelta_ISO_GetQueryPRM": "i32 &QueryParam",
    "Pelta_ISO_SetCoilPRM": "i32 u8 u8",
    "Pelta_ISO_GetCoilPRM": "i32 *u8 *u8",
    "Pelta_ISO_SaveSetting": "i32",
    "Pelta_ISO_InventoryContinue": "i32 u8 u32",
    "Pelta_ISO_GetTagUii": "i32 &TagUiiRecord u16",
    "Pelta_ISO_InventoryStop": "i32 u16",
    "Pelta_ISO_ReadTag": "i32 u8 in4 u8 u16 u8",
    "Pelta_ISO_WriteTag": "i32 u8 in4 u8 u16 u8 in",
    "Pelta_ISO_LockTag": "i32 in4 u8 u8",
    "Pelta_ISO_KillTag": "i32 in4",
    "Pelta_ISO_GetReadTagResp": "i32 &TagRespRecord *u8 out246 u16",
    "Pelta_ISO_GetTagResp": "i32 u16 &TagRespRecord u16",
    "Pelta_ISO_BlockWriteTag": "i32 u8 in4 u8 u16 *u16 in",
    "Pelta_ISO_BlockEraseTag": "i32 u8 in4 u8 u16 *u16",
    "Pelta_ISO_BlockPermalock": "i32 in4 &PermalockParam *u8 out252",
    "Pelta_ISO_Sparm": "i32 out6 out12",
    "Pelta_ISO_MSAuth": "i32",
    "Pelta_ISO_TestTrans": "i32 u8 u8 u16 in *u16 out252",
    "Pelta_CP_Init": "i32",
    "Pelta_CP_SensTest": "i32 u8 &SensTestParam &SensTestResult",
    "Pelta_CP_Query": "i32 u8 u8 in9 u8 u8 u8 u8 out",
    "Pelta_CP_ManuSJC": "i32 in4",
    "Pelta_CP_AutoSJC": "i32 in4",
    "Pelta_CP_GetSJCData": "i32 u8 &SjcDataRecord i32",
    "Pelta_TEST_EnterShell": "i32",
    "Pelta_TEST_BatchReadWriteRegs": "i32 u8 [RegEntry &RegBatchResult",
    "Pelta_TEST_SetWatchCR": "i32 u16",
    "Pelta_TEST_SwitchWatchCR": "i32 u16 u8",
    "Pelta_TEST_ReadCRLog": "i32 *u16 *u8 [CrLogRecord",
    "Pelta_TEST_SetWatchInt": "i32 u16",
    "Pelta_TEST_SwitchWatchInt": "i32 u8",
    "Pelta_TEST_ReadIntStatus": "i32 *u16 *u8 [IntStatusRecord",
    "Pelta_TEST_SetWatchFifo": "i32 u16",
    "Pelta_TEST_SwitchWatchFifo": "i32 u8",
    "Pelta_TEST_ReadFifo": "i32 *u32 *u8 out",
    "Pelta_TEST_SetLogLen": "i32 u16",
    "Pelta_TEST_ReadLog": "i32",
    "Pelta_TEST_GetReadLogResp": "i32 *u8 out255 u16",
    "Pelta_TEST_SwitchSelect": "i32 u8",
    "Pelta_TEST_ContinueSendData": "i32 u16 u8 u8",
    "Pelta_TEST_Test1": "i32 u8 in",
    "Pelta_TEST_Test2": "i32 u8 in *u8 out",
    "Pelta_TEST_TestTxPower": "i32 u8 i32 *u8",
    "Pelta_TEST_TestSJC": "i32 i32 *u8 *u8 *u8 *u8",
    "Pelta_TEST_TestFreqCfg": "i32 u32 i32",
    "Pelta_TEST_TestBlPower": "i32 u8 i32 *u16",
    "Pelta_TEST_SwitchRfPower": "i32 u8",
    "Pelta_TEST_PowerScaleGet": "i32 *u8 *u8 *u8 *u8 *u8 *u8",
    "Pelta_TEST_PowerScaleSet": "i32 u8 u8 u8 u8 u8 u8",
    "Pelta_TEST_TestSensitivity": "i32 u8 u32 i32 u16str",
}


def _mask(bits):
    return (bits + 7) // 8


# Buffers whose size follows from other arguments: (buffer index, bytes or elements needed from
# the argument values; a pointer argument contributes the value it points at).
_NEEDS = {
    "Pelta_GRL_Update": [(3, lambda v: v[2])],
    "Pelta_GB_SetSortMask": [(3, lambda v: _mask(v[2]))],
    "Pelta_ISO_SetSelectMask": [(3, lambda v: _mask(v[2]))],
    "Pelta_GB_WriteTag": [(6, lambda v: 2 * v[5])],
    "Pelta_ISO_WriteTag": [(6, lambda v: 2 * v[5])],
    "Pelta_ISO_BlockWriteTag": [(6, lambda v: 2 * (v[5] or 0))],
    "Pelta_GB_TestTrans": [(4, lambda v: v[3])],
    "Pelta_ISO_TestTrans": [(4, lambda v: v[3])],
    "Pelta_CP_Query": [(8, lambda v: v[7])],
    "Pelta_TEST_BatchReadWriteRegs": [(2, lambda v: v[1])],
    "Pelta_TEST_ReadCRLog": [(3, lambda v: v[2] or 0)],
    "Pelta_TEST_ReadIntStatus": [(3, lambda v: v[2] or 0)],
    "Pelta_TEST_ReadFifo": [(3, lambda v: v[2] or 0)],
    "Pelta_TEST_Test1": [(2, lambda v: v[1])],
    "Pelta_TEST_Test2": [(2, lambda v: v[1]), (4, lambda v: v[3] or 0)],
}

_U8P = POINTER(c_uint8)


def _argtype(token):
    if token in _INTS:
        return _INTS[token][0]
    if token.startswith("*"):
        return POINTER(_INTS[token[1:]][0])
    if token.startswith(("in", "out")):
        return _U8P
    if token.startswith(("&", "[")):
        return POINTER(getattr(R, token[1:]))
    return {"str": c_char_p, "u16str": POINTER(c_uint16), "void": c_void_p}[token]


class _Arg:
    """How one parameter's Python value becomes a ctypes argument."""

    def __init__(self, token, index):
        self.token = token
        self.index = index + 1
        self.argtype = _argtype(token)

    def fail(self, what):
        raise TypeError(f"argument {self.index}: {what}")

    def convert(self, value):
        """Returns (ctypes argument, value for size rules, size in bytes or elements)."""
        t = self.token
        if t in _INTS:
            if isinstance(value, bool) or not isinstance(value, int):
                self.fail(f"{t} expects an int, not {type(value).__name__}")
            _, lo, hi = _INTS[t]
            if not lo <= value <= hi:
                raise ValueError(f"argument {self.index}: {value} is outside {t} ({lo} to {hi})")
            return value, value, None
        if value is None:
            return None, None, 0
        if t.startswith("*"):
            ctype = _INTS[t[1:]][0]
            if type(value) is not ctype:
                self.fail(f"expects a ctypes.{ctype.__name__} variable, not {type(value).__name__}")
            return ctypes.byref(value), value.value, None
        if t.startswith("&"):
            rec = getattr(R, t[1:])
            if type(value) is not rec:
                self.fail(f"expects a {rec.__name__}, not {type(value).__name__}")
            return ctypes.byref(value), None, None
        if t.startswith("["):
            rec = getattr(R, t[1:])
            if type(value) is rec:
                return ctypes.byref(value), None, 1
            if isinstance(value, ctypes.Array) and value._type_ is rec:
                return value, None, len(value)
            self.fail(f"expects a ctypes array of {rec.__name__}, not {type(value).__name__}")
        if t.startswith("in"):
            return self._sized(value, False)
        if t.startswith("out"):
            return self._sized(value, True)
        if t == "str":
            if isinstance(value, str):
                value = value.encode("ascii")
            if not isinstance(value, bytes):
                self.fail(f"expects str or bytes, not {type(value).__name__}")
            if b"\0" in value:
                raise ValueError(f"argument {self.index}: embedded NUL")
            return value, None, None
        if t == "u16str":
            if not isinstance(value, str):
                self.fail(f"expects str, not {type(value).__name__}")
            units = value.encode("utf-16-le")
            if b"\0\0" in [units[i:i + 2] for i in range(0, len(units), 2)]:
                raise ValueError(f"argument {self.index}: embedded NUL")
            n = len(units) // 2
            buf = (c_uint16 * (n + 1))(*[int.from_bytes(units[2 * i:2 * i + 2], "little") for i in range(n)])
            return buf, None, None
        if t == "void":
            if isinstance(value, int) and not isinstance(value, bool):
                return value, None, None
            if isinstance(value, ctypes._SimpleCData) or isinstance(value, (ctypes.Structure, ctypes.Array)):
                return ctypes.byref(value), None, None
            self.fail(f"expects a ctypes object, an address or None, not {type(value).__name__}")
        raise AssertionError(t)

    def _sized(self, value, writable):
        """A byte buffer as a pointer to its first byte, with its size in bytes."""
        if isinstance(value, (ctypes.Array, ctypes.Structure, ctypes._SimpleCData)):
            size = ctypes.sizeof(value)
            return ctypes.cast(ctypes.pointer(value), _U8P), None, size
        if isinstance(value, (bytes, bytearray, memoryview)):
            view = memoryview(value).cast("B")
            size = view.nbytes
            if writable:
                if view.readonly:
                    self.fail(f"the library writes into this buffer: pass a bytearray, not {type(value).__name__}")
                # An empty bytearray still needs a valid address.
                arr = (c_uint8 * max(size, 1)).from_buffer(view) if size else (c_uint8 * 1)()
            else:
                arr = (c_uint8 * max(size, 1)).from_buffer_copy(bytes(view) or b"\0")
            return arr, None, size
        self.fail(f"expects a byte buffer, not {type(value).__name__}")

    def minimum(self):
        digits = self.token.lstrip("inout")
        return int(digits) if digits else None


class _Function:
    """One exported function: checks and converts the arguments, then calls the library."""

    def __init__(self, cfunc, name, signature):
        self.__name__ = name
        self._cfunc = cfunc
        self._args = [_Arg(tok, i) for i, tok in enumerate(signature.split())]
        self._needs = _NEEDS.get(name, [])
        cfunc.argtypes = [a.argtype for a in self._args]
        cfunc.restype = c_int32

    @property
    def argtypes(self):
        return self._cfunc.argtypes

    def __call__(self, *args):
        if len(args) != len(self._args):
            raise TypeError(f"{self.__name__} takes {len(self._args)} arguments ({len(args)} given)")
        converted, values, sizes = [], [], []
        for spec, value in zip(self._args, args):
            c, v, s = spec.convert(value)
            converted.append(c)
            values.append(v)
            sizes.append(s)
        for spec, value, size in zip(self._args, args, sizes):
            need = spec.minimum() if spec.token.startswith(("in", "out")) else None
            if need is not None and value is not None and size < need:
                spec.fail(f"{self.__name__} uses {need} bytes here, the buffer holds {size}")
        for index, rule in self._needs:
            need = rule(values)
            size = sizes[index]
            if args[index] is not None and need > size:
                unit = "elements" if self._args[index].token.startswith("[") else "bytes"
                self._args[index].fail(f"{self.__name__} uses {need} {unit} here, the buffer holds {size}")
        try:
            return self._cfunc(*converted)
        except ctypes.ArgumentError as e:
            raise TypeError(f"{self.__name__}: {e}") from None

    def __repr__(self):
        return f"<pelta function {self.__name__}>"


class Library:
    """The loaded library: one attribute per exported function (checked wrappers), and `cdll`,
    the ctypes library itself."""

    def __init__(self, path):
        self.path = str(path)
        self.cdll = ctypes.CDLL(self.path)
        for name, signature in SIGNATURES.items():
            setattr(self, name, _Function(getattr(self.cdll, name), name, signature))


def _candidates():
    """Where the library is looked for when PELTA_LIBRARY is not set: the build trees of the
    repository this package sits in, then the system's loader path."""
    names = ["pelta.dll"] if sys.platform == "win32" else ["libpelta.so"]
    root = Path(__file__).resolve().parent.parent.parent
    found = []
    for pattern in ("build", "build/*", "build*", "build*/*"):
        for d in sorted(root.glob(pattern)):
            for n in names:
                p = d / n
                if p.is_file() and p not in found and not _sanitized(d):
                    found.append(p)
    return found + names


def _sanitized(build_dir):
    """Whether a build tree was made with the sanitizers, whose library an interpreter that was not
    started with their runtime cannot load."""
    cache = build_dir / "CMakeCache.txt"
    try:
        return "PELTA_SANITIZE:BOOL=ON" in cache.read_text(errors="replace")
    except OSError:
        return False


_loaded = None


def load_library(path=None):
    """Loads the library once per process: `path`, else the environment variable PELTA_LIBRARY,
    else a build next to this package, else the loader path."""
    global _loaded
    if _loaded is not None and path is None:
        return _loaded
    env = os.environ.get("PELTA_LIBRARY")
    tried = [path] if path else ([env] if env else _candidates())
    errors = []
    for candidate in tried:
        try:
            lib = Library(candidate)
        except OSError as e:
            errors.append(f"{candidate}: {e}")
            continue
        if path is None:
            _loaded = lib
        return lib
    raise OSError("the pelta library was not found (set PELTA_LIBRARY to its path):\n  " + "\n  ".join(errors))
