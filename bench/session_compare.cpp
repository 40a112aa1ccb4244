// Side-by-side measurements of the session library, in one run, against bench/flood_peer:
//   1. the bulk collector (pelta_iso_get_tag_uiis) against one call per report over a TCP flood;
//   2. N readers in one process (1, 4, 16, 64 flood peers), each collecting from its own thread,
//      against N times one reader alone: aggregate reports/s and CPU per report; the collecting
//      threads run on the first half of the cores, the peers on the other half;
//   3. 64 serial readers paced at 115200 8N2 (ptys) in one process: one report per wake-up against
//      bulk collection with a short pause, CPU of the process in % of one core, frames lost (the
//      peers number their reports), each report's latency from the peer's write to its collection
//      (the peers stamp their send time) and how far the peers' writes lag the line's schedule;
//   4. heap allocations at open and per call after open, counted by wrappers of the C library's
//      allocator in this program;
//   5. how long a cancel takes to end a waiting collector, over TCP and over a pty.
// Nothing here passes or fails: it prints a table to compare.
//   pelta_session_compare [--quick] [SECTION...]     (SECTION 1 to 5; all when none is named)
// PELTA_BENCH_PEERS_ANYWHERE=1 leaves the peers unpinned, on every core.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pelta/session.h"

// ---- counting the allocator: every call goes on to the C library's own ----

namespace {
std::atomic<bool> g_counting{false};
std::atomic<unsigned long> g_allocations{0};
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

void* malloc(size_t n)
{
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_realloc(p, n);
}
}

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double ProcessCpuS()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

unsigned Cores() { return std::max(2u, std::thread::hardware_concurrency()); }

// Pins the calling thread (or process) to core `core` of the range [first, first + count).
void Pin(unsigned first, unsigned count, unsigned index)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(first + index % count, &set);
    (void)sched_setaffinity(0, sizeof set, &set);
}

// A flood peer as a child process, pinned to a core of the peers' half.
class Peer {
public:
    Peer(const std::vector<std::string>& args, unsigned index)
    {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            if (std::getenv("PELTA_BENCH_PEERS_ANYWHERE") == nullptr) {
                Pin(Cores() / 2, Cores() - Cores() / 2, index);
            }
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(PELTA_FLOOD_PEER_PATH)};
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        char line[256] = {};
        size_t n = 0;
        while (n + 1 < sizeof line && read(out[0], line + n, 1) == 1 && line[n] != '\n') {
            ++n;
        }
        line[n] = '\0';
        close(out[0]);
        if (std::strncmp(line, "tcp ", 4) == 0) {
            m_link = std::string("tcp://127.0.0.1:") + (line + 4);
        } else if (std::strncmp(line, "pty ", 4) == 0) {
            m_link = std::string("serial:") + (line + 4);
        }
    }
    ~Peer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    const std::string& link() const { return m_link; }

private:
    pid_t m_pid = -1;
    std::string m_link;
};

pelta_session* OpenSession(const std::string& link)
{
    pelta_session* s = nullptr;
    const int32_t rc = pelta_session_open(link.c_str(), nullptr, &s);
    if (rc != RC_OK) {
        std::fprintf(stderr, "cannot open %s: %s\n", link.c_str(), pelta_result_text(rc));
        std::exit(1);
    }
    return s;
}

constexpr uint32_t kBurst = 64;

// Collects for `seconds` with the bulk collector (burst > 1) or one call per report.
unsigned long Collect(pelta_session* s, uint32_t burst, double seconds)
{
    TagUiiRecord records[kBurst];
    unsigned long reports = 0;
    const auto start = Clock::now();
    while (Since(start) < seconds) {
        uint32_t n = 0;
        const int32_t rc = burst > 1 ? pelta_iso_get_tag_uiis(s, records, burst, &n, 1000)
                                     : pelta_iso_get_tag_uii(s, records, 1000);
        if (rc != RC_OK) {
            break;
        }
        reports += burst > 1 ? n : 1;
    }
    return reports;
}

void StopInventory(pelta_session* s)
{
    (void)pelta_iso_inventory_stop(s, 2000);
}

// ---- 1. bulk against one call per report ----

