// The TOML configuration: every key is known, typed and range-checked before the gateway starts.
#include "config.h"

#include <fmt/format.h>

#include <toml++/toml.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

namespace gw {
namespace {

using Setter = std::function<void(const toml::node&, const std::string& key, Config&)>;

[[noreturn]] void Fail(const std::string& key, const std::string& what)
{
    throw ConfigError(fmt::format("{}: {}", key, what));
}

void SetBrokers(std::vector<BrokerUrl> urls, const std::string& what, Config& config);

std::string String(const toml::node& n, const std::string& key)
{
    const auto v = n.value<std::string>();
    if (!n.is_string() || !v) {
        Fail(key, "must be a string");
    }
    return *v;
}

int64_t Integer(const toml::node& n, const std::string& key, int64_t lo, int64_t hi)
{
    if (!n.is_integer()) {
        Fail(key, "must be an integer");
    }
    const int64_t v = *n.value<int64_t>();
    if (v < lo || v > hi) {
        Fail(key, fmt::format("{} is out of range {}..{}", v, lo, hi));
    }
    return v;
}

bool Boolean(const toml::node& n, const std::string& key)
{
    if (!n.is_boolean()) {
        Fail(key, "must be true or false");
    }
    return *n.value<bool>();
}

template <typename T> Setter Int(T Config::*field, int64_t lo, int64_t hi)
{
    return [=](const toml::node& n, const std::string& key, Config& c) {
        c.*field = static_cast<T>(Integer(n, key, lo, hi));
    };
}

Setter Str(std::string Config::*field)
{
    return [=](const toml::node& n, const std::string& key, Config& c) { c.*field = String(n, key); };
}

Setter Bool(bool Config::*field)
{
    return [=](const toml::node& n, const std::string& key, Config& c) { c.*field = Boolean(n, key); };
}

// An [epcis] text, checked for what the events need (a URI, a CBV word).
Setter EpcisValue(std::string EpcisConfig::*field, const char* what)
{
    return [=](const toml::node& n, const std::string& key, Config& c) {
        const std::string v = String(n, key);
        if (const std::string problem = EpcisCheck(what, v); !problem.empty()) {
            Fail(key, problem);
        }
        c.epcis.*field = v;
    };
}

std::string ReadSecretFile(const std::string& path, const std::string& key)
{
    // A regular file of a line: a device or a pipe named here would hang the start.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        Fail(key, fmt::format("cannot read the file '{}': not a regular file", path));
    }
    if (std::filesystem::file_size(path, ec) > 4096) {
        Fail(key, fmt::format("the file '{}' is larger than 4096 bytes: not a password", path));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(key, fmt::format("cannot read the file '{}'", path));
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

constexpr int64_t kU16 = std::numeric_limits<uint16_t>::max();
constexpr int64_t kU32 = std::numeric_limits<uint32_t>::max();

const std::map<std::string, Setter>& Schema()
{
    static const std::map<std::string, Setter> schema = {
        {"reader.id", Str(&Config::id)},
        {"reader.link",
         [](const toml::node& n, const std::string& key, Config& c) { c.link = ParseLink(String(n, key), key); }},
        {"reader.air",
         [](const toml::node& n, const std::string& key, Config& c) {
             c.air = String(n, key);
             if (c.air != "iso" && c.air != "gb") {
                 Fail(key, "must be \"iso\" or \"gb\"");
             }
         }},
        {"reader.connect_timeout_ms", Int(&Config::connect_timeout_ms, 1, 600000)},
        {"reader.collect_ms", Int(&Config::collect_ms, 1, kU16)},
        {"reader.command_ms", Int(&Config::command_ms, 1, kU16)},
        {"reader.offline_after", Int(&Config::offline_after, 1, 1000)},
        {"reader.receive_buffer_bytes", Int(&Config::receive_buffer_bytes, 0, 64 << 20)},
        {"reader.probe_idle_ms", Int(&Config::probe_idle_ms, 0, kU32)},
        {"reader.power",
         [](const toml::node& n, const std::string& key, Config& c) {
             const toml::array* a = n.as_array();
             if (!a || a->size() != 2) {
                 Fail(key, "must be an array of two bytes, [first, second]");
             }
             c.power = std::make_pair(static_cast<uint8_t>(Integer(*a->get(0), key + "[0]", 0, 255)),
                                      static_cast<uint8_t>(Integer(*a->get(1), key + "[1]", 0, 255)));
         }},
        {"inventory.autostart", Bool(&Config::inventory_autostart)},
        {"inventory.option", Int(&Config::inventory_option, 0, 255)},
        {"inventory.parameter", Int(&Config::inventory_parameter, 0, kU32)},
        {"broker.url",
         [](const toml::node& n, const std::string& key, Config& c) {
             if (!c.brokers.empty()) {
                 Fail(key, "give broker.url or broker.urls, not both");
             }
             SetBrokers({ParseBrokerUrl(String(n, key), key)}, key, c);
         }},
        {"broker.urls",
         [](const toml::node& n, const std::string& key, Config& c) {
             const toml::array* a = n.as_array();
             if (!a) {
                 Fail(key, "must be an array of broker URLs, [\"mqtt://a:1883\", \"mqtt://b:1883\"]");
             }
             if (!c.brokers.empty()) {
                 Fail(key, "give broker.url or broker.urls, not both");
             }
             std::vector<BrokerUrl> urls;
             for (size_t i = 0; i < a->size(); ++i) {
                 const std::string at = fmt::format("{}[{}]", key, i);
                 urls.push_back(ParseBrokerUrl(String(*a->get(i), at), at));
             }
             SetBrokers(std::move(urls), key, c);
         }},
        {"broker.protocol",
         [](const toml::node& n, const std::string& key, Config& c) {
             c.broker_protocol = String(n, key);
             if (c.broker_protocol != "5" && c.broker_protocol != "3.1.1" && c.broker_protocol != "auto") {
                 Fail(key, "must be \"5\", \"3.1.1\" or \"auto\"");
             }
         }},
        {"broker.session_expiry_s", Int(&Config::session_expiry_s, 0, kU32)},
        {"broker.client_id", Str(&Config::client_id)},
        {"broker.username", Str(&Config::username)},
        {"broker.password", Str(&Config::password)},
        {"broker.password_file",
         [](const toml::node& n, const std::string& key, Config& c) {
             c.password = ReadSecretFile(String(n, key), key);
         }},
        {"broker.keepalive_s", Int(&Config::keepalive_s, 5, 65535)},
        {"broker.connect_timeout_ms", Int(&Config::broker_connect_timeout_ms, 1, 600000)},
        {"broker.inflight", Int(&Config::inflight, 1, 65535)},
        {"broker.auth_failures", Int(&Config::auth_failures, 0, 1000000)},
        {"broker.batch_ms", Int(&Config::batch_ms, 0, 1000)},
        {"broker.tls.ca_file", Str(&Config::tls_ca_file)},
        {"broker.tls.cert_file", Str(&Config::tls_cert_file)},
        {"broker.tls.key_file", Str(&Config::tls_key_file)},
        {"broker.tls.insecure", Bool(&Config::tls_insecure)},
        {"topics.prefix",
         [](const toml::node& n, const std::string& key, Config& c) {
             c.prefix = String(n, key);
             if (c.prefix.empty() || c.prefix.find_first_of("+#") != std::string::npos) {
                 Fail(key, "must be a non-empty topic level without + or #");
             }
         }},
        {"topics.reads_per_message", Int(&Config::reads_per_message, 1, 1000)},
        {"spool.dir", Str(&Config::spool_dir)},
        {"spool.max_bytes", Int(&Config::spool_max_bytes, 64 * 1024, std::numeric_limits<int64_t>::max())},
        {"spool.replay_bytes", Int(&Config::spool_replay_bytes, 0, std::numeric_limits<int64_t>::max())},
        {"spool.sync_ms", Int(&Config::spool_sync_ms, 1, 60000)},
        {"spool.sync_records", Int(&Config::spool_sync_records, 1, 1000000)},
        {"commands.max_request_bytes", Int(&Config::command_max_bytes, 256, 16 << 20)},
        {"commands.queue", Int(&Config::command_queue, 1, 10000)},
        {"commands.queue_bytes", Int(&Config::command_queue_bytes, 1024, 1 << 30)},
        {"commands.share",
         [](const toml::node& n, const std::string& key, Config& c) {
             if (!n.is_floating_point() && !n.is_integer()) {
                 Fail(key, "must be a number from 0.01 to 1");
             }
             c.command_share = n.is_integer() ? static_cast<double>(*n.value<int64_t>()) : *n.value<double>();
             if (!(c.command_share >= 0.01 && c.command_share <= 1)) {
                 Fail(key, "must be a number from 0.01 to 1");
             }
         }},
        {"commands.expiry_s", Int(&Config::command_expiry_s, 1, 86400)},
        {"events.depart_ms", Int(&Config::depart_ms, 1, kU32)},
        {"status.interval_ms", Int(&Config::status_interval_ms, 100, kU32)},
        {"backoff.initial_ms", Int(&Config::backoff_initial_ms, 1, 3600000)},
        {"backoff.max_ms", Int(&Config::backoff_max_ms, 1, 3600000)},
        {"http.listen", Str(&Config::http_listen)},
        {"http.cert", Str(&Config::http_cert)},
        {"http.key", Str(&Config::http_key)},
        {"http.token_file",
         [](const toml::node& n, const std::string& key, Config& c) {
             c.http_token = ReadSecretFile(String(n, key), key);
             if (c.http_token.size() < 16) {
                 Fail(key, "the token must be at least 16 characters");
             }
         }},
        {"http.password_file", Str(&Config::http_password_file)},
        {"http.max_body", Int(&Config::http_max_body, 1024, 1ll << 30)},
        {"http.max_firmware", Int(&Config::http_max_firmware, 1024, 1ll << 30)},
        {"http.max_sse_clients", Int(&Config::http_max_sse, 1, 1000)},
        {"http.replay_events", Int(&Config::http_replay, 0, 10000000)},
        {"webhook.url", Str(&Config::webhook_url)},
        {"webhook.batch", Int(&Config::webhook_batch, 1, 100000)},
        {"webhook.timeout_ms", Int(&Config::webhook_timeout_ms, 1, 600000)},
        {"webhook.token_file",
         [](const toml::node& n, const std::string& key, Config& c) {
             c.webhook_token = ReadSecretFile(String(n, key), key);
         }},
        {"epcis.enabled", [](const toml::node& n, const std::string& key, Config& c) { c.epcis.enabled = Boolean(n, key); }},
        {"epcis.read_point", EpcisValue(&EpcisConfig::read_point, "read_point")},
        {"epcis.biz_location", EpcisValue(&EpcisConfig::biz_location, "biz_location")},
        {"epcis.biz_step", EpcisValue(&EpcisConfig::biz_step, "biz_step")},
        {"epcis.disposition", EpcisValue(&EpcisConfig::disposition, "disposition")},
        {"log.level",
         [](const toml::node& n, const std::string& key, Config& c) {
             c.log_level = String(n, key);
             static const char* levels[] = {"trace", "debug", "info", "warn", "error", "critical", "off"};
             for (const char* l : levels) {
                 if (c.log_level == l) {
                     return;
                 }
             }
             Fail(key, "must be one of trace, debug, info, warn, error, critical, off");
         }},
    };
    return schema;
}

bool IsSection(const std::string& path)
{
    const std::string prefix = path + ".";
    for (const auto& [key, setter] : Schema()) {
        if (key.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// The sections that a [[reader]] table may hold of its own, beside the [reader] keys; the rest
// (the broker's address and TLS, http, log) belong to the process.
bool ReaderSection(const std::string& name)
{
    static const char* const own[] = {"inventory", "topics", "spool",  "commands", "events",
                                      "status",    "backoff", "epcis", "webhook",  "broker"};
    return std::find(std::begin(own), std::end(own), name) != std::end(own);
}

// The broker keys that a reader may set for itself: its MQTT identity (the ACL's %u).
bool ReaderBrokerKey(const std::string& key)
{
    return key == "broker.client_id" || key == "broker.username" || key == "broker.password" ||
           key == "broker.password_file";
}

void Walk(const toml::table& table, const std::string& base, Config& config);

// One [[reader]] table: its own keys are those of [reader]; its sub-tables those of the sections.
// `where` names it in messages ("reader[1]").
void WalkReader(const toml::table& table, const std::string& where, Config& config)
{
    const auto& schema = Schema();
    for (const auto& [k, node] : table) {
        const std::string name(k.str());
        const std::string key = "reader." + name;
        try {
            if (const auto it = schema.find(key); it != schema.end()) {
                it->second(node, key, config);
            } else if (ReaderSection(name) && node.is_table()) {
                if (name == "broker") {
                    for (const auto& [bk, bnode] : *node.as_table()) {
                        const std::string bkey = "broker." + std::string(bk.str());
                        if (!ReaderBrokerKey(bkey)) {
                            Fail(bkey, "not a reader's own setting: a reader may set broker.client_id, username, "
                                       "password and password_file; the broker's address is the process's");
                        }
                        schema.at(bkey)(bnode, bkey, config);
                    }
                } else {
                    Walk(*node.as_table(), name, config);
                }
            } else if (IsSection(name) && !ReaderSection(name)) {
                Fail(name, fmt::format("[{}] applies to the whole process: put it outside the [[reader]] tables", name));
            } else {
                Fail(key, "unknown key");
            }
        } catch (const ConfigError& e) {
            throw ConfigError(fmt::format("{}: {}", where, e.what()));
        }
    }
}

void Walk(const toml::table& table, const std::string& base, Config& config)
{
    for (const auto& [k, node] : table) {
        const std::string key = base.empty() ? std::string(k.str()) : base + "." + std::string(k.str());
        if (key == "reader" && node.is_array()) {
            // [[reader]] tables: kept whole and applied, each to a copy of the process's settings,
            // once the command line's options are in (Readers()).
            const toml::array& a = *node.as_array();
            if (a.empty()) {
                Fail(key, "names no reader");
            }
            for (size_t i = 0; i < a.size(); ++i) {
                if (!a.get(i)->is_table()) {
                    Fail(fmt::format("reader[{}]", i), "must be a table ([[reader]])");
                }
                auto t = std::make_shared<toml::table>(*a.get(i)->as_table());
                const std::string where = fmt::format("reader[{}]", i);
                config.reader_tables.push_back([t, where](Config& c) { WalkReader(*t, where, c); });
            }
            continue;
        }
        const auto& schema = Schema();
        if (const auto it = schema.find(key); it != schema.end()) {
            it->second(node, key, config);
        } else if (IsSection(key)) {
            if (!node.is_table()) {
                Fail(key, "must be a table");
            }
            Walk(*node.as_table(), key, config);
        } else {
            Fail(key, "unknown key");
        }
    }
}

uint16_t Port(const std::string& text, const std::string& what)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        Fail(what, fmt::format("'{}' is not a port number", text));
    }
    const long v = std::stol(text);
    if (v < 1 || v > 65535) {
        Fail(what, fmt::format("port {} is out of range 1..65535", v));
    }
    return static_cast<uint16_t>(v);
}

// Settings that must agree with each other.
void CheckPairs(const Config& config)
{
    if (config.spool_replay_bytes >= config.spool_max_bytes) {
        throw ConfigError("spool.replay_bytes: must be below spool.max_bytes");
    }
    if (config.backoff_max_ms < config.backoff_initial_ms) {
        throw ConfigError("backoff.max_ms: must not be below backoff.initial_ms");
    }
}

} // namespace

Link ParseLink(const std::string& text, const std::string& what)
{
    try {
        Link link = client::ParseLink(text);
        if (link.kind == Link::Kind::Sim) {
            Fail(what, fmt::format("'{}': the gateway starts no emulator; start pelta-sim and give the "
                                   "tcp://HOST:PORT it prints",
                                   text));
        }
        return link;
    } catch (const client::LinkError& e) {
        Fail(what, e.what());
    }
}

std::string BrokerUrl::Text() const
{
    const bool v6 = host.find(':') != std::string::npos;
    return fmt::format("{}://{}{}{}:{}", tls ? "mqtts" : "mqtt", v6 ? "[" : "", host, v6 ? "]" : "", port);
}

BrokerUrl ParseBrokerUrl(const std::string& text, const std::string& what)
{
    BrokerUrl url;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        url.tls = true;
        url.port = 8883;
        rest = text.substr(8);
    } else {
        Fail(what, fmt::format("'{}' is neither mqtt://HOST[:PORT] nor mqtts://HOST[:PORT]", text));
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    if (rest.find('@') != std::string::npos) {
        Fail(what, "credentials do not belong in the URL: use broker.username and broker.password_file");
    }
    if (!rest.empty() && rest.front() == '[') {
        // An IPv6 address, in brackets as in every URL.
        const auto close = rest.find(']');
        if (close == std::string::npos) {
            Fail(what, fmt::format("'{}': the IPv6 address has no closing ']'", text));
        }
        const std::string host = rest.substr(1, close - 1);
        in6_addr a6{};
        if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) {
            Fail(what, fmt::format("'{}' is not an IPv6 address", host));
        }
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                Fail(what, fmt::format("'{}': only :PORT may follow the IPv6 address", text));
            }
            url.port = Port(after.substr(1), what);
        }
        url.host = host;
        return url;
    }
    if (std::count(rest.begin(), rest.end(), ':') > 1) {
        Fail(what, fmt::format("'{}': an IPv6 address goes in brackets, mqtt://[::1]:1883", text));
    }
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos) {
        url.port = Port(rest.substr(colon + 1), what);
        rest.resize(colon);
    }
    if (rest.empty()) {
        Fail(what, fmt::format("'{}' has no host", text));
    }
    url.host = rest;
    return url;
}

