// The reader's identity record as text.
#pragma once

#include <string>

#include "pelta.h"

namespace client {

// The printable characters of the identity's two 32-byte blocks, each run of other bytes as one
// space: "PELTA-SIM UHF SIM0000001".
std::string IdentityText(const ReaderInfo& info);

}  // namespace client
