// pelta-gateway configuration: one reader (or several [[reader]] tables), a broker list, a spool per reader.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client_link.h"
#include "epcis.h"

namespace gw {

// A configuration fault: the message names the key (or the option) at fault.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reader link, in the tools' one link grammar.
using Link = client::Link;

// One broker of the list: the nodes of one cluster, tried in turn.
struct BrokerUrl {
    std::string host;
    uint16_t port = 1883;
    bool tls = false;
    std::string Text() const; // mqtt://HOST:PORT (IPv6 in brackets)
};

struct Config {
    // [reader]
    std::string id;
    std::optional<Link> link;
    std::string air = "iso"; // "iso" or "gb"
    uint32_t connect_timeout_ms = 3000;
    uint16_t collect_ms = 100;       // one collector call's limit
    uint16_t command_ms = 2000;      // a tag access answer or an inventory stop
    uint32_t offline_after = 3;      // consecutive link failures before the link is declared down
    uint32_t receive_buffer_bytes = 16384; // the TCP link's socket receive buffer; 0: the system's
    uint32_t probe_idle_ms = 2000;   // no report for this long: ask the reader whether it is there
    std::optional<std::pair<uint8_t, uint8_t>> power;

    // [inventory]
    bool inventory_autostart = true;
    uint8_t inventory_option = 0;
    uint32_t inventory_parameter = 0; // rounds; 0 runs until stopped

    // [broker]
    std::vector<BrokerUrl> brokers; // broker.url or broker.urls, in the order they are tried
    std::string broker_host;        // the first of `brokers`
    uint16_t broker_port = 1883;
    bool broker_tls = false;
    std::string broker_protocol = "auto"; // "5", "3.1.1", or "auto": 5, and 3.1.1 when 5 is refused
    uint32_t session_expiry_s = 3600;     // the broker keeps the session this long (0: a clean session)
    std::string client_id; // default pelta-gateway-<id>
    std::string username;
    std::string password; // from broker.password or broker.password_file; never logged
    uint16_t keepalive_s = 30;
    uint32_t broker_connect_timeout_ms = 5000;
    std::string tls_ca_file, tls_cert_file, tls_key_file;
    bool tls_insecure = false;
    uint32_t inflight = 1000; // QoS 1 messages awaiting PUBACK
    uint32_t auth_failures = 0; // refused credentials in a row before giving up (exit 3); 0: never
    uint32_t batch_ms = 20;   // reports are taken from the reader at most this often

    // [topics]
    std::string prefix = "pelta";
    uint32_t reads_per_message = 1; // above 1: reads taken together go out as one JSON array

    // [spool]
    std::string spool_dir;
    uint64_t spool_max_bytes = 256ull << 20;
    uint64_t spool_replay_bytes = 0; // acknowledged records kept for consumers that resume
    uint32_t spool_sync_ms = 100;
    uint32_t spool_sync_records = 1000;

    // [commands]
    uint32_t command_max_bytes = 64 * 1024; // a larger request is refused
    uint32_t command_queue = 16;            // requests waiting for the reader thread
    uint32_t command_queue_bytes = 1u << 20;
    double command_share = 0.05;            // of the reader's time that commands may take
    uint32_t command_expiry_s = 30;         // without an expiry of its own

    // [events]
    uint32_t depart_ms = 3000;

    // [status]
    uint32_t status_interval_ms = 10000;

    // [backoff]
    uint32_t backoff_initial_ms = 500;
    uint32_t backoff_max_ms = 30000;

    // [log]
    std::string log_level = "info";

    // [http]: the HTTP API and web console, off while listen is empty
    std::string http_listen;       // ADDRESS:PORT ("127.0.0.1:8080", "[::1]:8080", "0.0.0.0:0")
    std::string http_cert, http_key; // PEM files: HTTPS when both are given
    std::string http_token;        // from http.token_file; never logged
    std::string http_password_file; // user:pbkdf2-sha256:ITERATIONS:SALT:HASH lines
    uint64_t http_max_body = 1u << 20;          // a request body beyond this is refused (413)
    uint64_t http_max_firmware = 16u << 20;      // the firmware upload's own limit
    uint32_t http_max_sse = 64;                  // concurrent event streams; the pool holds them all
    uint32_t http_replay = 100000;               // events kept for Last-Event-ID

    // [webhook]: batches of reads as JSON POSTs, out of a spool of their own
    std::string webhook_url;       // http://HOST:PORT/PATH (or https://)
    uint32_t webhook_batch = 500;  // events a POST at most
    uint32_t webhook_timeout_ms = 5000;
    std::string webhook_token;     // from webhook.token_file: sent as a bearer token

    // [epcis]: each published batch of reads also as an EPCISDocument on <prefix>/<id>/epcis
    EpcisConfig epcis;

    // [[reader]] tables, in the file's order: each applies its settings to a copy of the rest.
    std::vector<std::function<void(Config&)>> reader_tables;

    std::string Topic(const char* leaf) const { return prefix + "/" + id + "/" + leaf; }
};

// Reads and checks the whole file. Throws ConfigError naming the key.
void LoadConfigFile(const std::string& path, Config& config);
// The same for a file's text; `path` names it in messages.
void LoadConfigText(std::string_view text, const std::string& path, Config& config);

// "tcp://HOST[:PORT]" (a host name, IPv4, or IPv6 in brackets) or "serial:NAME" (and the older
// tcp:HOST[:PORT]); an emulator ("sim") is refused. Throws ConfigError naming `what`.
Link ParseLink(const std::string& text, const std::string& what);
// "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]", or a comma-separated list of them (the nodes
// of one cluster). Replaces the broker list. Throws ConfigError naming `what`.
void ParseBroker(const std::string& text, const std::string& what, Config& config);
BrokerUrl ParseBrokerUrl(const std::string& text, const std::string& what);

// The checks that need the whole configuration (after the options): a reader id, a link, a
// broker, a spool directory. Throws ConfigError.
void CheckComplete(const Config& config);
// The readers to serve: the configuration itself when the file has no [[reader]] tables, else
// one configuration for each table, checked whole (CheckComplete) and against each other (id,
// spool directory, MQTT client id and link are each a reader's own). A reader's spool
// directory is its table's spool.dir, or the process's spool.dir/<id>. Throws ConfigError.
std::vector<Config> Readers(const Config& config);
// --check only: the broker's and the reader's host names resolve. Throws ConfigError.
void CheckResolvable(const Config& config);

} // namespace gw