namespace {
void SetBrokers(std::vector<BrokerUrl> urls, const std::string& what, Config& config)
{
    if (urls.empty()) {
        Fail(what, "names no broker");
    }
    for (size_t i = 0; i < urls.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (urls[i].host == urls[j].host && urls[i].port == urls[j].port) {
                Fail(what, fmt::format("{} is listed twice", urls[i].Text()));
            }
        }
    }
    config.brokers = std::move(urls);
    config.broker_host = config.brokers[0].host;
    config.broker_port = config.brokers[0].port;
    config.broker_tls = config.brokers[0].tls;
}
} // namespace

void ParseBroker(const std::string& text, const std::string& what, Config& config)
{
    std::vector<BrokerUrl> urls;
    std::string_view rest = text;
    for (;;) {
        const size_t comma = rest.find(',');
        std::string one(rest.substr(0, comma));
        while (!one.empty() && one.front() == ' ') {
            one.erase(0, 1);
        }
        while (!one.empty() && one.back() == ' ') {
            one.pop_back();
        }
        if (one.empty()) {
            Fail(what, fmt::format("'{}' has an empty entry; give mqtt://HOST[:PORT] separated by commas", text));
        }
        urls.push_back(ParseBrokerUrl(one, what));
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    SetBrokers(std::move(urls), what, config);
}

void LoadConfigFile(const std::string& path, Config& config)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ConfigError(fmt::format("{}: cannot read the file", path));
    }
    std::stringstream ss;
    ss << in.rdbuf();
    LoadConfigText(ss.str(), path, config);
}

