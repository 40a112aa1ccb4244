// The HTTP API and web console (cpp-httplib): the reader's state, its tags, a Server-Sent Events
// stream of reads and events, settings, tag actions, firmware, the device log and metrics.
#pragma once

#include "config.h"
#include "shared.h"
#include "spool.h"

#include <memory>
#include <string>

namespace gw {

class HttpService {
public:
    // Checks the [http] settings (listen address, TLS files, authentication); throws ConfigError.
    // An event stream resumed from before its memory window reads the spool's replay window; with
    // no spool the settings are only checked (--check), and Start refuses.
    HttpService(const Config& config, Shared& shared, Spool* spool);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds and starts serving on a thread of its own; throws std::runtime_error.
    void Start();
    void Stop();
    // The port bound (the configured one, or the one chosen for port 0).
    int port() const;

    // From the broker thread (reads and events with their seq) and any thread (audit records).
    void Tap(Item::Kind kind, const nlohmann::json& j);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// One line of an http.password_file for `user`: PBKDF2-HMAC-SHA256 with a random salt.
std::string PasswordLine(const std::string& user, const std::string& password);

} // namespace gw
