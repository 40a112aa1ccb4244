"""The library's exported functions with checked arguments.

The argument and return types of every function come from the header (pelta._generated), so they
cannot drift from it. Each function is wrapped so that a wrong call raises TypeError (the wrong
kind of argument, a buffer smaller than the library will touch, an immutable object where the
library writes) or ValueError (an integer outside its C type) before anything reaches the library.
The wrappers return the library's result code unchanged, and every call runs under the package's
lock, since the compatible library must never be entered by two threads at once. The Reader does
not use this library: it opens a session (pelta._session), which has its own lock.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Any, Callable, TypeVar, Union

from . import _generated as G

__all__ = ["Library", "Function", "load_library", "LOCK", "library_candidates", "candidates"]

#: The package's lock: held around every library call, and by the Reader around each exchange
#: that takes more than one call (a starter and its collector).
LOCK = threading.RLock()

_INTS: dict[str, tuple[Any, int, int]] = {
    "int32_t": (ctypes.c_int32, -2**31, 2**31 - 1), "uint8_t": (ctypes.c_uint8, 0, 0xFF),
    "uint16_t": (ctypes.c_uint16, 0, 0xFFFF), "uint32_t": (ctypes.c_uint32, 0, 0xFFFFFFFF)}

Values = dict[str, int]
Size = Union[int, Callable[[Values], int]]


def _mask(bits: int) -> int:
    return (bits + 7) // 8


# What the declarations cannot say: which pointers are buffers and how many bytes (or records)
# the library touches there, by function and parameter name. A rule is a byte count, or a
# function of the call's integer arguments (a pointer argument counts as the value it points at).
# A `uint8_t*` that is not listed is one variable; a `const uint8_t*` that is not listed is a
# buffer of any size.
_PASSWORD: dict[str, Size] = {"password": 4}
SIZES: dict[str, dict[str, Size]] = {
    "Pelta_GRL_Update": {"data": lambda v: v["length"]},
    "Pelta_GRL_QueryCfgSet": {"config": 3},
    "Pelta_GRL_QueryCfgGet": {"config": 3},
    "Pelta_GB_SetRFParam": {"block": 5},
    "Pelta_GB_GetRFParam": {"block": 5},
    "Pelta_GB_SetSortMask": {"mask": lambda v: _mask(v["mask_bits"])},
    "Pelta_ISO_SetSelectMask": {"mask": lambda v: _mask(v["mask_bits"])},
    "Pelta_GB_ReadTag": _PASSWORD,
    "Pelta_ISO_ReadTag": _PASSWORD,
    "Pelta_GB_WriteTag": {**_PASSWORD, "data": lambda v: 2 * v["count"]},
    "Pelta_ISO_WriteTag": {**_PASSWORD, "data": lambda v: 2 * v["count"]},
    "Pelta_GB_EraseTag": _PASSWORD,
    "Pelta_GB_LockTag": _PASSWORD,
    "Pelta_ISO_LockTag": _PASSWORD,
    "Pelta_GB_KillTag": _PASSWORD,
    "Pelta_ISO_KillTag": _PASSWORD,
    "Pelta_GB_GetReadTagResp": {"data": 246},
    "Pelta_ISO_GetReadTagResp": {"data": 246},
    "Pelta_ISO_BlockWriteTag": {**_PASSWORD, "data": lambda v: 2 * v["count"]},
    "Pelta_ISO_BlockEraseTag": _PASSWORD,
    "Pelta_ISO_BlockPermalock": {**_PASSWORD, "out_data": 252},
    "Pelta_GB_Sparm": {"first": 6, "second": 12},
    "Pelta_ISO_Sparm": {"first": 6, "second": 12},
    "Pelta_GB_TestTrans": {"data": lambda v: v["length"], "out": 252},
    "Pelta_ISO_TestTrans": {"data": lambda v: v["length"], "out": 252},
    "Pelta_CP_Query": {"block": 9, "result": lambda v: v["expected_length"]},
    "Pelta_CP_ManuSJC": {"block": 4},
    "Pelta_CP_AutoSJC": {"block": 4},
    "Pelta_TEST_BatchReadWriteRegs": {"entries": lambda v: v["count"]},
    "Pelta_TEST_ReadCRLog": {"records": lambda v: v["count"]},
    "Pelta_TEST_ReadIntStatus": {"records": lambda v: v["count"]},
    "Pelta_TEST_ReadFifo": {"data": lambda v: v["count"]},
    "Pelta_TEST_GetReadLogResp": {"buffer": 255},
    "Pelta_TEST_Test1": {"payload": lambda v: v["length"]},
    "Pelta_TEST_Test2": {"payload": lambda v: v["length"], "reply": lambda v: v["reply_length"]},
}


def _check_sizes() -> None:
    """Every size rule names a function and a pointer parameter that the header declares."""
    for function, rules in SIZES.items():
        params = dict((name, ctype) for ctype, name in G.FUNCTIONS.get(function, ()))
        if not params:
            raise ImportError(f"pelta: a size rule names {function}, which the header does not declare")
        for name in rules:
            if not params.get(name, "").endswith("*"):
                raise ImportError(f"pelta: a size rule names {function}({name}), not a pointer parameter")


_check_sizes()


class _Arg:
    """How one parameter's Python value becomes a ctypes argument."""

    def __init__(self, function: str, index: int, ctype: str, name: str, rules: str | None = None) -> None:
        self.function, self.index, self.name = function, index + 1, name
        self.const = ctype.startswith("const ")
        self.base = ctype.replace("const ", "").rstrip("*")
        self.pointer = ctype.endswith("*")
        self.size: Size | None = SIZES.get(rules or function, {}).get(name)
        self.record: type[ctypes.Structure] | None = G.RECORDS.get(self.base) or G.SESSION_RECORDS.get(self.base)
        self.buffer = self.pointer and self.base == "uint8_t" and (self.const or self.size is not None)
        self.argtype: Any
        if not self.pointer:
            self.argtype = _INTS[self.base][0]
        elif self.base == "char":
            self.argtype = ctypes.c_char_p
        elif self.base == "void":
            self.argtype = ctypes.c_void_p
        elif self.base == "pelta_char16_t":
            self.argtype = ctypes.POINTER(ctypes.c_uint16)
        elif self.record is not None:
            self.argtype = ctypes.POINTER(self.record)
        else:
            self.argtype = ctypes.POINTER(_INTS[self.base][0])

    def fail(self, what: str) -> TypeError:
        return TypeError(f"{self.function} argument {self.index} ({self.name}): {what}")

    def convert(self, value: Any) -> tuple[Any, int, int | None]:
        """The ctypes argument, the value the size rules see, and the size held (bytes or records)."""
        if not self.pointer:
            if isinstance(value, bool) or not isinstance(value, int):
                raise self.fail(f"{self.base} expects an int, not {type(value).__name__}")
            _, lo, hi = _INTS[self.base]
            if not lo <= value <= hi:
                raise ValueError(f"{self.function} argument {self.index} ({self.name}): "
                                 f"{value} is outside {self.base} ({lo} to {hi})")
            return value, value, None
        if value is None:
            return None, 0, 0
        if self.buffer:
            return self._sized(value)
        if self.record is not None:
            if type(value) is self.record:
                return ctypes.byref(value), 0, 1
            if isinstance(value, ctypes.Array) and value._type_ is self.record:
                return value, 0, len(value)
            raise self.fail(f"expects a {self.record.__name__} or an array of them, not {type(value).__name__}")
        if self.base == "char":
            if isinstance(value, str):
                value = value.encode("utf-8")
            if not isinstance(value, bytes):
                raise self.fail(f"expects str or bytes, not {type(value).__name__}")
            if b"\0" in value:
                raise ValueError(f"{self.function} argument {self.index} ({self.name}): embedded NUL")
            return value, 0, None
        if self.base == "pelta_char16_t":
            if not isinstance(value, str):
                raise self.fail(f"expects str, not {type(value).__name__}")
            if "\0" in value:
                raise ValueError(f"{self.function} argument {self.index} ({self.name}): embedded NUL")
            units = value.encode("utf-16-le")
            n = len(units) // 2
            return (ctypes.c_uint16 * (n + 1))(*memoryview(units).cast("H")), 0, None
        if self.base == "void":
            if isinstance(value, int) and not isinstance(value, bool):
                return value, 0, None
            if isinstance(value, (ctypes._SimpleCData, ctypes.Structure, ctypes.Array)):
                return ctypes.byref(value), 0, None
            raise self.fail(f"expects a ctypes object, an address or None, not {type(value).__name__}")
        ctype = _INTS[self.base][0]
        if type(value) is not ctype:
            raise self.fail(f"expects a ctypes.{ctype.__name__} variable, not {type(value).__name__}")
        return ctypes.byref(value), int(value.value), None

    def _sized(self, value: Any) -> tuple[Any, int, int]:
        """A byte buffer as a pointer to its first byte, with its size in bytes."""
        u8p = ctypes.POINTER(ctypes.c_uint8)
        if isinstance(value, (ctypes.Array, ctypes.Structure, ctypes._SimpleCData)):
            return ctypes.cast(ctypes.pointer(value), u8p), 0, ctypes.sizeof(value)
        if isinstance(value, (bytes, bytearray, memoryview)):
            view = memoryview(value).cast("B")
            size = view.nbytes
            if not self.const:
                if view.readonly:
                    raise self.fail(f"the library writes into this buffer: pass a bytearray, not {type(value).__name__}")
                # An empty bytearray still needs a valid address.
                return ((ctypes.c_uint8 * size).from_buffer(view) if size else (ctypes.c_uint8 * 1)()), 0, size
            return (ctypes.c_uint8 * max(size, 1)).from_buffer_copy(bytes(view) or b"\0"), 0, size
        raise self.fail(f"expects a byte buffer, not {type(value).__name__}")