void BulkAgainstSingle(double seconds)
{
    std::printf("\n1. One reader over a TCP flood, %.1f s each\n", seconds);
    std::printf("   %-34s %14s %16s\n", "collector", "reports/s", "CPU us/report");
    double rates[2] = {};
    for (int bulk = 0; bulk < 2; ++bulk) {
        Peer peer({"--tcp"}, 0);
        pelta_session* s = OpenSession(peer.link());
        pelta_iso_inventory_continue(s, 1, 0);
        const double cpu = ProcessCpuS();
        const unsigned long n = Collect(s, bulk ? kBurst : 1, seconds);
        const double used = ProcessCpuS() - cpu;
        StopInventory(s);
        pelta_session_close(s);
        rates[bulk] = double(n) / seconds;
        std::printf("   %-34s %14.0f %16.3f\n", bulk ? "pelta_iso_get_tag_uiis (max 64)" : "pelta_iso_get_tag_uii",
                    rates[bulk], used * 1e6 / double(n));
    }
    std::printf("   bulk / single: %.2f x\n", rates[1] / rates[0]);
}

// ---- 2. N readers in one process ----

struct RunResult {
    double rate;
    double cpuPerReport;
};

RunResult Readers(unsigned n, double seconds)
{
    std::vector<std::unique_ptr<Peer>> peers;
    for (unsigned i = 0; i < n; ++i) {
        peers.push_back(std::make_unique<Peer>(std::vector<std::string>{"--tcp"}, i));
    }
    std::vector<pelta_session*> sessions;
    for (const auto& p : peers) {
        sessions.push_back(OpenSession(p->link()));
    }
    std::vector<unsigned long> counts(n, 0);
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            Pin(0, Cores() / 2, i);
            pelta_iso_inventory_continue(sessions[i], 1, 0);
            ++ready;
            while (!go.load()) {
                std::this_thread::yield();
            }
            counts[i] = Collect(sessions[i], kBurst, seconds);
        });
    }
    while (ready.load() < n) {
        std::this_thread::yield();
    }
    const double cpu = ProcessCpuS();
    go = true;
    for (auto& t : threads) {
        t.join();
    }
    const double used = ProcessCpuS() - cpu;
    unsigned long total = 0;
    for (unsigned long c : counts) {
        total += c;
    }
    for (pelta_session* s : sessions) {
        StopInventory(s);
        pelta_session_close(s);
    }
    return {double(total) / seconds, used * 1e6 / double(total)};
}

void ManyReaders(double seconds, const std::vector<unsigned>& counts)
{
    std::printf("\n2. N readers in one process over TCP floods, bulk collector, %.1f s each; collectors on cores "
                "0-%u, peers on %u-%u\n",
                seconds, Cores() / 2 - 1, Cores() / 2, Cores() - 1);
    std::printf("   %4s %16s %18s %10s %16s\n", "N", "reports/s", "N x one alone", "ratio", "CPU us/report");
    const RunResult alone = Readers(1, seconds);
    for (unsigned n : counts) {
        const RunResult r = n == 1 ? alone : Readers(n, seconds);
        std::printf("   %4u %16.0f %18.0f %10.2f %16.3f\n", n, r.rate, alone.rate * n, r.rate / (alone.rate * n),
                    r.cpuPerReport);
    }
}

// ---- 3. 64 serial readers at line rate ----

struct LineResult {
    double cpuPercent;
    unsigned long reports;
    unsigned long lost;
    double p50Ms;          // latency from the peer's write to the collection
    double p99Ms;
    double maxMs;
    double lagP99Ms;       // how late the peers wrote against the line's schedule
    double scheduleP99Ms;  // the collection against the schedule: the latency and the lag together
};

// CLOCK_MONOTONIC in nanoseconds: the clock that the peers stamp their reports with.
uint64_t MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// The value at fraction q of sorted values, in ms.
double AtMs(const std::vector<double>& sorted, double q)
{
    return sorted.empty() ? 0 : sorted[size_t(double(sorted.size() - 1) * q)] * 1e3;
}

