// The link the console talks over.
#pragma once

#include <optional>
#include <string>

#include "client_link.h"
#include "client_session.h"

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

// Opens a session on the link; throws ReaderError, UsageError or LinkFailure. The caller closes it.
pelta_session* OpenLink(const client::Link& link);

// Stops the emulator started by --sim, if any; its wait status.
int StopSim();

}  // namespace console
