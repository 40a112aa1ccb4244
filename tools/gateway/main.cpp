// pelta-gateway: one reader's tag reads, arrivals and departures into an MQTT broker.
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
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <iostream>
#include <cstdio>
#include <ctime>
#include <random>
#include <thread>

#include <mosquitto.h>
#include <pthread.h>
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

int main(int argc, char** argv)
{
    CLI::App app{"pelta-gateway: one RFID reader's tag reads and events into an MQTT broker (MQTT 5 or 3.1.1, QoS 1).\n"
                 "Settings come from the TOML file; the options below override it. Secrets are read only from\n"
                 "the file (broker.password or broker.password_file), never from the command line.",
                 "pelta-gateway"};
    std::string configPath, reader, broker, id, spool, logLevel, http, hashUser;
    bool check = false;
    app.add_option("-c,--config", configPath, "TOML configuration file")->check(CLI::ExistingFile);
    app.add_option("--reader", reader, "reader link: tcp://HOST[:PORT] or serial:COMn or serial:DEVICE (overrides reader.link)");
    app.add_option("--broker", broker, "broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT], or a comma-separated list of a cluster's "
                   "nodes, tried in turn (overrides broker.url and broker.urls)");
    app.add_option("--id", id, "reader id, the topic level under the prefix (overrides reader.id)");
    app.add_option("--spool", spool, "spool directory (overrides spool.dir)");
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
    try {
        if (!configPath.empty()) {
            gw::LoadConfigFile(configPath, config);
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
            config.spool_dir = spool;
        }
        if (!logLevel.empty()) {
            config.log_level = logLevel;
        }
        if (!http.empty()) {
            config.http_listen = http;
        }
        gw::CheckComplete(config);
    } catch (const gw::ConfigError& e) {
        std::fprintf(stderr, "pelta-gateway: configuration error: %s\n", e.what());
        return 2;
    }
    spdlog::set_level(spdlog::level::from_str(config.log_level));

    const auto& link = *config.link;
    const std::string linkText = link.Url();
    std::string brokerText;
    for (const auto& b : config.brokers) {
        brokerText += (brokerText.empty() ? "" : ",") + b.Text();
    }
    if (check) {
        try {
            gw::CheckResolvable(config);
            if (!config.http_listen.empty()) {
                gw::Shared probe;
                gw::HttpService(config, probe, nullptr); // the listen address, TLS files, authentication
            }
        } catch (const gw::ConfigError& e) {
            std::fprintf(stderr, "pelta-gateway: configuration error: %s\n", e.what());
            return 2;
        }
        std::printf("reader.id = %s\nreader.link = %s\nreader.air = %s\nbroker = %s\nbroker.protocol = %s\nbroker.username = %s\n"
                    "broker.password = %s\nspool.dir = %s\nspool.max_bytes = %llu\nevents.depart_ms = %u\n"
                    "topics = %s, %s, %s, %s\ntopics.reads_per_message = %u\n",
                    config.id.c_str(), linkText.c_str(), config.air.c_str(), brokerText.c_str(),
                    config.broker_protocol.c_str(), config.username.c_str(),
                    config.password.empty() ? "(none)" : "(set)", config.spool_dir.c_str(),
                    static_cast<unsigned long long>(config.spool_max_bytes), config.depart_ms,
                    config.Topic("reads").c_str(), config.Topic("events").c_str(), config.Topic("status").c_str(),
                    config.Topic("cmd").c_str(), config.reads_per_message);
        if (!config.http_listen.empty()) {
            std::printf("http.listen = %s (%s)\nhttp.token = %s\nhttp.password_file = %s\n", config.http_listen.c_str(),
                        config.http_cert.empty() ? "http" : "https", config.http_token.empty() ? "(none)" : "(set)",
                        config.http_password_file.empty() ? "(none)" : config.http_password_file.c_str());
        }
        if (!config.webhook_url.empty()) {
            std::printf("webhook.url = %s\n", config.webhook_url.c_str());
        }
        if (config.epcis.enabled) {
            std::printf("epcis = %s\n", config.Topic("epcis").c_str());
        }
        std::printf("configuration OK\n");
        return 0;
    }

    // SIGTERM and SIGINT arrive through a signalfd in the broker thread; every thread blocks them.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    const int sigfd = signalfd(-1, &sigs, SFD_CLOEXEC | SFD_NONBLOCK);

    std::unique_ptr<gw::Spool> spoolLog;
    try {
        gw::Spool::Options so;
        so.max_bytes = config.spool_max_bytes;
        so.replay_bytes = config.spool_replay_bytes;
        // An event stream resumes from the spool: without a window of its own, a quarter of the bound.
        if (!config.http_listen.empty() && so.replay_bytes == 0) {
            so.replay_bytes = std::min<uint64_t>(config.spool_max_bytes / 4, 32ull << 20);
        }
        if (!config.webhook_url.empty()) {
            so.cursors.push_back("webhook");
        }
        spoolLog = std::make_unique<gw::Spool>(config.spool_dir, so);
    } catch (const std::exception& e) {
        spdlog::critical("{}", e.what());
        return 1;
    }
    const auto& rec = spoolLog->recovery();
    spdlog::info("starting pelta-gateway {} id={} reader={} broker={} protocol={} spool={}",
                 PELTA_VERSION_STRING, config.id, linkText, brokerText, config.broker_protocol, config.spool_dir);
    if (rec.records > 0 || rec.torn_bytes > 0) {
        spdlog::info("spool recovered: {} events on disk, {} not yet acknowledged (replayed first), next seq={}",
                     rec.records, rec.pending, spoolLog->next_read_seq());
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
                     "again ({} read and {} event numbers skipped)", spoolLog->next_read_seq(),
                     spoolLog->next_event_seq(), rec.seq_skipped_reads, rec.seq_skipped_events);
    }
    if (rec.reclaimed_bytes > 0) {
        spdlog::info("spool: {} bytes of acknowledged records reclaimed", rec.reclaimed_bytes);
    }
    // The bound is only kept if the filesystem has room for it.
    if (struct statvfs fs {}; ::statvfs(config.spool_dir.c_str(), &fs) == 0) {
        const uint64_t room = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize + spoolLog->bytes();
        if (room < config.spool_max_bytes) {
            spdlog::warn("spool: spool.max_bytes ({}) is more than the room on its filesystem ({} bytes free with "
                         "the spool): a full disk drops records before the bound is reached", config.spool_max_bytes,
                         room);
        }
    }

    mosquitto_lib_init();
    int status = 0;
    {
        gw::Shared shared;
        shared.admission.Configure(config.command_share, 500000);
        std::unique_ptr<gw::HttpService> httpService;
        std::unique_ptr<gw::Webhook> webhook;
        try {
            if (!config.http_listen.empty()) {
                httpService = std::make_unique<gw::HttpService>(config, shared, spoolLog.get());
                shared.tap = [&](gw::Item::Kind kind, const nlohmann::json& j) { httpService->Tap(kind, j); };
                httpService->Start();
            }
            if (!config.webhook_url.empty()) {
                webhook = std::make_unique<gw::Webhook>(config, shared, *spoolLog);
                webhook->Start();
            }
        } catch (const gw::ConfigError& e) {
            spdlog::critical("configuration error: {}", e.what());
            return 2;
        } catch (const std::exception& e) {
            spdlog::critical("{}", e.what());
            return 1;
        }
        std::thread readerThread([&] { gw::RunReader(config, shared); });
        try {
            status = gw::RunPublisher(config, shared, *spoolLog, sigfd);
        } catch (const std::exception& e) {
            spdlog::critical("{}", e.what());
            status = 1;
        }
        shared.RequestStop();
        readerThread.join();
        if (httpService) {
            httpService->Stop();
        }
        if (webhook) {
            webhook->Stop();
        }
    }
    spoolLog.reset();
    mosquitto_lib_cleanup();
    return status;
}
