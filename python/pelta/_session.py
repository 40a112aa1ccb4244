"""The session library (libpelta-session): one session a Reader, each with its own lock and cancel.

The parameter lists come from the session header (pelta._generated.SESSION_FUNCTIONS). Every
compatible function but the opens and the close has a session function with the same parameters
after the session; `SessionLibrary` gives it under the compatible name, as a checked wrapper that
takes the session in place of the handle (`lib.Pelta_GRL_GetDeviceSta(reader.handle, word)`).
The session's own lock serialises its calls, so these wrappers take no lock of the package's.
`raw(name)` is the bare ctypes function, for a loop that has checked its arguments once.

The library is the file named by PELTA_SESSION_LIBRARY, else the copy bundled in the package, the
one beside the libpelta that PELTA_LIBRARY names, the system's, or the build tree's.
"""
from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import Any

from . import _generated as G
from . import errors
from ._lowlevel import Function, Library, _Arg, candidates, first_that_loads

__all__ = ["SessionLibrary", "load_session_library", "session_library_candidates"]

_FILE = "pelta-session.dll" if sys.platform == "win32" else "libpelta-session.so.0"


def _argtype(name: str, ctype: str) -> Any:
    if ctype.replace("const ", "").rstrip("*") == "pelta_session":
        return ctypes.c_void_p if ctype.count("*") == 1 else ctypes.POINTER(ctypes.c_void_p)
    return _Arg(name, 0, ctype, "").argtype


class SessionLibrary(Library):
    """The loaded session library: `path`, `cdll`, one checked wrapper per compatible name and
    `raw(name)` for the session functions themselves."""

    def __init__(self, path: str | os.PathLike[str]) -> None:
        self.path = str(path)
        self.cdll = ctypes.CDLL(self.path)
        self._raw: dict[str, Any] = {}
        for name, params in G.SESSION_FUNCTIONS.items():
            cfunc = getattr(self.cdll, name)
            cfunc.argtypes = [_argtype(name, ctype) for ctype, _ in params]
            cfunc.restype = ctypes.c_int32
            self._raw[name] = cfunc
        text = self.cdll.pelta_result_text
        text.argtypes, text.restype = [ctypes.c_int32], ctypes.c_char_p
        for code in G.SESSION_CODES.values():
            errors.SESSION_TEXTS[code] = (text(code) or b"").decode("utf-8", "replace")
        self.functions: dict[str, Function] = {}
        for compat, name in G.SESSION_OF.items():
            params = (("void*", "session"),) + G.FUNCTIONS[compat][1:]
            self.functions[compat] = Function(self._raw[name], compat, params, lock=None)

    def raw(self, name: str) -> Any:
        """The ctypes function `name` (a session function's own name), unchecked."""
        return self._raw[name]


def session_library_candidates() -> list[str]:
    """Where the session library is looked for when PELTA_SESSION_LIBRARY is not set."""
    found = candidates(_FILE, "libpelta-session.so", "pelta-session", G.BUILD_SESSION_LIBRARY)
    beside_env = os.environ.get("PELTA_LIBRARY")
    if beside_env:
        beside = Path(beside_env).resolve().parent / _FILE
        if beside.is_file() and str(beside) not in found:
            bundled = bool(found) and Path(found[0]).parent == Path(__file__).resolve().parent
            found.insert(1 if bundled else 0, str(beside))
    return found


_loaded: SessionLibrary | None = None
_loading = threading.Lock()


def load_session_library(path: str | os.PathLike[str] | None = None) -> SessionLibrary:
    """Loads the session library, once per process: `path`, else the file named by
    PELTA_SESSION_LIBRARY, else the first of `session_library_candidates()` that loads. Raises
    OSError naming every place tried."""
    global _loaded
    if path is not None:
        return SessionLibrary(path)
    if _loaded is not None:
        return _loaded
    if not G.SESSION_FUNCTIONS:
        raise OSError("pelta: the bindings were generated without the session header (include/pelta/session.h)")
    with _loading:
        if _loaded is None:
            _loaded = first_that_loads(SessionLibrary, "PELTA_SESSION_LIBRARY", session_library_candidates,
                                       "the pelta session library")
        return _loaded
