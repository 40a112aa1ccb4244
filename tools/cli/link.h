// The link the console talks over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client_link.h"
#include "client_session.h"

#include "console.h"

namespace console {

struct LinkSpec {
    std::vector<std::string> tcp;     // HOST[:PORT] each, or NAME=HOST[:PORT]
    std::vector<std::string> serial;  // COMn or a device path each, or NAME=...
    bool sim = false;
    std::string simOptions;  // the emulator's own options, split at spaces
};

// The links the command line names, set by main.
LinkSpec& Wanted();

// A reader of the run: its name (the label given as NAME=..., else the link in URL form).
struct NamedLink {
    std::string name;
    client::Link link;
};

// The link named by PELTA_READER (any form of the link grammar), or none. Throws UsageError.
std::optional<client::Link> LinkFromEnvironment();

// Every link the options name, --tcp ones first, each checked before anything is opened; else
// --sim's, else PELTA_READER's. Throws UsageError naming the bad link, a name given twice, or none.
std::vector<NamedLink> LinksOf(const LinkSpec& wanted);

// The one link the options name; throws UsageError when there are several, or as LinksOf.
NamedLink LinkOf(const LinkSpec& wanted);

// Opens a session on the link, its name (if not the link's URL) in what --verbose says; throws
// ReaderError, UsageError or LinkFailure. The caller closes it.
pelta_session* OpenLink(const client::Link& link, const std::string& name = {});

// Stops the emulator started by --sim, if any.
void StopSim();

}  // namespace console