class _NoLock:
    def __enter__(self) -> None:
        return None

    def __exit__(self, *exc: object) -> None:
        return None


class Function:
    """One exported function: checks and converts the arguments, then calls the library under
    the package's lock (or `lock`: a session function needs none, its session has its own) and
    returns its result code. `params` replaces the header's parameter list of `name`, whose size
    rules still apply (a session function has the compatible one's parameters after the session)."""

    def __init__(self, cfunc: Any, name: str, params: tuple[tuple[str, str], ...] | None = None,
                 lock: Any = LOCK) -> None:
        self.__name__ = name
        self._cfunc = cfunc
        self._lock = lock if lock is not None else _NoLock()
        self._args = [_Arg(name, i, ctype, pname)
                      for i, (ctype, pname) in enumerate(G.FUNCTIONS[name] if params is None else params)]
        cfunc.argtypes = [a.argtype for a in self._args]
        cfunc.restype = ctypes.c_int32

    @property
    def argtypes(self) -> list[Any]:
        """The ctypes argument types, as the header declares the parameters."""
        return list(self._cfunc.argtypes)

    @property
    def parameters(self) -> list[str]:
        """The parameter names, as the header declares them."""
        return [a.name for a in self._args]

    def __call__(self, *args: Any) -> int:
        if len(args) != len(self._args):
            raise TypeError(f"{self.__name__} takes {len(self._args)} arguments ({len(args)} given)")
        converted, values, sizes = [], {}, []
        for arg, value in zip(self._args, args):
            c, v, s = arg.convert(value)
            converted.append(c)
            values[arg.name] = v
            sizes.append(s)
        for arg, value, held in zip(self._args, args, sizes):
            if arg.size is None or value is None:
                continue
            need = arg.size if isinstance(arg.size, int) else arg.size(values)
            if held is not None and need > held:
                unit = "records" if arg.record is not None else "bytes"
                raise arg.fail(f"the library uses {need} {unit} here, the buffer holds {held}")
        try:
            with self._lock:
                return int(self._cfunc(*converted))
        except ctypes.ArgumentError as e:
            raise TypeError(f"{self.__name__}: {e}") from None

    def __repr__(self) -> str:
        return f"<pelta function {self.__name__}>"


