// The webhook output: reads and events as batches of JSON POSTs to [webhook] url, for systems
// without MQTT. It is a consumer of the spool with a cursor of its own ("webhook"): every event is
// in the spool before it is sent, and the cursor moves only once the receiver answered 2xx; a
// failed POST is sent again with backoff, after a restart too, and the spool's bound and drops
// apply as for the broker. The receiver sees each event at least once and tells repeats by seq.
#pragma once

#include "config.h"
#include "shared.h"
#include "spool.h"

#include <memory>

namespace gw {

class Webhook {
public:
    // Checks webhook.url; throws ConfigError. The spool must have the cursor "webhook".
    Webhook(const Config& config, Shared& shared, Spool& spool);
    ~Webhook();
    Webhook(const Webhook&) = delete;
    Webhook& operator=(const Webhook&) = delete;

    void Start();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace gw
