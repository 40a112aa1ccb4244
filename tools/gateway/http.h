// The HTTP API and web console (cpp-httplib): the reader's state, its tags, a Server-Sent Events
// stream of reads and events, settings, tag actions, firmware, the device log and metrics.
#pragma once

#include "config.h"
#include "shared.h"
#include "spool.h"

#include <memory>
#include <string>
#include <vector>

namespace gw {

// One reader that the service shows: its configuration, its shared state and its spool.
struct HttpReader {
    const Config* cfg;
    Shared* shared;
    Spool* spool;
};

class HttpService {
public:
    // Checks the [http] settings of `config` (listen address, TLS files, authentication); throws
    // ConfigError. The first reader also answers the paths without a reader id (/api/reader ...);
    // every reader answers below /api/readers/{id}. An event stream resumed from before its
    // memory window reads the reader's spool's replay window; with no spool the settings are only
    // checked (--check), and Start refuses.
    HttpService(const Config& config, std::vector<HttpReader> readers);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Binds and starts serving on a thread of its own; throws std::runtime_error.
    void Start();
    void Stop();
    // The port bound (the configured one, or the one chosen for port 0).
    int port() const;

    // From reader `reader`'s broker thread (reads and events with their seq) and any thread
    // (audit records); `reader` indexes the list given at construction.
    void Tap(size_t reader, Item::Kind kind, const nlohmann::json& j);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// One line of an http.password_file for `user`: PBKDF2-HMAC-SHA256 with a random salt.
std::string PasswordLine(const std::string& user, const std::string& password);

} // namespace gw
