// pelta-gateway: readers' tag reads, arrivals and departures into an MQTT broker (one reader, or
// several from [[reader]] tables, each with its own pipeline).
//
//   pelta-gateway --config /etc/pelta-gateway/dock-1.toml
//   pelta-gateway --id dock-1 --reader tcp://127.0.0.1:4001 --broker mqtt://127.0.0.1:1883 --spool /tmp/s
#include "config.h"
#include "http.h"
#include "publisher.h"
#include "reader.h"
#include "shared.h"
#include "spool.h"
#include "webhook.h"

#include <pelta.h>

#include <CLI/CLI.hpp>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <iostream>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include <mosquitto.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/statvfs.h>

namespace gw {

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Rfc3339(int64_t time_us)
{
    const std::time_t secs = static_cast<std::time_t>(time_us / 1000000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, time_us % 1000000);
}

} // namespace gw

namespace {

// One reader's part of the process.
struct Pipeline {
    explicit Pipeline(const gw::Config& c) : cfg(c), stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Pipeline() { ::close(stopFd); }
    gw::Config cfg;
    std::unique_ptr<gw::Spool> spool;
    gw::Shared shared;
    std::unique_ptr<gw::Webhook> webhook;
    int stopFd; // the broker thread stops once it is readable
    std::thread reader, publisher;
    std::atomic<int> status{0};
    std::atomic<bool> finished{false};
};

// "[id] " before a log line from a reader's threads, when there are several.
class ReaderFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override
    {
        if (!gw::log_reader.empty()) {
            dest.push_back('[');
            dest.append(gw::log_reader.data(), gw::log_reader.data() + gw::log_reader.size());
            dest.append(std::string_view("] "));
        }
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ReaderFlag>(); }
};

std::string linkOf(const gw::Config& cfg) { return cfg.link->Url(); }

