// Side-by-side comparisons of the engine against bare loops over the same links, in one run:
//   - tag-report collection over loopback TCP, an unpaced pty and a pty paced at 115200 8N2:
//     the exported collector (Pelta_ISO_GetTagUii) against a bare C loop that receives into 64 KiB
//     and checks every frame, and over TCP also a byte-at-a-time channel (a poll and a one-byte
//     receive for every byte, as the engine once read);
//   - a Pelta_GRL_GetDeviceSta round trip against a raw ping-pong of the same bytes;
//   - system calls per collected report and heap allocations per call, counted by wrappers of
//     the C library's functions in this program.
// The peer is bench/flood_peer. Nothing here passes or fails: it prints a table to compare.
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "channels/device.h"
#include "pelta.h"
#include "protocol/proto.h"

// ---- counting wrappers: every call below goes to the C library's own function ----

namespace {
bool g_counting = false;
unsigned long g_syscalls = 0;
unsigned long g_allocations = 0;

template <class F>
F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

void* malloc(size_t n)
{
    g_allocations += g_counting ? 1 : 0;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    g_allocations += g_counting ? 1 : 0;
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    g_allocations += g_counting ? 1 : 0;
    return __libc_realloc(p, n);
}

#define PELTA_COUNTED(ret, name, params, args)                              \
    ret name params                                                         \
    {                                                                       \
        static auto* const real = Next<ret(*) params>(#name);               \
        g_syscalls += g_counting ? 1 : 0;                                   \
        return real args;                                                   \
    }
PELTA_COUNTED(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
PELTA_COUNTED(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
PELTA_COUNTED(ssize_t, recv, (int fd, void* b, size_t n, int f), (fd, b, n, f))
PELTA_COUNTED(ssize_t, send, (int fd, const void* b, size_t n, int f), (fd, b, n, f))
PELTA_COUNTED(int, poll, (struct pollfd * p, nfds_t n, int t), (p, n, t))
PELTA_COUNTED(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
PELTA_COUNTED(int, tcflush, (int fd, int q), (fd, q))
#undef PELTA_COUNTED

int ioctl(int fd, unsigned long request, ...)
{
    static auto* const real = Next<int (*)(int, unsigned long, void*)>("ioctl");
    va_list args;
    va_start(args, request);
    void* const arg = va_arg(args, void*);
    va_end(args);
    g_syscalls += g_counting ? 1 : 0;
    return real(fd, request, arg);
}
}

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double ThreadCpuS()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

constexpr size_t kUiiBytes = 12;
constexpr size_t kReportSize = kUiiBytes + 17;
constexpr uint8_t kStart[] = {0xBD, 0x00, 0x5C, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0xE4};
constexpr uint8_t kStop[] = {0xBD, 0x00, 0x5D, 0x00, 0xE0};
constexpr uint8_t kStatus[] = {0xBD, 0x00, 0x02, 0x00, 0xBF};

// The flood peer as a child process; its ready line names the link.
class Peer {
public:
    explicit Peer(std::vector<std::string> args)
    {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(PELTA_FLOOD_PEER_PATH)};
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        char line[256] = {};
        size_t n = 0;
        while (n + 1 < sizeof line) {
            const ssize_t r = read(out[0], line + n, 1);
            if (r <= 0 || line[n] == '\n') {
                break;
            }
            ++n;
        }
        line[n] = 0;
        close(out[0]);
        const std::string s(line);
        if (s.rfind("tcp ", 0) == 0) {
            port = uint16_t(std::atoi(s.c_str() + 4));
        } else if (s.rfind("pty ", 0) == 0) {
            pty = s.substr(4);
        }
    }
    ~Peer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    uint16_t port = 0;
    std::string pty;

private:
    pid_t m_pid = -1;
};

int ConnectTcp(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenRawPty(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CSTOPB;
    cfsetspeed(&t, B115200);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void SendAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) {
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

struct Rate {
    double perS = 0;
    double cpuPerReport = 0;  // seconds of this thread's CPU
    unsigned long lost = 0;
    double syscallsPerReport = 0;
    double allocationsPerCall = 0;
};

// Sequence numbers of paced reports, to count the frames lost between them.
struct SeqCheck {
    bool first = true;
    uint32_t next = 0;
    unsigned long lost = 0;
    void See(const uint8_t* uii)
    {
        const uint32_t seq = (uint32_t(uii[0]) << 24) | (uint32_t(uii[1]) << 16) | (uint32_t(uii[2]) << 8) | uii[3];
        if (!first && seq != next) {
            lost += seq - next;
        }
        first = false;
        next = seq + 1;
    }
};

// The bare loop: one receive of whatever is waiting into 64 KiB, then every whole frame in it is
// checked (header, command, length, XOR) and counted.
Rate BareLoop(int fd, double seconds, bool paced)
{
    static uint8_t buf[65536 + 512];
    SendAll(fd, kStart, sizeof kStart);
    size_t have = 0;
    unsigned long reports = 0;
    SeqCheck seq;
    const double cpu0 = ThreadCpuS();
    const auto t0 = Clock::now();
    auto t1 = t0;
    while (Seconds(t0, t1 = Clock::now()) < seconds) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) {
            continue;
        }
        const ssize_t n = ::read(fd, buf + have, 65536);
        if (n <= 0) {
            break;
        }
        have += size_t(n);
        size_t at = 0;
        while (have - at >= 5) {
            if (buf[at] != 0xBD) {
                ++at;
                continue;
            }
            const size_t size = size_t(buf[at + 3]) + 5;
            if (have - at < size) {
                break;
            }
            uint8_t x = 0;
            for (size_t i = 0; i < size; ++i) {
                x = uint8_t(x ^ buf[at + i]);
            }
            if (x == 0 && buf[at + 1] == 0x00 && buf[at + 2] == 0x5C) {
                ++reports;
                if (paced) {
                    seq.See(buf + at + 16);
                }
                at += size;
            } else {
                ++at;
            }
        }
        std::memmove(buf, buf + at, have - at);
        have -= at;
    }
    Rate r;
    r.perS = double(reports) / Seconds(t0, t1);
    r.cpuPerReport = (ThreadCpuS() - cpu0) / double(reports ? reports : 1);
    r.lost = seq.lost;
    SendAll(fd, kStop, sizeof kStop);
    return r;
}

// The exported collector, one report a call, on the library's current link.
Rate Collector(int32_t h, double seconds, bool paced, bool stop = true)
{
    Rate r;
    if (Pelta_ISO_InventoryContinue(h, 0x01, 0) != RC_OK) {
        return r;
    }
    unsigned long reports = 0;
    SeqCheck seq;
    TagUiiRecord rec{};
    g_syscalls = 0;
    g_allocations = 0;
    g_counting = true;
    const double cpu0 = ThreadCpuS();
    const auto t0 = Clock::now();
    auto t1 = t0;
    // Unpaced, the clock is read every 2048 reports, about as often as the bare loop reads it.
    const int batch = paced ? 16 : 2048;
    for (;;) {
        for (int i = 0; i < batch; ++i) {
            const int32_t rc = Pelta_ISO_GetTagUii(h, &rec, 2000);
            if (rc != RC_OK) {
                std::fprintf(stderr, "collector: %s\n", Pelta_ResultName(rc));
                break;
            }
            ++reports;
            if (paced) {
                seq.See(rec.uii);
            }
        }
        if (Seconds(t0, t1 = Clock::now()) >= seconds) {
            break;
        }
    }
    g_counting = false;
    r.perS = double(reports) / Seconds(t0, t1);
    r.cpuPerReport = (ThreadCpuS() - cpu0) / double(reports ? reports : 1);
    r.lost = seq.lost;
    r.syscallsPerReport = double(g_syscalls) / double(reports ? reports : 1);
    r.allocationsPerCall = double(g_allocations) / double(reports ? reports : 1);
    if (stop) {
        (void)Pelta_ISO_InventoryStop(h, 5000);
    }
    return r;
}

// The engine's old way of reading TCP: a readiness wait and a one-byte receive for every byte.
class ByteAtATime final : public pelta::IDevice {
public:
    explicit ByteAtATime(int fd) : m_fd(fd) {}
    void Close() override {}
    int32_t Cancel() override { return RC_OK; }
    void DiscardInput() override {}
    int32_t GetHandle() const override { return m_fd; }
    uint32_t Write(int32_t, const uint8_t* b, uint32_t n, int32_t* e) override
    {
        *e = RC_OK;
        return uint32_t(::send(m_fd, b, n, MSG_NOSIGNAL));
    }
    uint32_t ReadByte(int32_t, uint8_t* b, int32_t* e) override
    {
        *e = RC_OK;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 4000) <= 0) {
            *e = RC_TIMEOUT;
            return 0;
        }
        if (::recv(m_fd, b, 1, 0) != 1) {
            *e = RC_READ_FAILED;
            return 0;
        }
        return 1;
    }
    uint32_t Read(int32_t h, uint8_t* b, uint32_t, int32_t* e) override { return ReadByte(h, b, e); }

private:
    int m_fd;
};

// Round trips of the status request: raw bytes on the link, or through the library.
double P50Us(std::vector<double>& us)
{
    std::sort(us.begin(), us.end());
    return us.empty() ? 0 : us[us.size() / 2];
}

// Raw and library round trips taken in turn, each against a peer of its own, so that both see
// the same moments of the machine.
struct PingPong {
    double rawP50 = 0, libP50 = 0, rawCalls = 0, libCalls = 0, libAllocations = 0;
};

PingPong Interleaved(int rawFd, int32_t h, int count)
{
    std::vector<double> raw;
    std::vector<double> lib;
    uint8_t reply[16];
    uint16_t word = 0;
    unsigned long rawCalls = 0, libCalls = 0, libAllocations = 0;
    for (int i = 0; i < count; ++i) {
        g_syscalls = 0;
        g_counting = true;
        auto t0 = Clock::now();
        SendAll(rawFd, kStatus, sizeof kStatus);
        size_t got = 0;
        while (got < 8) {
            pollfd p{rawFd, POLLIN, 0};
            ::poll(&p, 1, 1000);
            const ssize_t n = ::read(rawFd, reply + got, 8 - got);
            if (n <= 0) {
                break;
            }
            got += size_t(n);
        }
        raw.push_back(Seconds(t0, Clock::now()) * 1e6);
        rawCalls += g_syscalls;
        g_syscalls = 0;
        g_allocations = 0;
        t0 = Clock::now();
        const int32_t rc = Pelta_GRL_GetDeviceSta(h, &word);
        lib.push_back(Seconds(t0, Clock::now()) * 1e6);
        g_counting = false;
        libCalls += g_syscalls;
        libAllocations += g_allocations;
        if (rc != RC_OK) {
            std::fprintf(stderr, "GetDeviceSta: %s\n", Pelta_ResultName(rc));
            break;
        }
    }
    PingPong r;
    r.rawP50 = P50Us(raw);
    r.libP50 = P50Us(lib);
    r.rawCalls = double(rawCalls) / count;
    r.libCalls = double(libCalls) / count;
    r.libAllocations = double(libAllocations) / count;
    return r;
}

int32_t OpenSerial(const std::string& path)
{
    setenv("PELTA_COM41", path.c_str(), 1);
    int32_t h = -1;
    return Pelta_GRL_OpenDevice(&h, "COM41") == RC_OK ? h : -1;
}

int32_t OpenTcp(uint16_t port)
{
    int32_t h = -1;
    return Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", port, 2000) == RC_OK ? h : -1;
}

void Row(const char* what, double value, const char* unit, const char* goal, int decimals = 1)
{
    std::printf("  %-58s %14.*f %-10s %s\n", what, decimals, value, unit, goal);
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    // "collector": only the exported collector over TCP, for a profiler.
    if (argc > 2 && std::strcmp(argv[2], "collector") == 0) {
        Peer peer({"--tcp"});
        const int32_t h = OpenTcp(peer.port);
        std::printf("%.0f reports/s\n", Collector(h, seconds, false).perS);
        return 0;
    }
    const int pings = 3000;
    std::printf("engine_compare: %.1f s a run, %zu-byte tag reports (UII %zu bytes)\n\n", seconds, kReportSize,
                kUiiBytes);

    // Loopback TCP. The bare loop and the collector take turns, three rounds each, and each keeps
    // its best round, so that a busy moment of the machine does not decide the comparison.
    Rate tcpBare, tcpLib, tcpOld;
    double tcpRaw = 0, tcpSta = 0, staAlloc = 0, tcpRawCalls = 0, tcpStaCalls = 0;
    for (int round = 0; round < 3; ++round) {
        {
            Peer peer({"--tcp"});
            const int fd = ConnectTcp(peer.port);
            const Rate r = BareLoop(fd, seconds / 2, false);
            close(fd);
            if (r.perS > tcpBare.perS) {
                tcpBare = r;
            }
        }
        {
            Peer peer({"--tcp"});
            const int32_t h = OpenTcp(peer.port);
            const Rate r = Collector(h, seconds / 2, false);
            Pelta_GRL_CloseDevice(h);
            if (r.perS > tcpLib.perS) {
                tcpLib = r;
            }
        }
    }
    {
        Peer rawPeer({"--tcp"});
        Peer libPeer({"--tcp"});
        const int fd = ConnectTcp(rawPeer.port);
        const int32_t h = OpenTcp(libPeer.port);
        const PingPong pp = Interleaved(fd, h, pings);
        tcpRaw = pp.rawP50;
        tcpSta = pp.libP50;
        tcpRawCalls = pp.rawCalls;
        tcpStaCalls = pp.libCalls;
        staAlloc = pp.libAllocations;
        Pelta_GRL_CloseDevice(h);
        close(fd);
    }
    {
        Peer peer({"--tcp"});
        const int fd = ConnectTcp(peer.port);
        ByteAtATime old(fd);
        pelta::g_proto.Attach(&old);
        // Its stop would hunt through every report queued in the socket: the peer just goes.
        tcpOld = Collector(fd, seconds, false, false);
        pelta::g_proto.Attach(nullptr);
        close(fd);
    }

    // An unpaced pty.
    Rate ptyBare, ptyLib;
    double ptyRaw = 0, ptySta = 0, ptyAlloc = 0, ptyRawCalls = 0, ptyStaCalls = 0;
    {
        Peer peer({"--pty"});
        const int fd = OpenRawPty(peer.pty);
        ptyBare = BareLoop(fd, seconds, false);
        close(fd);
    }
    {
        Peer peer({"--pty"});
        const int32_t h = OpenSerial(peer.pty);
        ptyLib = Collector(h, seconds, false);
        Pelta_GRL_CloseDevice(h);
    }
    {
        Peer rawPeer({"--pty"});
        Peer libPeer({"--pty"});
        const int fd = OpenRawPty(rawPeer.pty);
        const int32_t h = OpenSerial(libPeer.pty);
        const PingPong pp = Interleaved(fd, h, pings);
        ptyRaw = pp.rawP50;
        ptySta = pp.libP50;
        ptyRawCalls = pp.rawCalls;
        ptyStaCalls = pp.libCalls;
        ptyAlloc = pp.libAllocations;
        Pelta_GRL_CloseDevice(h);
        close(fd);
    }

    // A pty paced at the serial line's rate.
    Rate pacedBare, pacedLib;
    const double ceiling = 115200.0 / 11.0 / double(kReportSize);
    {
        Peer peer({"--pty", "--line-rate"});
        const int fd = OpenRawPty(peer.pty);
        pacedBare = BareLoop(fd, seconds * 2, true);
        close(fd);
    }
    {
        Peer peer({"--pty", "--line-rate"});
        const int32_t h = OpenSerial(peer.pty);
        pacedLib = Collector(h, seconds * 2, true);
        Pelta_GRL_CloseDevice(h);
    }

    std::printf("  %-58s %14s %-10s %s\n", "measure", "value", "unit", "goal");
    std::printf("loopback TCP\n");
    Row("bare receive-and-check loop", tcpBare.perS, "reports/s", "");
    Row("Pelta_ISO_GetTagUii", tcpLib.perS, "reports/s", "");
    Row("  as a share of the bare loop", 100 * tcpLib.perS / tcpBare.perS, "%", ">= 60 %");
    Row("byte-at-a-time channel (poll + 1-byte recv a byte)", tcpOld.perS, "reports/s", "");
    Row("  collector over byte-at-a-time", tcpLib.perS / tcpOld.perS, "x", ">= 1000 x");
    Row("system calls per collected report", tcpLib.syscallsPerReport, "calls", "< 0.01", 5);
    Row("system calls per report, byte-at-a-time", tcpOld.syscallsPerReport, "calls", "", 1);
    Row("heap allocations per collector call", tcpLib.allocationsPerCall, "allocs", "0", 0);
    Row("raw ping-pong p50", tcpRaw, "us", "");
    Row("Pelta_GRL_GetDeviceSta p50", tcpSta, "us", "");
    Row("  GetDeviceSta over raw", tcpSta / tcpRaw, "x", "<= 1.1 x", 2);
    Row("system calls per raw ping-pong", tcpRawCalls, "calls", "", 1);
    Row("system calls per GetDeviceSta", tcpStaCalls, "calls", "", 1);
    Row("heap allocations per GetDeviceSta", staAlloc, "allocs", "0", 0);
    std::printf("unpaced pty\n");
    Row("bare receive-and-check loop", ptyBare.perS, "reports/s", "");
    Row("Pelta_ISO_GetTagUii", ptyLib.perS, "reports/s", "");
    Row("  as a share of the bare loop", 100 * ptyLib.perS / ptyBare.perS, "%", ">= 50 %");
    Row("system calls per collected report", ptyLib.syscallsPerReport, "calls", "", 5);
    Row("raw ping-pong p50", ptyRaw, "us", "");
    Row("Pelta_GRL_GetDeviceSta p50", ptySta, "us", "");
    Row("  GetDeviceSta over raw", ptySta / ptyRaw, "x", "<= 1.1 x", 2);
    Row("system calls per raw ping-pong", ptyRawCalls, "calls", "", 1);
    Row("system calls per GetDeviceSta", ptyStaCalls, "calls", "", 1);
    Row("heap allocations per GetDeviceSta", ptyAlloc, "allocs", "0", 0);
    std::printf("pty paced at 115200 8N2\n");
    Row("line ceiling", ceiling, "reports/s", "");
    Row("bare receive-and-check loop", pacedBare.perS, "reports/s", "");
    Row("Pelta_ISO_GetTagUii", pacedLib.perS, "reports/s", "");
    Row("  as a share of the line ceiling", 100 * pacedLib.perS / ceiling, "%", ">= 99.9 %", 2);
    Row("  frames lost", double(pacedLib.lost), "frames", "0", 0);
    Row("bare loop CPU per report", pacedBare.cpuPerReport * 1e6, "us", "");
    Row("collector CPU per report", pacedLib.cpuPerReport * 1e6, "us", "");
    Row("  collector CPU over bare", pacedLib.cpuPerReport / pacedBare.cpuPerReport, "x", "<= 2 x", 2);
    return 0;
}
