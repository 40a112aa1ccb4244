// The link strings of the session API, taken apart without touching any system resource:
//   tcp://HOST[:PORT]   a host name, IPv4, or IPv6 in brackets; port 1 to 65535, default 4001
//   serial:COMn         COM and a non-zero decimal number
//   serial:DEVICE       a device path: from "/" (POSIX) or from "\\.\" (Windows)
#pragma once

#include <cstdint>

#include "pelta/session.h"

namespace pelta {

// RC_OK with *link filled, or RC_INVALID_PARAM.
int32_t ParseLinkUrl(const char* text, pelta_link_parts* link);

}  // namespace pelta