// Takes each reader's smallest value off its values (its schedule's unknown offset) and sorts them all.
std::vector<double> Offset(const std::vector<std::vector<double>>& perReader)
{
    std::vector<double> all;
    for (const auto& v : perReader) {
        if (v.empty()) {
            continue;
        }
        const double offset = *std::min_element(v.begin(), v.end());
        for (double x : v) {
            all.push_back(x - offset);
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

LineResult SerialReaders(unsigned n, bool bulk, unsigned pauseMs, double seconds)
{
    std::vector<std::unique_ptr<Peer>> peers;
    for (unsigned i = 0; i < n; ++i) {
        peers.push_back(std::make_unique<Peer>(std::vector<std::string>{"--pty", "--line-rate"}, i));
    }
    std::vector<pelta_session*> sessions;
    for (const auto& p : peers) {
        sessions.push_back(OpenSession(p->link()));
    }
    // The line carries a 29-byte report in 29 x 11 bits.
    const double framePeriodS = 29.0 * 11.0 / 115200.0;
    std::vector<unsigned long> reports(n, 0);
    std::vector<unsigned long> lost(n, 0);
    std::vector<std::vector<double>> latencies(n);
    std::vector<std::vector<double>> lags(n);
    std::vector<std::vector<double>> delays(n);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (unsigned i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            TagUiiRecord records[kBurst];
            pelta_session* s = sessions[i];
            while (!go.load()) {
                std::this_thread::yield();
            }
            pelta_iso_inventory_continue(s, 1, 0);
            const auto start = Clock::now();
            uint32_t expected = 0;
            std::vector<double>& d = delays[i];
            std::vector<double>& latency = latencies[i];
            std::vector<double>& lag = lags[i];
            const size_t room = size_t(seconds / framePeriodS) + 1024;
            d.reserve(room);
            latency.reserve(room);
            lag.reserve(room);
            while (Since(start) < seconds) {
                uint32_t got = 0;
                const int32_t rc = bulk ? pelta_iso_get_tag_uiis(s, records, kBurst, &got, 1000)
                                        : pelta_iso_get_tag_uii(s, records, 1000);
                if (rc != RC_OK) {
                    break;
                }
                got = bulk ? got : 1;
                const double now = Since(start);
                const uint64_t nowNs = MonotonicNs();
                for (uint32_t k = 0; k < got; ++k) {
                    const uint8_t* u = records[k].uii;
                    const uint32_t seq = uint32_t(u[0]) << 24 | uint32_t(u[1]) << 16 | uint32_t(u[2]) << 8 | u[3];
                    uint64_t sentNs = 0;
                    for (int b = 4; b < 12; ++b) {
                        sentNs = sentNs << 8 | u[b];
                    }
                    lost[i] += seq > expected ? seq - expected : 0;
                    expected = seq + 1;
                    // The first half second, while 64 peers start their streams, is left out.
                    if (now > 0.5) {
                        // From the peer's write of the report to its collection here.
                        latency.push_back(double(int64_t(nowNs - sentNs)) / 1e9);
                        // How late the peer wrote it, and how late it was collected, against its
                        // place in the line's schedule; the smallest of each reader's values is
                        // the schedule's offset, taken off afterwards.
                        lag.push_back(double(sentNs) / 1e9 - double(seq) * framePeriodS);
                        d.push_back(now - double(seq) * framePeriodS);
                    }
                }
                reports[i] += got;
                if (bulk && pauseMs != 0 && got < kBurst) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                }
            }
        });
    }
    const double cpu = ProcessCpuS();
    const auto wall = Clock::now();
    go = true;
    for (auto& t : threads) {
        t.join();
    }
    const double used = ProcessCpuS() - cpu;
    const double elapsed = Since(wall);
    LineResult r{used / elapsed * 100.0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<double> latency;
    for (unsigned i = 0; i < n; ++i) {
        r.reports += reports[i];
        r.lost += lost[i];
        latency.insert(latency.end(), latencies[i].begin(), latencies[i].end());
    }
    std::sort(latency.begin(), latency.end());
    r.p50Ms = AtMs(latency, 0.5);
    r.p99Ms = AtMs(latency, 0.99);
    r.maxMs = AtMs(latency, 1.0);
    r.lagP99Ms = AtMs(Offset(lags), 0.99);
    r.scheduleP99Ms = AtMs(Offset(delays), 0.99);
    for (pelta_session* s : sessions) {
        StopInventory(s);
        pelta_session_close(s);
    }
    return r;
}

void LineRate(double seconds)
{
    constexpr unsigned kReaders = 64;
    std::printf("\n3. %u serial readers paced at 115200 8N2 (ptys), one process, %.1f s each (after the first 0.5 s)\n"
                "   latency: from the peer's write of a report to its collection; lag: how late the peers wrote\n"
                "   against the line's schedule; sched: the collection against the schedule (the two together)\n",
                kReaders, seconds);
    std::printf("   %-38s %7s %9s %5s %8s %8s %8s %9s %9s\n", "collection", "CPU %", "reports", "lost", "p50 ms",
                "p99 ms", "max ms", "lag p99", "sched p99");
    struct Mode {
        const char* name;
        bool bulk;
        unsigned pauseMs;
    };
    const auto row = [](const char* name, const LineResult& r) {
        std::printf("   %-38s %7.1f %9lu %5lu %8.2f %8.2f %8.2f %9.2f %9.2f\n", name, r.cpuPercent, r.reports, r.lost,
                    r.p50Ms, r.p99Ms, r.maxMs, r.lagP99Ms, r.scheduleP99Ms);
    };
    // The baseline: one reader alone, what the host and the ptys themselves add to the latency.
    row("1 reader alone, one report per wake-up", SerialReaders(1, false, 0, seconds));
    const Mode modes[] = {{"one report per wake-up (get_tag_uii)", false, 0},
                          {"bulk, no pause (get_tag_uiis)", true, 0},
                          {"bulk with a 5 ms pause", true, 5},
                          {"bulk with a 10 ms pause", true, 10},
                          {"bulk with a 20 ms pause", true, 20}};
    for (const Mode& m : modes) {
        row(m.name, SerialReaders(kReaders, m.bulk, m.pauseMs, seconds));
    }
}

// ---- 4. allocations ----

void Allocations()
{
    std::printf("\n4. Heap allocations (malloc, calloc, realloc) counted in this process\n");
    Peer peer({"--tcp"}, 0);
    g_allocations = 0;
    g_counting = true;
    pelta_session* s = OpenSession(peer.link());
    g_counting = false;
    const unsigned long atOpen = g_allocations.load();
    constexpr int kCalls = 2000;
    g_allocations = 0;
    g_counting = true;
    uint16_t status = 0;
    for (int i = 0; i < kCalls; ++i) {
        (void)pelta_grl_get_device_sta(s, &status);
    }
    g_counting = false;
    const unsigned long perStatus = g_allocations.load();
    pelta_iso_inventory_continue(s, 1, 0);
    TagUiiRecord records[kBurst];
    g_allocations = 0;
    g_counting = true;
    unsigned long reports = 0;
    for (int i = 0; i < kCalls; ++i) {
        uint32_t n = 0;
        (void)pelta_iso_get_tag_uiis(s, records, kBurst, &n, 1000);
        reports += n;
        (void)pelta_session_cancel(s);
    }
    g_counting = false;
    const unsigned long perCollect = g_allocations.load();
    StopInventory(s);
    g_allocations = 0;
    g_counting = true;
    pelta_session_close(s);
    g_counting = false;
    std::printf("   pelta_session_open (numeric address): %lu\n", atOpen);
    std::printf("   %d pelta_grl_get_device_sta:           %lu\n", kCalls, perStatus);
    std::printf("   %d pelta_iso_get_tag_uiis + cancel:    %lu (%lu reports)\n", kCalls, perCollect, reports);
    std::printf("   pelta_session_close:                  %lu (frees)\n", g_allocations.load());
}

// ---- 5. cancel latency ----

void CancelLatency(int rounds)
{
    std::printf("\n5. From pelta_session_cancel to the return of a waiting collector, %d rounds each\n", rounds);
    std::printf("   %-8s %10s %10s %10s\n", "link", "p50 ms", "p99 ms", "max ms");
    for (const char* kind : {"--tcp", "--pty"}) {
        Peer peer({kind}, 0);
        pelta_session* s = OpenSession(peer.link());
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            std::atomic<bool> waiting{false};
            Clock::time_point ended;
            std::thread caller([&] {
                TagUiiRecord r;
                waiting = true;
                (void)pelta_iso_get_tag_uii(s, &r, 20000);
                ended = Clock::now();
            });
            while (!waiting.load()) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto cancelled = Clock::now();
            pelta_session_cancel(s);
            caller.join();
            ms.push_back(std::chrono::duration<double, std::milli>(ended - cancelled).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("   %-8s %10.3f %10.3f %10.3f\n", kind + 2, ms[ms.size() / 2], ms[size_t(double(ms.size() - 1) * 0.99)],
                    ms.back());
        pelta_session_close(s);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    bool wanted[6] = {};
    bool any = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (argv[i][0] >= '1' && argv[i][0] <= '5' && argv[i][1] == '\0') {
            wanted[argv[i][0] - '0'] = true;
            any = true;
        } else {
            std::fprintf(stderr, "usage: pelta_session_compare [--quick] [SECTION...]  (SECTION 1 to 5)\n");
            return 2;
        }
    }
    const auto run = [&](int section) { return !any || wanted[section]; };
    signal(SIGPIPE, SIG_IGN);
    std::printf("pelta session library, %u cores%s\n", Cores(), quick ? " (--quick: short runs)" : "");
    if (run(1)) {
        BulkAgainstSingle(quick ? 0.5 : 2.0);
    }
    // 1, 4, half the cores (the collectors' share), 16, 64.
    std::vector<unsigned> counts{1, 4};
    if (!quick) {
        for (unsigned n : {Cores() / 2, 16u, 64u}) {
            if (n > counts.back()) {
                counts.push_back(n);
            }
        }
    }
    if (run(2)) {
        ManyReaders(quick ? 0.5 : 2.0, counts);
    }
    if (run(3)) {
        LineRate(quick ? 1.0 : 5.0);
    }
    if (run(4)) {
        Allocations();
    }
    if (run(5)) {
        CancelLatency(quick ? 10 : 50);
    }
    return 0;
}
