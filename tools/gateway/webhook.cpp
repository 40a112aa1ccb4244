#include "webhook.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace gw {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Webhook::Impl {
    const Config& cfg;
    Shared& sh;
    Spool& spool;
    size_t cursor = Spool::npos;
    std::string origin; // scheme://host:port
    std::string path;
    Backoff backoff;
    std::thread thread;
    std::atomic<bool> stop{false};

    Impl(const Config& c, Shared& s, Spool& sp)
        : cfg(c), sh(s), spool(sp), backoff(c.backoff_initial_ms, c.backoff_max_ms)
    {
    }

    void Run()
    {
        httplib::Client client(origin);
        client.set_connection_timeout(std::chrono::milliseconds(cfg.webhook_timeout_ms));
        client.set_read_timeout(std::chrono::milliseconds(cfg.webhook_timeout_ms));
        client.set_write_timeout(std::chrono::milliseconds(cfg.webhook_timeout_ms));
        client.set_keep_alive(true);
        httplib::Headers headers{{"User-Agent", "pelta-gateway"}};
        if (!cfg.webhook_token.empty()) {
            headers.emplace("Authorization", "Bearer " + cfg.webhook_token);
        }
        bool failing = false;
        uint64_t seen = 0;
        const std::string readsTopic = cfg.Topic("reads"), eventsTopic = cfg.Topic("events");
        while (!stop) {
            // One POST: up to webhook.batch messages, in the order they were spooled. A message of
            // several reads (topics.reads_per_message) is spread into them.
            std::string body = "{\"reader\":" + json(cfg.id).dump() + ",\"events\":[";
            std::vector<uint64_t> ids;
            Spool::Record rec;
            while (ids.size() < cfg.webhook_batch && spool.Next(rec, cursor)) {
                if (rec.topic != readsTopic && rec.topic != eventsTopic) { // audit records go to MQTT only
                    ids.push_back(rec.id);
                    continue;
                }
                std::string_view payload = rec.payload;
                if (!payload.empty() && payload.front() == '[') {
                    payload = payload.substr(1, payload.size() - 2);
                }
                if (!payload.empty()) {
                    if (body.back() != '[') {
                        body += ',';
                    }
                    body += payload;
                }
                ids.push_back(rec.id);
                seen = std::max(seen, rec.id);
            }
            if (ids.empty()) {
                spool.WaitForAppend(std::max(seen, spool.last_id()), std::chrono::milliseconds(200));
                continue;
            }
            body += "]}";
            httplib::Headers h = headers;
            h.emplace("Idempotency-Key", fmt::format("{}-{}", cfg.id, ids.front()));
            const auto res = client.Post(path, h, body, "application/json");
            if (res && res->status >= 200 && res->status < 300) {
                for (const uint64_t id : ids) {
                    spool.Ack(id, cursor);
                }
                sh.counters.webhook_delivered += ids.size();
                backoff.Reset();
                if (failing) {
                    spdlog::info("webhook: {} answers again; {} messages still to send", origin,
                                 spool.pending(cursor));
                    failing = false;
                }
                continue;
            }
            spool.Rewind(cursor);
            ++sh.counters.webhook_failures;
            const uint32_t wait = backoff.Next();
            if (!failing) {
                spdlog::warn("webhook: POST to {}{} failed ({}); {} messages kept in the spool, retrying with backoff",
                             origin, path,
                             res ? fmt::format("status {}", res->status) : httplib::to_string(res.error()),
                             spool.pending(cursor));
                failing = true;
            }
            for (const auto until = Clock::now() + std::chrono::milliseconds(wait); !stop && Clock::now() < until;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
};

Webhook::Webhook(const Config& config, Shared& shared, Spool& spool) : m(std::make_unique<Impl>(config, shared, spool))
{
    const std::string& url = config.webhook_url;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos ||
        (url.compare(0, schemeEnd, "http") != 0 && url.compare(0, schemeEnd, "https") != 0)) {
        throw ConfigError(fmt::format("webhook.url: '{}' is not http://HOST:PORT/PATH or https://...", url));
    }
    if (url.find('@') != std::string::npos) {
        throw ConfigError("webhook.url: credentials do not belong in the URL: use webhook.token_file");
    }
    const size_t slash = url.find('/', schemeEnd + 3);
    m->origin = url.substr(0, slash);
    m->path = slash == std::string::npos ? "/" : url.substr(slash);
    if (m->origin.size() <= schemeEnd + 3) {
        throw ConfigError(fmt::format("webhook.url: '{}' has no host", url));
    }
    m->cursor = spool.cursor("webhook");
    if (m->cursor == Spool::npos) {
        throw std::runtime_error("webhook: the spool has no cursor 'webhook'");
    }
    if (spool.pending(m->cursor) > 0) {
        spdlog::info("webhook: {} messages from before the restart to send first", spool.pending(m->cursor));
    }
}

Webhook::~Webhook() { Stop(); }

void Webhook::Start()
{
    // Its log lines name the reader as the starting thread's do.
    m->thread = std::thread([this, tag = log_reader] {
        log_reader = tag;
        m->Run();
    });
}

void Webhook::Stop()
{
    m->stop = true;
    if (m->thread.joinable()) {
        m->thread.join();
    }
}

} // namespace gw