void LoadConfigText(std::string_view text, const std::string& path, Config& config)
{
    toml::table table;
    try {
        table = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        throw ConfigError(fmt::format("{}:{}:{}: {}", path, where.line, where.column, e.description()));
    }
    const size_t tablesBefore = config.reader_tables.size();
    try {
        Walk(table, "", config);
    } catch (const ConfigError& e) {
        throw ConfigError(fmt::format("{}: {}", path, e.what()));
    }
    // A [[reader]] table is read later (Readers()); its faults name the file as the others do.
    for (size_t i = tablesBefore; i < config.reader_tables.size(); ++i) {
        config.reader_tables[i] = [apply = std::move(config.reader_tables[i]), path](Config& c) {
            try {
                apply(c);
            } catch (const ConfigError& e) {
                throw ConfigError(fmt::format("{}: {}", path, e.what()));
            }
        };
    }
    try {
        CheckPairs(config);
    } catch (const ConfigError& e) {
        throw ConfigError(fmt::format("{}: {}", path, e.what()));
    }
}

std::vector<Config> Readers(const Config& config)
{
    if (config.reader_tables.empty()) {
        return {config};
    }
    if (config.brokers.empty()) {
        throw ConfigError("broker.url: missing (or give --broker mqtt://HOST:PORT)");
    }
    std::vector<Config> out;
    for (size_t i = 0; i < config.reader_tables.size(); ++i) {
        Config c = config;
        c.reader_tables.clear();
        c.spool_dir.clear();
        config.reader_tables[i](c);
        const std::string where = fmt::format("reader[{}]{}", i, c.id.empty() ? "" : fmt::format(" ({})", c.id));
        // Without a spool directory of its own, a reader's spool is the process's spool.dir/<id>.
        if (c.spool_dir.empty() && !config.spool_dir.empty() && !c.id.empty()) {
            c.spool_dir = (std::filesystem::path(config.spool_dir) / c.id).string();
        }
        try {
            CheckPairs(c);
            CheckComplete(c);
        } catch (const ConfigError& e) {
            throw ConfigError(fmt::format("{}: {}", where, e.what()));
        }
        out.push_back(std::move(c));
    }
    // What two readers must not share: an id (and with it the topics <prefix>/<id>/..., the HTTP
    // paths and the answer topics), a spool, an MQTT client id (the broker would drop one
    // connection for the other), a link.
    const auto clientId = [](const Config& c) { return c.client_id.empty() ? "pelta-gateway-" + c.id : c.client_id; };
    const auto spoolKey = [](const Config& c) {
        return std::filesystem::path(c.spool_dir).lexically_normal().string();
    };
    // An IPv6 address has many spellings (tcp://[::1], tcp://[0:0::1]): compared in its shortest.
    const auto linkKey = [](const Config& c) {
        Link link = *c.link;
        in6_addr a6{};
        char text[INET6_ADDRSTRLEN] = {};
        if (link.ipv6 && inet_pton(AF_INET6, link.host.c_str(), &a6) == 1 && inet_ntop(AF_INET6, &a6, text, sizeof text)) {
            link.host = text;
        }
        return link.Url();
    };
    for (size_t i = 0; i < out.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const Config &a = out[j], &b = out[i];
            const auto clash = [&](const std::string& what, const std::string& value) {
                throw ConfigError(fmt::format("reader[{}] ({}) and reader[{}] ({}) have the same {} '{}'; each reader "
                                              "needs its own",
                                              j, a.id, i, b.id, what, value));
            };
            if (a.id == b.id) {
                clash("id", a.id);
            }
            std::string sa = spoolKey(a), sb = spoolKey(b);
            sa += sa.ends_with('/') ? "" : "/";
            sb += sb.ends_with('/') ? "" : "/";
            if (sa.starts_with(sb) || sb.starts_with(sa)) {
                clash("spool directory (or one inside the other)", a.spool_dir);
            }
            if (clientId(a) == clientId(b)) {
                clash("broker.client_id", clientId(a));
            }
            if (linkKey(a) == linkKey(b)) {
                clash("link", linkKey(a));
            }
        }
    }
    return out;
}

