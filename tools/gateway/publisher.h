// The broker thread: turns the reader's items into events, spools them, publishes them with QoS 1,
// replays the spool after a reconnect, publishes the retained status and receives the commands.
#pragma once

#include "config.h"
#include "shared.h"
#include "spool.h"

namespace gw {

// Runs until the stop signal arrives on `signal_fd` and the reader thread has finished; returns the
// process exit status.
int RunPublisher(const Config& config, Shared& shared, Spool& spool, int signal_fd);

} // namespace gw
