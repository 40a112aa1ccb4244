// The broker thread: turns the reader's items into events, spools them, publishes them with QoS 1,
// replays the spool after a reconnect, publishes the retained status and receives the commands.
#pragma once

#include "config.h"
#include "shared.h"
#include "spool.h"

namespace gw {

// Runs until `stop_fd` (an eventfd) becomes readable and the reader thread has finished; returns
// the exit status (0, or 3 when the broker refused the credentials too often).
int RunPublisher(const Config& config, Shared& shared, Spool& spool, int stop_fd);

} // namespace gw
