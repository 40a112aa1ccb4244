// pelta-soak: a long run against the emulator with faults on. Open/close cycles over TCP and a pty,
// then commands over a faulty link; it reports descriptors, resident memory and every result that
// the configured faults do not explain. Not part of CI: a full run takes a while.
//
// The emulator plays these faults on every run:
//   noise ahead of every reply (the library hunts through it: no result changes);
//   a wrong check byte on a block of RF-power replies (exactly that many RC_BAD_REPLY);
//   status 0x02 in place of a block of antenna replies (exactly that many RC_DEVICE_STATUS_02);
//   on a third link, the connection dropped in the middle of a block of status replies (one failed
//   command for each, after which the link is closed and opened again).
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pelta.h"
#include "support/sim_process.h"

namespace {

using pelta::test::SimProcess;

size_t OpenDescriptors()
{
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++n;
        }
        closedir(d);
    }
    return n > 3 ? n - 3 : 0;  // ".", ".." and the directory's own descriptor
}

long ResidentKb()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Sample {
    uint64_t at;
    size_t fds;
    long rssKb;
};

void PrintSamples(const char* what, const std::vector<Sample>& samples)
{
    fmt::print("{}: descriptors and resident memory\n", what);
    for (const Sample& s : samples) {
        fmt::print("  after {:>9}: {:>3} descriptors, {:>7} kB\n", s.at, s.fds, s.rssKb);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Soak pelta against the emulator with faults on"};
    uint64_t cycles = 100000;
    uint64_t commands = 1000000;
    std::string sim = PELTA_SIM_PATH;
    app.add_option("--cycles", cycles, "open/close cycles, half over TCP and half over a pty")->capture_default_str();
    app.add_option("--commands", commands, "commands over the faulty TCP link")->capture_default_str();
    app.add_option("--sim", sim, "the emulator")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    int unexplained = 0;
    const auto report = [&](const std::string& what) {
        ++unexplained;
        if (unexplained <= 20) {
            fmt::print("UNEXPLAINED: {}\n", what);
        }
    };

    // ---- open/close cycles ----
    {
        SimProcess tcp(sim, {"--tcp", "0"});
        const std::string link = fmt::format("/tmp/pelta-soak-{}", getpid());
        SimProcess pty(sim, {"--pty", "--link", link});
        if (!tcp.ok() || !pty.ok()) {
            fmt::print(stderr, "the emulator did not start\n");
            return 2;
        }
        setenv("PELTA_COM77", link.c_str(), 1);
        std::vector<Sample> samples{{0, OpenDescriptors(), ResidentKb()}};
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 1; i <= cycles; ++i) {
            int32_t h = -1;
            const bool overTcp = (i % 2) == 1;
            const int32_t rc = overTcp ? Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", tcp.port(), 2000)
                                       : Pelta_GRL_OpenDevice(&h, "COM77");
            if (rc != RC_OK) {
                report(fmt::format("cycle {}: open over {} gave {}", i, overTcp ? "TCP" : "the pty",
                                   Pelta_ResultName(rc)));
                continue;
            }
            // Every tenth cycle carries a command, so the link is used and not only opened.
            if (i % 10 == 0) {
                uint16_t status = 0;
                const int32_t s = Pelta_GRL_GetDeviceSta(h, &status);
                if (s != RC_OK) {
                    report(fmt::format("cycle {}: status gave {}", i, Pelta_ResultName(s)));
                }
            }
            const int32_t c = Pelta_GRL_CloseDevice(h);
            if (c != RC_OK) {
                report(fmt::format("cycle {}: close gave {}", i, Pelta_ResultName(c)));
            }
            if (i % (cycles / 10 == 0 ? 1 : cycles / 10) == 0) {
                samples.push_back({i, OpenDescriptors(), ResidentKb()});
            }
        }
        fmt::print("{} open/close cycles in {:.1f} s\n", cycles, Seconds(start));
        PrintSamples("cycles", samples);
        if (samples.size() > 1 && samples.back().fds != samples.front().fds) {
            report(fmt::format("descriptors went from {} to {}", samples.front().fds, samples.back().fds));
        }
        unlink(link.c_str());
    }

    // ---- commands over a faulty link ----
    {
        const uint64_t third = commands / 3;
        const uint32_t badBlock = static_cast<uint32_t>(third / 100 + 1);
        const uint32_t statusBlock = static_cast<uint32_t>(third / 50 + 1);
        SimProcess faulty(sim, {"--tcp", "0", "--fault", "noise:value=24",
                                "--fault", fmt::format("badcheck:cmd=0x0005,nth={},count={}", third / 2 + 1, badBlock),
                                "--fault", fmt::format("status:cmd=0x0009,nth={},count={},value=2", third / 3 + 1,
                                                       statusBlock)});
        if (!faulty.ok()) {
            fmt::print(stderr, "the emulator did not start\n");
            return 2;
        }
        int32_t h = -1;
        if (Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", faulty.port(), 2000) != RC_OK) {
            fmt::print(stderr, "no connection to the emulator\n");
            return 2;
        }
        std::map<std::string, std::map<int32_t, uint64_t>> results;
        std::vector<Sample> samples{{0, OpenDescriptors(), ResidentKb()}};
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 1; i <= commands; ++i) {
            int32_t rc = RC_OK;
            const char* name = "";
            switch (i % 3) {
            case 0: {
                uint16_t status = 0;
                name = "GetDeviceSta";
                rc = Pelta_GRL_GetDeviceSta(h, &status);
                break;
            }
            case 1: {
                uint8_t a = 0;
                uint8_t b = 0;
                name = "GetRFPower";
                rc = Pelta_GRL_GetRFPower(h, &a, &b);
                break;
            }
            default: {
                uint8_t antenna = 0;
                name = "GetAntenna";
                rc = Pelta_GRL_GetAntenna(h, &antenna);
                break;
            }
            }
            ++results[name][rc];
            if (i % (commands / 10 == 0 ? 1 : commands / 10) == 0) {
                samples.push_back({i, OpenDescriptors(), ResidentKb()});
            }
        }
        const double took = Seconds(start);
        Pelta_GRL_CloseDevice(h);
        fmt::print("{} commands in {:.1f} s ({:.0f} a second)\n", commands, took, double(commands) / took);
        PrintSamples("commands", samples);
        for (const auto& [name, codes] : results) {
            for (const auto& [rc, n] : codes) {
                fmt::print("  {:<13} {:<22} {:>9}\n", name, Pelta_ResultName(rc), n);
            }
        }
        // What each fault explains, exactly.
        const std::map<std::string, std::map<int32_t, uint64_t>> expected = {
            {"GetDeviceSta", {{RC_OK, commands / 3}}},
            {"GetRFPower", {{RC_OK, (commands + 2) / 3 - std::min<uint64_t>(badBlock, (commands + 2) / 3)},
                            {RC_BAD_REPLY, std::min<uint64_t>(badBlock, (commands + 2) / 3)}}},
            {"GetAntenna", {{RC_OK, (commands + 1) / 3 - std::min<uint64_t>(statusBlock, (commands + 1) / 3)},
                            {RC_DEVICE_STATUS_02, std::min<uint64_t>(statusBlock, (commands + 1) / 3)}}},
        };
        for (const auto& [name, codes] : expected) {
            for (const auto& [rc, n] : codes) {
                const auto it = results[name].find(rc);
                const uint64_t got = it == results[name].end() ? 0 : it->second;
                if (got != n && n != 0) {
                    report(fmt::format("{}: {} × {}, the faults explain {}", name, got, Pelta_ResultName(rc), n));
                }
            }
            for (const auto& [rc, n] : results[name]) {
                if (codes.find(rc) == codes.end()) {
                    report(fmt::format("{}: {} × {}, which no fault explains", name, n, Pelta_ResultName(rc)));
                }
            }
        }
        if (samples.back().fds != samples.front().fds) {
            report(fmt::format("descriptors went from {} to {}", samples.front().fds, samples.back().fds));
        }
    }
    // ---- links that drop mid-reply, each reopened ----
    {
        const uint64_t drops = std::max<uint64_t>(1, commands / 10000);
        const uint64_t total = std::max<uint64_t>(drops * 20, commands / 10);
        SimProcess dropping(sim, {"--tcp", "0", "--fault",
                                  fmt::format("drop:cmd=0x0002,nth={},count={},offset=4", total / 4 + 1, drops)});
        if (!dropping.ok()) {
            fmt::print(stderr, "the emulator did not start\n");
            return 2;
        }
        const size_t fdsBefore = OpenDescriptors();
        int32_t h = -1;
        uint64_t failed = 0;
        uint64_t reopened = 0;
        std::map<int32_t, uint64_t> codes;
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < total; ++i) {
            if (h == -1 && Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", dropping.port(), 2000) != RC_OK) {
                report(fmt::format("command {}: no connection", i));
                h = -1;
                continue;
            }
            uint16_t status = 0;
            const int32_t rc = Pelta_GRL_GetDeviceSta(h, &status);
            ++codes[rc];
            if (rc != RC_OK) {
                // The reader hung up in the middle of the reply: the link is closed and opened anew.
                ++failed;
                if (rc != RC_READ_FAILED && rc != RC_CONNECTION_RESET) {
                    report(fmt::format("command {}: a dropped link gave {}", i, Pelta_ResultName(rc)));
                }
                Pelta_GRL_CloseDevice(h);
                h = -1;
                ++reopened;
            }
        }
        if (h != -1) {
            Pelta_GRL_CloseDevice(h);
        }
        fmt::print("{} commands with {} dropped links in {:.1f} s, {} reopened\n", total, drops, Seconds(start),
                   reopened);
        for (const auto& [rc, n] : codes) {
            fmt::print("  GetDeviceSta  {:<22} {:>9}\n", Pelta_ResultName(rc), n);
        }
        if (failed != drops) {
            report(fmt::format("{} failed commands, the faults explain {}", failed, drops));
        }
        if (OpenDescriptors() != fdsBefore) {
            report(fmt::format("descriptors went from {} to {}", fdsBefore, OpenDescriptors()));
        }
    }
    fmt::print("{} unexplained results\n", unexplained);
    return unexplained == 0 ? 0 : 1;
}