class Library:
    """The loaded library: `path`, `cdll` (the ctypes library) and one attribute per exported
    function, a checked wrapper (`lib.Pelta_GRL_GetDeviceSta(handle, ctypes.c_uint16())`)."""

    def __init__(self, path: str | os.PathLike[str]) -> None:
        self.path = str(path)
        self.cdll = ctypes.CDLL(self.path)
        self.functions: dict[str, Function] = {}
        for name in G.FUNCTIONS:
            self.functions[name] = Function(getattr(self.cdll, name), name)

    def __getattr__(self, name: str) -> Function:
        try:
            return self.__dict__["functions"][name]  # type: ignore[no-any-return]
        except KeyError:
            raise AttributeError(name) from None

    def __repr__(self) -> str:
        return f"<pelta.{type(self).__name__} {self.path}>"


_FILE = "pelta.dll" if sys.platform == "win32" else "libpelta.so.0"


def _sanitized(build_dir: Path) -> bool:
    """Whether a build tree was made with the sanitizers, whose library an interpreter that was not
    started with their runtime cannot load."""
    try:
        return "PELTA_SANITIZE:BOOL=ON" in (build_dir / "CMakeCache.txt").read_text(errors="replace")
    except OSError:
        return False


def candidates(file: str, short: str, system_name: str, build_library: str | None) -> list[str]:
    """Where a library of the project (`file`, e.g. libpelta.so.0, or `short`, its .so) is looked
    for, in order: the copy bundled in the package, the system's (ctypes.util.find_library), the
    build tree that generated this package, and the build trees of the checkout this package sits in."""
    found: list[str] = []
    bundled = Path(__file__).resolve().parent / file
    if bundled.is_file():
        found.append(str(bundled))
    system = ctypes.util.find_library(system_name)
    if system:
        found.append(system)
    if build_library and Path(build_library).is_file():
        found.append(build_library)
    root = Path(__file__).resolve().parent.parent.parent
    if (root / "include" / "pelta.h").is_file():
        for pattern in ("build", "build/*", "build*", "build*/*"):
            for d in sorted(root.glob(pattern)):
                for name in (file, short):
                    p = d / name
                    if p.is_file() and str(p) not in found and not _sanitized(d):
                        found.append(str(p))
    return found


