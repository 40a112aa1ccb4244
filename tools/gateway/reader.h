// The reader thread: the only thread that calls the library.
#pragma once

#include "config.h"
#include "shared.h"

namespace gw {

// Runs until shared.stop: opens the link, identifies the reader, runs the inventory, collects the
// reports, answers commands, and reconnects when the link fails. Pushes Item::Kind::ReaderDone last.
void RunReader(const Config& config, Shared& shared);

} // namespace gw
