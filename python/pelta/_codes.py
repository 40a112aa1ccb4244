"""The library's result codes and their names."""

RESULT_CODES = {
    "RC_OK": 0,
    "RC_INVALID_HANDLE": -255,
    "RC_OPEN_FAILED": -254,
    "RC_SYSTEM_ERROR": -253,
    "RC_INVALID_PARAM": -252,
    "RC_DEVICE_STATUS_03": -251,
    "RC_DEVICE_STATUS_02": -250,
    "RC_DEVICE_STATUS_12": -249,
    "RC_DEVICE_STATUS_14": -248,
    "RC_DEVICE_STATUS_15": -247,
    "RC_DEVICE_STATUS_16": -245,
    "RC_DEVICE_STATUS_17": -244,
    "RC_DEVICE_STATUS_21": -243,
    "RC_DEVICE_STATUS_22": -242,
    "RC_BAD_REPLY": -241,
    "RC_BUFFER_TOO_SMALL": -239,
    "RC_TIMEOUT": -238,
    "RC_WRITE_FAILED": -237,
    "RC_READ_FAILED": -236,
    "RC_DEVICE_STATUS_FF": -235,
    "RC_NOT_CONNECTED": -234,
    "RC_CONNECTION_RESET": -233,
    "RC_TAG_OTHER_ERROR": -176,
    "RC_TAG_NOT_SUPPORTED": -175,
    "RC_TAG_INSUFFICIENT_PRIVILEGES": -174,
    "RC_TAG_MEMORY_OVERRUN": -173,
    "RC_TAG_MEMORY_LOCKED": -172,
    "RC_TAG_CRYPTO_SUITE_ERROR": -171,
    "RC_TAG_COMMAND_NOT_ENCAPSULATED": -170,
    "RC_TAG_RESPONSE_BUFFER_OVERFLOW": -169,
    "RC_TAG_SECURITY_TIMEOUT": -168,
    "RC_TAG_INSUFFICIENT_POWER": -167,
    "RC_TAG_ERROR_88": -166,
    "RC_TAG_ERROR_81": -165,
    "RC_TAG_ERROR_82": -164,
    "RC_TAG_ERROR_83": -163,
}

_NAMES = {v: k for k, v in RESULT_CODES.items()}
globals().update(RESULT_CODES)


def result_name(code):
    """The name of a result code; "RC_DEVICE_STATUS" for a reader status byte the library does
    not know (1 to 255), "RC_UNKNOWN" for anything else."""
    name = _NAMES.get(code)
    if name is not None:
        return name
    return "RC_DEVICE_STATUS" if 0 < code <= 255 else "RC_UNKNOWN"


class PeltaError(Exception):
    """A library call failed: `code` is its result code, `name` the code's name and `function`
    the library function that returned it."""

    def __init__(self, code, function=None):
        self.code = code
        self.name = result_name(code)
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.name} ({code})")
