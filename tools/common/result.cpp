#include "client_result.h"

#include <cstdio>

#include "pelta.h"

namespace client {

namespace {

const char* CheckOf(int32_t rc)
{
    if (rc >= RC_TAG_OTHER_ERROR && rc <= RC_TAG_ERROR_83) {
        return "the tag: its memory map, its lock state and the password given";
    }
    switch (rc) {
    case RC_OK:
        return "";
    case RC_INVALID_HANDLE:
        return "that the link is open: a closed link or another link's handle was used";
    case RC_OPEN_FAILED:
        return "that the serial device exists, that this user may open it (group dialout), and that no other "
               "program holds it";
    case RC_SYSTEM_ERROR:
        return "the reader's address and port, and that it is powered and reachable";
    case RC_INVALID_PARAM:
        return "the values given against their ranges in the command's --help";
    case RC_DEVICE_STATUS_12:
        return "that a tag is in the field, close to the antenna";
    case RC_DEVICE_STATUS_14:
        return "the access password";
    case RC_DEVICE_STATUS_15:
        return "the address and the word count against the size of the tag's memory bank";
    case RC_DEVICE_STATUS_16:
        return "the bank's lock state: a locked bank takes the access password, a permalocked one nothing";
    case RC_DEVICE_STATUS_17:
        return "the kill password: a tag whose kill password is zero cannot be killed";
    case RC_BAD_REPLY:
        return "that the device is this reader and the line runs at 115200 baud 8N2; PELTA_TRACE=1 shows the frames";
    case RC_BUFFER_TOO_SMALL:
        return "the capacity given for the reader's answer";
    case RC_TIMEOUT:
        return "that the reader is powered and connected and that this is its port; PELTA_TRACE=1 shows the frames";
    case RC_WRITE_FAILED:
        return "the cable and the port";
    case RC_READ_FAILED:
    case RC_CONNECTION_RESET:
    case RC_NOT_CONNECTED:
        return "the network link, and that no other program is connected: the reader serves one client at a time";
    default:
        return rc > 0 ? "the reader's documentation of this status" : "";
    }
}

}  // namespace

ResultFacts FactsOf(int32_t rc)
{
    ResultFacts f{rc, Pelta_ResultName(rc), Pelta_ResultText(rc), CheckOf(rc)};
    if (rc > 0) {
        char name[32];
        std::snprintf(name, sizeof name, "reader status 0x%02X", static_cast<unsigned>(rc));
        f.name = name;
    }
    return f;
}

}  // namespace client