def library_candidates() -> list[str]:
    """Where the library is looked for when PELTA_LIBRARY is not set (see `candidates`)."""
    return candidates(_FILE, "libpelta.so", "pelta", G.BUILD_LIBRARY)


_loaded: Library | None = None


def load_library(path: str | os.PathLike[str] | None = None) -> Library:
    """Loads the library, once per process: `path`, else the file named by the environment
    variable PELTA_LIBRARY, else the first of `library_candidates()` that loads. Raises OSError
    naming every place tried."""
    global _loaded
    if path is not None:
        return Library(path)
    if _loaded is not None:
        return _loaded
    with LOCK:
        _loaded = first_that_loads(Library, "PELTA_LIBRARY", library_candidates, "the pelta library")
        return _loaded


L = TypeVar("L")


def first_that_loads(kind: Callable[[str], L], variable: str, places: Callable[[], list[str]], what: str) -> L:
    """The library that the environment `variable` names, else the first of `places()` that
    loads. Raises OSError naming every place tried."""
    env = os.environ.get(variable)
    errors = []
    for candidate in [env] if env else places():
        try:
            return kind(candidate)
        except OSError as e:
            errors.append(f"{candidate}: {e}")
    where = "\n  ".join(errors) or "no bundled copy, none on the loader path, no build tree"
    raise OSError(f"{what} was not found (set {variable} to its path):\n  {where}")
