// The link the console talks over.
#pragma once

#include <string>

#include "console.h"

namespace console {

// The reader's TCP port when --tcp names none.
constexpr uint16_t kDefaultTcpPort = 4001;

struct LinkSpec {
    std::string tcp;     // HOST[:PORT]
    std::string serial;  // COMn or a device path
    bool sim = false;
    std::string simOptions;  // the emulator's own options, split at spaces
};

// The link named by PELTA_READER (tcp:HOST[:PORT], serial:NAME, sim or sim:OPTIONS), or none.
LinkSpec LinkFromEnvironment();

// Opens the link; throws ReaderError or UsageError.
int32_t OpenLink(const LinkSpec& wanted);

// Stops the emulator started by --sim, if any; its wait status.
int StopSim();

}  // namespace console
