"""Python bindings of pelta, the host library for UHF RFID reader modules.

    from pelta import Reader
    with Reader.open_tcp("127.0.0.1", 4001) as reader:
        print(reader.info().strings, hex(reader.status()))
        for tag in reader.inventory(seconds=2):
            print(tag.uii.hex())

The library holds one link per process and is not thread-safe: open one Reader at a time and do
not call it from two threads at once. The low layer (`load_library()`, the records and the
result codes) mirrors include/pelta.h one to one.
"""
from ._codes import RESULT_CODES, PeltaError, result_name
from ._codes import *  # noqa: F401,F403  the RC_ constants
from ._lowlevel import SIGNATURES, Library, load_library
from ._records import *  # noqa: F401,F403  the records
from .reader import FrequencyPlan, ReadResult, Reader, ReaderIdentity, TagAccess, TagReport

__all__ = ["Reader", "PeltaError", "ReaderIdentity", "TagReport", "TagAccess", "ReadResult", "FrequencyPlan",
           "load_library", "Library", "SIGNATURES", "RESULT_CODES", "result_name"] + list(RESULT_CODES)