void CheckComplete(const Config& config)
{
    if (config.id.empty()) {
        throw ConfigError("reader.id: missing (or give --id NAME)");
    }
    if (config.id.find_first_of("/+#") != std::string::npos) {
        throw ConfigError(fmt::format("reader.id: '{}' must not hold /, + or #", config.id));
    }
    if (!config.link) {
        throw ConfigError("reader.link: missing (or give --reader tcp://HOST:PORT or --reader serial:NAME)");
    }
    if (config.broker_host.empty()) {
        throw ConfigError("broker.url: missing (or give --broker mqtt://HOST:PORT)");
    }
    if (config.spool_dir.empty()) {
        throw ConfigError("spool.dir: missing (or give --spool DIR)");
    }
    if (!config.tls_cert_file.empty() != !config.tls_key_file.empty()) {
        throw ConfigError("broker.tls.cert_file and broker.tls.key_file: give both or neither");
    }
    // One node in plaintext among TLS ones would make a failover silently weaker.
    for (const auto& b : config.brokers) {
        if (b.tls != config.broker_tls) {
            throw ConfigError("broker.urls: mixes mqtt:// and mqtts://; a cluster's nodes are all TLS or all plaintext");
        }
    }
    // TLS settings with a plaintext URL would connect without TLS: never silently weaker.
    if (!config.broker_tls && (!config.tls_ca_file.empty() || !config.tls_cert_file.empty() ||
                               !config.tls_key_file.empty() || config.tls_insecure)) {
        throw ConfigError("broker.tls: TLS settings are given but broker.url is mqtt:// (plaintext); use "
                          "mqtts://HOST[:PORT] or remove [broker.tls]");
    }
    for (const auto& [key, path] : {std::pair<const char*, const std::string&>{"broker.tls.ca_file", config.tls_ca_file},
                                    {"broker.tls.cert_file", config.tls_cert_file},
                                    {"broker.tls.key_file", config.tls_key_file}}) {
        if (!path.empty() && ::access(path.c_str(), R_OK) != 0) {
            throw ConfigError(fmt::format("{}: cannot read '{}': {}", key, path, std::strerror(errno)));
        }
    }
    if (config.broker_tls && config.tls_ca_file.empty() && ::access("/etc/ssl/certs", R_OK | X_OK) != 0) {
        throw ConfigError("broker.tls.ca_file: missing, and there are no system CAs in /etc/ssl/certs");
    }
    // The spool directory, or the nearest directory above it that exists, must take new files.
    std::filesystem::path dir = config.spool_dir;
    std::error_code ec;
    while (!dir.empty() && !std::filesystem::exists(dir, ec) && dir.has_parent_path() && dir.parent_path() != dir) {
        dir = dir.parent_path();
    }
    if (!std::filesystem::is_directory(dir, ec)) {
        throw ConfigError(fmt::format("spool.dir: '{}' is not a directory", dir.string()));
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        throw ConfigError(fmt::format("spool.dir: '{}' is not writable: {}{}", config.spool_dir, std::strerror(errno),
                                      dir == config.spool_dir ? "" : fmt::format(" (in {})", dir.string())));
    }
}

void CheckResolvable(const Config& config)
{
    const auto resolve = [](const std::string& host, const char* key) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
        if (rc != 0 || !res) {
            throw ConfigError(fmt::format("{}: cannot resolve '{}': {}", key, host, gai_strerror(rc)));
        }
        ::freeaddrinfo(res);
    };
    for (const auto& b : config.brokers) {
        resolve(b.host, config.brokers.size() > 1 ? "broker.urls" : "broker.url");
    }
    if (config.link && config.link->kind == Link::Kind::Tcp) {
        resolve(config.link->host, "reader.link");
    }
}

} // namespace gw
