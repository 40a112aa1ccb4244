// The link the console talks over.
#pragma once

#include <optional>
#include <string>

#include "client_link.h"

#include "console.h"

namespace console {

struct LinkSpec {
    std::string tcp;     // HOST[:PORT]
    std::string serial;  // COMn or a device path
    bool sim = false;
    std::string simOptions;  // the emulator's own options, split at spaces
};

// The link named by PELTA_READER (any form of the link grammar), or none. Throws UsageError.
std::optional<client::Link> LinkFromEnvironment();

// The link the options name, else PELTA_READER's. Throws UsageError.
client::Link LinkOf(const LinkSpec& wanted);

// Opens the link; throws ReaderError, UsageError or LinkFailure.
int32_t OpenLink(const client::Link& link);

// Stops the emulator started by --sim, if any; its wait status.
int StopSim();

}  // namespace console
