// Inventory throughput through the library against pelta-sim: a continuous inventory whose tag
// reports are collected one by one with Pelta_ISO_GetTagUii.
//
// Over a pty the emulator paces its output at the serial line rate (115200 baud, 8N2: 11 bits a
// byte), so the line, not the library, should set the pace: line_fraction says how close the
// collector comes to the line's ceiling. Unpaced, over the pty or loopback TCP, the figure is the
// library's own ceiling on that channel (as long as the emulator outruns it; CPU time equal to
// wall time says it does).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pelta.h"
#include "support/sim_process.h"

#ifdef PELTA_SIM_PATH

namespace {

constexpr double kBaud = 115200.0;
constexpr double kBitsPerByte = 11.0;  // start bit, 8 data bits, 2 stop bits
// Header, command (2), length byte, status, two words, six-byte block, UII length, check byte.
constexpr int kReportOverhead = 17;
constexpr uint16_t kCollectLimitMs = 2000;
constexpr uint16_t kStopLimitMs = 60000;
// Reports collected before the clock starts: the emulator's start and the first round trip.
constexpr int kWarmUpReports = 16;
// The serial port name that the pty is mapped to through PELTA_COM<n>.
constexpr char kPortName[] = "COM41";
constexpr char kPortVariable[] = "PELTA_COM41";

enum class Link { PtyLineRate, PtyUnpaced, Tcp };

// Starts the emulator and opens the library's link to it; ok() tells whether both worked.
class SimLink {
public:
    SimLink(Link link, int uiiBytes)
    {
        std::vector<std::string> args;
        if (link == Link::PtyLineRate) {
            args = {"--pty", "--line-rate"};
        } else if (link == Link::PtyUnpaced) {
            args = {"--pty"};
        } else {
            args = {"--tcp", "0"};
        }
        for (const std::string& a : {std::string("--rate"), std::string("0"), std::string("--iso-tags"),
                                     std::string("8"), std::string("--gb-tags"), std::string("0"),
                                     std::string("--uii-bytes"), std::to_string(uiiBytes)}) {
            args.push_back(a);
        }
        m_sim = std::make_unique<pelta::test::SimProcess>(PELTA_SIM_PATH, args);
        if (!m_sim->ok()) {
            m_error = "pelta-sim did not start: '" + m_sim->line() + "'";
            return;
        }
        int32_t rc = RC_OK;
        if (link != Link::Tcp) {
            setenv(kPortVariable, m_sim->ptyPath().c_str(), 1);
            rc = Pelta_GRL_OpenDevice(&m_handle, kPortName);
            unsetenv(kPortVariable);
        } else {
            rc = Pelta_GRL_OpenNetConnection(&m_handle, "127.0.0.1", m_sim->port(), 2000);
        }
        if (rc != RC_OK) {
            m_handle = -1;
            m_error = "open failed: " + std::to_string(rc);
        }
    }
    ~SimLink()
    {
        if (m_handle != -1) {
            Pelta_GRL_CloseDevice(m_handle);
        }
    }
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    bool ok() const { return m_handle != -1; }
    int32_t handle() const { return m_handle; }
    const std::string& error() const { return m_error; }

private:
    std::unique_ptr<pelta::test::SimProcess> m_sim;
    int32_t m_handle = -1;
    std::string m_error;
};

// One report per iteration; the rate counters use wall-clock time of the timed loop alone.
void RunInventory(benchmark::State& state, Link link)
{
    const int uiiBytes = static_cast<int>(state.range(0));
    SimLink sim(link, uiiBytes);
    if (!sim.ok()) {
        state.SkipWithError(sim.error().c_str());
        return;
    }
    const int32_t h = sim.handle();
    // Rounds 0: the reader reports until it is stopped.
    if (const int32_t rc = Pelta_ISO_InventoryContinue(h, 0, 0); rc != RC_OK) {
        state.SkipWithError(("inventory start failed: " + std::to_string(rc)).c_str());
        return;
    }
    TagUiiRecord rec{};
    for (int i = 0; i < kWarmUpReports; ++i) {
        if (const int32_t rc = Pelta_ISO_GetTagUii(h, &rec, kCollectLimitMs); rc != RC_OK) {
            state.SkipWithError(("warm-up report failed: " + std::to_string(rc)).c_str());
            return;
        }
    }

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int32_t rc = Pelta_ISO_GetTagUii(h, &rec, kCollectLimitMs);
        if (rc != RC_OK || rec.uii_len != uiiBytes) {
            state.SkipWithError(("report failed: " + std::to_string(rc)).c_str());
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The stop passes over the reports that are still streaming in, and over every report that
    // the link has queued by then: stop_ms shows what that costs.
    const auto stopStart = std::chrono::steady_clock::now();
    if (const int32_t rc = Pelta_ISO_InventoryStop(h, kStopLimitMs); rc != RC_OK && !state.error_occurred()) {
        state.SkipWithError(("inventory stop failed: " + std::to_string(rc)).c_str());
    }
    state.counters["stop_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopStart).count();

    const int frameBytes = uiiBytes + kReportOverhead;
    const double lineCeiling = kBaud / (kBitsPerByte * frameBytes);
    const double reportsPerSecond = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
    state.counters["frame_bytes"] = frameBytes;
    state.counters["reports_per_s"] = reportsPerSecond;
    state.counters["line_ceiling_per_s"] = lineCeiling;
    state.counters["line_fraction"] = reportsPerSecond / lineCeiling;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frameBytes);
}

void BM_InventoryPtyLineRate(benchmark::State& state) { RunInventory(state, Link::PtyLineRate); }
void BM_InventoryPtyUnpaced(benchmark::State& state) { RunInventory(state, Link::PtyUnpaced); }
void BM_InventoryTcpUnpaced(benchmark::State& state) { RunInventory(state, Link::Tcp); }

// Fixed report counts: a few seconds of line time each, and one emulator start per run.
BENCHMARK(BM_InventoryPtyLineRate)->Arg(12)->Iterations(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InventoryPtyLineRate)->Arg(62)->Iterations(400)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InventoryPtyUnpaced)->Arg(12)->Iterations(50000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InventoryTcpUnpaced)->Arg(12)->Iterations(200000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InventoryTcpUnpaced)->Arg(62)->Iterations(100000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // PELTA_SIM_PATH
