"""The exceptions of the package, and the names and sentences of the library's result codes.

Every failure of the library is a PeltaError, raised as the subclass that says what failed:

    PeltaError                     .code .name .text .function
    ├── PeltaTimeout               also a TimeoutError: no reply in time
    ├── LinkError                  also a ConnectionError: the link could not be opened, written,
    │                              read, or was reset or closed
    ├── ReaderStatusError          .status: the reader refused the command with that status byte
    ├── TagError                   .tag_error, .status: the tag refused a tag access
    └── Cancelled                  Reader.cancel() (from another thread) ended the call's wait
"""
from __future__ import annotations

from . import _generated as G

__all__ = ["PeltaError", "PeltaTimeout", "LinkError", "ReaderStatusError", "TagError", "Cancelled",
           "result_name", "result_text", "error_for"]


#: The session library's sentences for its own codes, filled in when it is loaded.
SESSION_TEXTS: dict[int, str] = {}
_SESSION_NAMES = {code: name for name, code in G.SESSION_CODES.items()}


def result_name(code: int) -> str:
    """The name of a result code ("RC_TIMEOUT"), as the header's Pelta_ResultName gives it."""
    name = G.RESULT_NAMES.get(code) or _SESSION_NAMES.get(code)
    if name is not None:
        return name
    return G.NAME_STATUS if 0 < code <= 255 else G.NAME_UNKNOWN


def result_text(code: int) -> str:
    """The library's sentence for a result code (what happened and what to check), as the
    header's Pelta_ResultText gives it."""
    text = G.RESULT_TEXTS.get(code) or SESSION_TEXTS.get(code)
    if text is not None:
        return text
    return G.TEXT_STATUS if 0 < code <= 255 else G.TEXT_UNKNOWN


class PeltaError(Exception):
    """A library call failed. `code` is its result code, `name` the code's name, `text` the
    library's sentence for it, `function` the library function that returned it and `detail`
    what more is known (or None)."""

    def __init__(self, code: int, function: str | None = None, detail: str | None = None) -> None:
        self.code = code
        self.name = result_name(code)
        self.text = result_text(code)
        self.function = function
        self.detail = detail
        where = f"{function}: " if function else ""
        more = f" ({detail})" if detail else ""
        super().__init__(f"{where}{self.name} ({code}): {self.text}{more}")


class PeltaTimeout(PeltaError, TimeoutError):
    """No complete reply arrived within the time limit (RC_TIMEOUT)."""


class LinkError(PeltaError, ConnectionError):
    """The link failed: it could not be opened, a write or read failed, the peer reset or closed
    the connection, or there is no open link (RC_OPEN_FAILED, RC_SYSTEM_ERROR, RC_WRITE_FAILED,
    RC_READ_FAILED, RC_NOT_CONNECTED, RC_CONNECTION_RESET, RC_INVALID_HANDLE)."""


class Cancelled(PeltaError):
    """The call's wait was ended by Reader.cancel() or by closing the Reader (PELTA_CANCELLED)."""


class ReaderStatusError(PeltaError):
    """The reader refused the command: `status` is the status byte of its reply."""

    def __init__(self, code: int, function: str | None = None, detail: str | None = None,
                 status: int = 0) -> None:
        super().__init__(code, function, detail)
        self.status = status


class TagError(PeltaError):
    """A tag access failed at the tag: `tag_error` is the tag's own error byte (the RC_TAG_
    codes), else None; `status` is the reader status byte that reported the refusal (no tag,
    access denied, overrun, locked, kill refused), else None."""

    def __init__(self, code: int, function: str | None = None, detail: str | None = None,
                 tag_error: int | None = None, status: int | None = None) -> None:
        super().__init__(code, function, detail)
        self.tag_error = tag_error
        self.status = status


# What a failed read on a TCP link may mean: the console says the same.
BUSY_HINT = ("a reader that serves one client at a time (pelta-sim too) closes another connection at once: "
             "check that no other program is connected to it")

LINK_FAILURES = frozenset({G.RC_INVALID_HANDLE, G.RC_OPEN_FAILED, G.RC_SYSTEM_ERROR, G.RC_WRITE_FAILED,
                           G.RC_READ_FAILED, G.RC_NOT_CONNECTED, G.RC_CONNECTION_RESET})

# The reader status byte behind each RC_DEVICE_STATUS_ code: the code's name ends in it.
STATUS_OF_CODE: dict[int, int] = {value: int(name.rsplit("_", 1)[1], 16)
                                  for name, value in G.RESULT_CODES.items() if name.startswith("RC_DEVICE_STATUS_")}

# The ISO/IEC 18000-63 tag error bytes behind the RC_TAG_ codes; the last four are the reader's
# own error bytes, which their names carry.
_TAG_ERROR_BYTES = {"OTHER_ERROR": 0x00, "NOT_SUPPORTED": 0x01, "INSUFFICIENT_PRIVILEGES": 0x02,
                    "MEMORY_OVERRUN": 0x03, "MEMORY_LOCKED": 0x04, "CRYPTO_SUITE_ERROR": 0x05,
                    "COMMAND_NOT_ENCAPSULATED": 0x06, "RESPONSE_BUFFER_OVERFLOW": 0x07,
                    "SECURITY_TIMEOUT": 0x08, "INSUFFICIENT_POWER": 0x0B}
TAG_ERROR_OF_CODE: dict[int, int] = {}
for _name, _value in G.RESULT_CODES.items():
    if _name.startswith("RC_TAG_"):
        _rest = _name[len("RC_TAG_"):]
        TAG_ERROR_OF_CODE[_value] = (int(_rest[len("ERROR_"):], 16) if _rest.startswith("ERROR_")
                                     else _TAG_ERROR_BYTES[_rest])

# Reader statuses that, after a tag access, say the tag refused it.
TAG_STATUSES = frozenset({G.PELTA_STATUS_NO_TAG, G.PELTA_STATUS_ACCESS_DENIED, G.PELTA_STATUS_OVERRUN,
                          G.PELTA_STATUS_LOCKED, G.PELTA_STATUS_KILL_REFUSED})


def error_for(code: int, function: str | None = None, tag_access: bool = False,
              detail: str | None = None) -> PeltaError:
    """The exception for a failed call: PeltaTimeout, LinkError, ReaderStatusError or TagError
    by the code, else PeltaError. With `tag_access` a refusal that names the tag is a TagError."""
    if code == G.RC_TIMEOUT:
        return PeltaTimeout(code, function, detail)
    if code == G.PELTA_CANCELLED:
        return Cancelled(code, function, detail)
    if code in LINK_FAILURES:
        return LinkError(code, function, detail)
    if code in TAG_ERROR_OF_CODE:
        return TagError(code, function, detail, tag_error=TAG_ERROR_OF_CODE[code])
    status = STATUS_OF_CODE.get(code, code if 0 < code <= 255 else None)
    if status is not None:
        if tag_access and status in TAG_STATUSES:
            return TagError(code, function, detail, status=status)
        return ReaderStatusError(code, function, detail, status=status)
    return PeltaError(code, function, detail)