// Opens a reader's spool and says what it found; null (said) when it cannot be opened.
std::unique_ptr<gw::Spool> OpenSpool(const gw::Config& cfg, const std::string& linkText, const std::string& brokerText,
                                     bool http)
{
    std::unique_ptr<gw::Spool> spool;
    try {
        gw::Spool::Options so;
        so.max_bytes = cfg.spool_max_bytes;
        so.replay_bytes = cfg.spool_replay_bytes;
        // An event stream resumes from the spool: without a window of its own, a quarter of the bound.
        if (http && so.replay_bytes == 0) {
            so.replay_bytes = std::min<uint64_t>(cfg.spool_max_bytes / 4, 32ull << 20);
        }
        if (!cfg.webhook_url.empty()) {
            so.cursors.push_back("webhook");
        }
        spool = std::make_unique<gw::Spool>(cfg.spool_dir, so);
    } catch (const std::exception& e) {
        spdlog::critical("{}", e.what());
        return nullptr;
    }
    const auto& rec = spool->recovery();
    spdlog::info("starting pelta-gateway {} id={} reader={} broker={} protocol={} spool={}",
                 PELTA_VERSION_STRING, cfg.id, linkText, brokerText, cfg.broker_protocol, cfg.spool_dir);
    if (rec.records > 0 || rec.torn_bytes > 0) {
        spdlog::info("spool recovered: {} events on disk, {} not yet acknowledged (replayed first), next seq={}",
                     rec.records, rec.pending, spool->next_read_seq());
    }
    if (rec.migrated_segments > 0) {
        spdlog::info("spool: {} segments converted to the current format", rec.migrated_segments);
    }
    if (rec.torn_bytes > 0) {
        spdlog::warn("spool: the last unsynced batch was torn: {} events lost ({} bytes cut off)", rec.torn_records,
                     rec.torn_bytes);
    }
    if (rec.corrupt_records > 0) {
        spdlog::error("spool: corruption: {} damaged records inside segments skipped (CRC failures); the records "
                      "around them are kept", rec.corrupt_records);
    }
    if (rec.seq_jumped) {
        spdlog::warn("spool: seq resumes at the reserved mark, reads at {} and events at {}: numbers before it may "
                     "have been published from records lost with the machine or the disk, so they are not used "
                     "again ({} read and {} event numbers skipped)", spool->next_read_seq(),
                     spool->next_event_seq(), rec.seq_skipped_reads, rec.seq_skipped_events);
    }
    if (rec.reclaimed_bytes > 0) {
        spdlog::info("spool: {} bytes of acknowledged records reclaimed", rec.reclaimed_bytes);
    }
    // The bound is only kept if the filesystem has room for it.
    if (struct statvfs fs {}; ::statvfs(cfg.spool_dir.c_str(), &fs) == 0) {
        const uint64_t room = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize + spool->bytes();
        if (room < cfg.spool_max_bytes) {
            spdlog::warn("spool: spool.max_bytes ({}) is more than the room on its filesystem ({} bytes free with "
                         "the spool): a full disk drops records before the bound is reached", cfg.spool_max_bytes,
                         room);
        }
    }

    return spool;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"pelta-gateway: RFID readers' tag reads and events into an MQTT broker (MQTT 5 or 3.1.1, QoS 1):\n"
                 "one reader, or several from [[reader]] tables in the file.\n"
                 "Settings come from the TOML file; the options below override it. Secrets are read only from\n"
                 "the file (broker.password or broker.password_file), never from the command line.",
                 "pelta-gateway"};
    std::string configPath, reader, broker, id, spool, logLevel, http, hashUser;
    bool check = false;
    app.add_option("-c,--config", configPath, "TOML configuration file")->check(CLI::ExistingFile);
    app.add_option("--reader", reader, "reader link: tcp://HOST[:PORT] or serial:COMn or serial:DEVICE (overrides reader.link)");
    app.add_option("--broker", broker, "broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT], or a comma-separated list of a cluster's "
                   "nodes, tried in turn (overrides broker.url and broker.urls)");
    app.add_option("--id", id, "reader id, the topic level under the prefix (overrides reader.id; refused with [[reader]] tables)");
    app.add_option("--spool", spool, "spool directory (overrides spool.dir; with [[reader]] tables, DIR/ID for each reader "
                   "whose table names none)");
    app.add_option("--log-level", logLevel, "trace, debug, info, warn, error (overrides log.level)")
        ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "critical", "off"}));
    app.add_option("--http", http,
                   "serve the HTTP API and web console on ADDRESS:PORT, such as 127.0.0.1:8080 (overrides http.listen)");
    app.add_option("--hash-password", hashUser,
                   "read a password on standard input and print the http.password_file line for USER");
    app.add_flag("--check", check, "check the configuration, print it without secrets and exit");
    app.set_version_flag("--version", std::string("pelta-gateway ") + PELTA_VERSION_STRING);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    if (!hashUser.empty()) {
        if (hashUser.find(':') != std::string::npos) {
            std::fprintf(stderr, "pelta-gateway: a user name must not hold ':'\n");
            return 2;
        }
        std::string password;
        std::getline(std::cin, password);
        if (password.size() < 8) {
            std::fprintf(stderr, "pelta-gateway: the password must have at least 8 characters\n");
            return 2;
        }
        std::printf("%s\n", gw::PasswordLine(hashUser, password).c_str());
        return 0;
    }

    // One logger, written from both threads: a multi-threaded sink.
    spdlog::set_default_logger(spdlog::stderr_logger_mt("pelta-gateway"));
    spdlog::set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %l %v", spdlog::pattern_time_type::utc);

    gw::Config config;
    std::vector<gw::Config> readers;
    try {
        if (!configPath.empty()) {
            gw::LoadConfigFile(configPath, config);
        }
        if (!config.reader_tables.empty() && (!reader.empty() || !id.empty())) {
            throw gw::ConfigError(fmt::format("--reader and --id name one reader, and {} has {} [[reader]] tables: "
                                              "set each reader's link and id in its table",
                                              configPath, config.reader_tables.size()));
        }
        if (!reader.empty()) {
            config.link = gw::ParseLink(reader, "--reader");
        }
        if (!broker.empty()) {
            gw::ParseBroker(broker, "--broker", config);
        }
        if (!id.empty()) {
            config.id = id;
        }
        if (!spool.empty()) {
            config.spool_dir = spool; // with [[reader]] tables: the directory of their spools
        }
        if (!logLevel.empty()) {
            config.log_level = logLevel;
        }
        if (!http.empty()) {
            config.http_listen = http;
        }
        if (config.reader_tables.empty()) {
            gw::CheckComplete(config);
        }
        try {
            readers = gw::Readers(config);
        } catch (const gw::ConfigError& e) {
            // The tables came from the file: their faults name it, as the file's own faults do.
            const std::string what = e.what();
            if (config.reader_tables.empty() || configPath.empty() || what.starts_with(configPath + ":")) {
                throw;
            }
            throw gw::ConfigError(fmt::format("{}: {}", configPath, what));
        }
    } catch (const gw::ConfigError& e) {
        std::fprintf(stderr, "pelta-gateway: configuration error: %s\n", e.what());
        return 2;
    }
    spdlog::set_level(spdlog::level::from_str(config.log_level));
    const bool several = !config.reader_tables.empty();
    if (several) {
        // Each reader's lines name it: its threads set gw::log_reader.
        auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
        f->add_flag<ReaderFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %l %*%v");
        spdlog::set_formatter(std::move(f));
    }

    std::string brokerText;
    for (const auto& b : config.brokers) {
        brokerText += (brokerText.empty() ? "" : ",") + b.Text();
    }
    if (check) {
        try {
            for (const auto& r : readers) {
                gw::CheckResolvable(r);
            }
            if (!config.http_listen.empty()) {
                gw::Shared probe;
                gw::HttpService(config, {{&readers[0], &probe, nullptr}}); // the listen address, TLS files, authentication
            }
        } catch (const gw::ConfigError& e) {
            std::fprintf(stderr, "pelta-gateway: configuration error: %s\n", e.what());
            return 2;
        }
        if (several) {
            std::printf("readers = %zu\n", readers.size());
        }
        for (const auto& r : readers) {
            if (several) {
                std::printf("\n[[reader]] %s\n", r.id.c_str());
            }
            std::printf("reader.id = %s\nreader.link = %s\nreader.air = %s\nbroker = %s\nbroker.protocol = %s\n"
                        "broker.client_id = %s\nbroker.username = %s\n"
                        "broker.password = %s\nspool.dir = %s\nspool.max_bytes = %llu\nevents.depart_ms = %u\n"
                        "topics = %s, %s, %s, %s\ntopics.reads_per_message = %u\n",
                        r.id.c_str(), r.link->Url().c_str(), r.air.c_str(), brokerText.c_str(),
                        r.broker_protocol.c_str(), (r.client_id.empty() ? "pelta-gateway-" + r.id : r.client_id).c_str(),
                        r.username.c_str(), r.password.empty() ? "(none)" : "(set)", r.spool_dir.c_str(),
                        static_cast<unsigned long long>(r.spool_max_bytes), r.depart_ms, r.Topic("reads").c_str(),
                        r.Topic("events").c_str(), r.Topic("status").c_str(), r.Topic("cmd").c_str(),
                        r.reads_per_message);
            if (!r.webhook_url.empty()) {
                std::printf("webhook.url = %s\n", r.webhook_url.c_str());
            }
            if (r.epcis.enabled) {
                std::printf("epcis = %s\n", r.Topic("epcis").c_str());
            }
        }
        if (!config.http_listen.empty()) {
            std::printf("%shttp.listen = %s (%s)\nhttp.token = %s\nhttp.password_file = %s\n", several ? "\n" : "",
                        config.http_listen.c_str(), config.http_cert.empty() ? "http" : "https",
                        config.http_token.empty() ? "(none)" : "(set)",
                        config.http_password_file.empty() ? "(none)" : config.http_password_file.c_str());
        }
        std::printf("configuration OK\n");
        return 0;
    }

    // SIGTERM and SIGINT arrive through a signalfd in the main thread, which tells every reader's
    // broker thread to stop; every thread blocks them.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    const int sigfd = signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);

    // One pipeline for each reader: its own spool, reader thread, broker thread and connection,
    // status and counters. Nothing of one waits for another.
    std::vector<std::unique_ptr<Pipeline>> pipes;
    for (const auto& r : readers) {
        auto p = std::make_unique<Pipeline>(r);
        gw::log_reader = several ? r.id : std::string();
        p->spool = OpenSpool(p->cfg, linkOf(p->cfg), brokerText, !config.http_listen.empty());
        if (!p->spool) {
            return 1;
        }
        pipes.push_back(std::move(p));
    }
    gw::log_reader.clear();

    mosquitto_lib_init();
    int status = 0;
    {
        const int doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::unique_ptr<gw::HttpService> httpService;
        try {
            if (!config.http_listen.empty()) {
                std::vector<gw::HttpReader> hr;
                for (auto& p : pipes) {
                    hr.push_back({&p->cfg, &p->shared, p->spool.get()});
                }
                httpService = std::make_unique<gw::HttpService>(config, std::move(hr));
                for (size_t i = 0; i < pipes.size(); ++i) {
                    pipes[i]->shared.tap = [&httpService, i](gw::Item::Kind kind, const nlohmann::json& j) {
                        httpService->Tap(i, kind, j);
                    };
                }
                httpService->Start();
            }
            for (auto& p : pipes) {
                if (!p->cfg.webhook_url.empty()) {
                    gw::log_reader = several ? p->cfg.id : std::string();
                    p->webhook = std::make_unique<gw::Webhook>(p->cfg, p->shared, *p->spool);
                    p->webhook->Start();
                }
            }
            gw::log_reader.clear();
        } catch (const gw::ConfigError& e) {
            spdlog::critical("configuration error: {}", e.what());
            return 2;
        } catch (const std::exception& e) {
            spdlog::critical("{}", e.what());
            return 1;
        }
        for (auto& p : pipes) {
            Pipeline* q = p.get();
            const std::string tag = several ? q->cfg.id : std::string();
            q->reader = std::thread([q, tag] {
                gw::log_reader = tag;
                gw::RunReader(q->cfg, q->shared);
            });
            q->publisher = std::thread([q, tag, doneFd] {
                gw::log_reader = tag;
                try {
                    q->status = gw::RunPublisher(q->cfg, q->shared, *q->spool, q->stopFd);
                } catch (const std::exception& e) {
                    spdlog::critical("{}", e.what());
                    q->status = 1;
                }
                q->shared.RequestStop();
                q->finished = true;
                const uint64_t one = 1;
                [[maybe_unused]] const auto n = ::write(doneFd, &one, sizeof one);
            });
        }
        // Until every reader's broker thread has finished: a signal stops them all, and so does one
        // that ends by itself (the broker refused its credentials), with its exit status.
        bool stopping = false;
        for (;;) {
            size_t running = 0;
            for (auto& p : pipes) {
                running += p->finished ? 0u : 1u;
                if (p->finished && p->status != 0 && !stopping) {
                    if (several) {
                        spdlog::critical("reader {} stopped with exit status {}: stopping the other readers",
                                         p->cfg.id, p->status.load());
                    }
                    stopping = true;
                }
            }
            if (stopping) {
                for (auto& p : pipes) {
                    const uint64_t one = 1;
                    [[maybe_unused]] const auto n = ::write(p->stopFd, &one, sizeof one);
                }
            }
            if (running == 0) {
                break;
            }
            pollfd fds[2] = {{sigfd, POLLIN, 0}, {doneFd, POLLIN, 0}};
            ::poll(fds, 2, 1000);
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo si{};
                if (::read(sigfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si) && !stopping) {
                    spdlog::info("signal {}: stopping", si.ssi_signo);
                    stopping = true;
                }
            }
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] const auto n = ::read(doneFd, &v, sizeof v);
            }
        }
        for (auto& p : pipes) {
            p->publisher.join();
            p->reader.join();
            status = std::max(status, p->status.load());
        }
        if (httpService) {
            httpService->Stop();
        }
        for (auto& p : pipes) {
            if (p->webhook) {
                p->webhook->Stop();
            }
        }
        ::close(doneFd);
    }
    pipes.clear();
    mosquitto_lib_cleanup();
    return status;
}
