"""pelta for Python: drives a UHF RFID reader through the pelta library.

    import pelta
    with pelta.Reader.open("tcp://127.0.0.1:4001") as reader:
        print(reader.info())
        for tag in reader.inventory(unique=True):     # runs until the loop is left
            print(tag.uii.hex())
            break

Failures raise pelta.PeltaError subclasses (PeltaTimeout, LinkError, ReaderStatusError,
TagError, Cancelled); `pelta.aio` is the asyncio face of the same Reader. Each Reader is a session
of libpelta-session, so several may be open at once. The low layer, `load_library()`, gives the
compatible library's exported functions with checked arguments, and the records (`pelta.TagUiiRecord`, ...)
and result codes (`pelta.RC_TIMEOUT`, ...) come from the library's header.
"""
from ._generated import *  # noqa: F401,F403  the RC_ codes, status bytes, command codes, records
from ._generated import COMMAND_CODES, PELTA_CANCELLED, RECORDS, RESULT_CODES, SESSION_CODES, STATUS_BYTES, VERSION
from ._lowlevel import LOCK, Function, Library, library_candidates, load_library
from ._session import SessionLibrary, load_session_library, session_library_candidates
from . import epc
from .errors import (Cancelled, LinkError, PeltaError, PeltaTimeout, ReaderStatusError, TagError, error_for, result_name,
                     result_text)
from .inventory import Inventory
from .links import DEFAULT_TCP_PORT, Link, LinkSyntaxError, parse_link
from .reader import Reader
from .selection import Selection
from .records import (Air, Bank, DutyCycle, FrequencyPlan, MemoryBank, NetworkSettings, ReaderIdentity, ReadResult,
                      RfPower, TagAccess, TagReport, Temperature)

#: The library's version, from its header.
__version__: str = VERSION

__all__ = ["epc", "Reader", "Inventory", "Selection", "Air", "Bank", "MemoryBank", "ReaderIdentity", "TagReport", "TagAccess", "ReadResult",
           "FrequencyPlan", "RfPower", "DutyCycle", "Temperature", "NetworkSettings",
           "Link", "LinkSyntaxError", "parse_link", "DEFAULT_TCP_PORT",
           "PeltaError", "PeltaTimeout", "Cancelled", "LinkError", "ReaderStatusError", "TagError",
           "result_name", "result_text", "error_for", "load_library", "library_candidates", "Library", "Function",
           "SessionLibrary", "load_session_library", "session_library_candidates",
           "LOCK", "PELTA_CANCELLED", "SESSION_CODES", "RESULT_CODES", "STATUS_BYTES", "COMMAND_CODES", "RECORDS", "__version__"]
__all__ += list(RESULT_CODES) + list(STATUS_BYTES) + list(COMMAND_CODES) + list(RECORDS)
