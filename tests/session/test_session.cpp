// Sessions against the emulator over TCP (IPv4, IPv6, host names) and ptys: the calls, the bulk
// collector, the cancel of each kind of wait, a close under a waiting call, and the compatible
// interface in the same process.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pelta.h"
#include "pelta/session.h"
#include "session_support.h"

namespace pelta::test {
namespace {

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kSimPath == nullptr) {
            GTEST_SKIP() << "the emulator is not built";
        }
    }
};

std::string UiiOf(const TagUiiRecord& r)
{
    std::string hex;
    char b[3];
    for (int i = 0; i < r.uii_len; ++i) {
        std::snprintf(b, sizeof b, "%02X", r.uii[i]);
        hex += b;
    }
    return hex;
}

TEST_F(Session, CallsRunOverTcpAndEveryKindOfAddress)
{
    auto sim = StartSim(0, 2, {"--status-word", "0x1234"});
    ASSERT_TRUE(sim->ok()) << sim->line();
    const std::string port = std::to_string(sim->port());
    // The emulator listens on 127.0.0.1: localhost also has ::1, which refuses and is passed over.
    for (const std::string& link : {"tcp://127.0.0.1:" + port, "tcp://localhost:" + port}) {
        SCOPED_TRACE(link);
        SessionPtr s = Open(link);
        ASSERT_TRUE(s);
        uint16_t status = 0;
        EXPECT_EQ(pelta_grl_get_device_sta(s.get(), &status), RC_OK);
        EXPECT_EQ(status, 0x1234);
        EXPECT_EQ(pelta_grl_get_device_sta(s.get(), nullptr), RC_INVALID_PARAM);
    }
}

TEST_F(Session, Ipv6)
{
    auto sim = std::make_unique<SimProcess>(kSimPath, std::vector<std::string>{"--tcp", "0", "--bind", "::1",
                                                                                "--status-word", "0x0606"});
    if (!sim->ok() && sim->line().empty()) {
        GTEST_SKIP() << "no IPv6 loopback here (the emulator could not listen on ::1)";
    }
    ASSERT_TRUE(sim->ok()) << sim->line();
    EXPECT_EQ(sim->line().rfind("tcp [::1]:", 0), 0u) << sim->line();
    SessionPtr s = Open("tcp://[::1]:" + std::to_string(sim->port()));
    ASSERT_TRUE(s);
    uint16_t status = 0;
    EXPECT_EQ(pelta_grl_get_device_sta(s.get(), &status), RC_OK);
    EXPECT_EQ(status, 0x0606);
}

TEST_F(Session, OpenFailuresHoldNothing)
{
    uint16_t refusedPort = 0;
    {
        const LoopbackListener gone;
        ASSERT_TRUE(gone.ok());
        refusedPort = gone.port();
    }
    pelta_session* s = nullptr;
    EXPECT_EQ(pelta_session_open(("tcp://127.0.0.1:" + std::to_string(refusedPort)).c_str(), nullptr, &s),
              RC_SYSTEM_ERROR);
    EXPECT_EQ(pelta_session_open("tcp://no-such-host.invalid:4001", nullptr, &s), RC_SYSTEM_ERROR);
    EXPECT_EQ(pelta_session_open("serial:/dev/no-such-port", nullptr, &s), RC_OPEN_FAILED);
    EXPECT_EQ(pelta_session_open("serial:\\\\.\\COM3", nullptr, &s), RC_OPEN_FAILED);
    EXPECT_EQ(s, nullptr);

    // A listener whose backlog is full never completes the connection: the connect limit ends it.
    LoopbackListener full(0);
    ASSERT_TRUE(full.ok());
    std::vector<SessionPtr> fillers;
    pelta_session_options o{};
    o.size = sizeof o;
    o.connect_limit_ms = 150;
    const std::string link = "tcp://127.0.0.1:" + std::to_string(full.port());
    int32_t rc = RC_OK;
    const int64_t start = NowMs();
    for (int i = 0; i < 8 && rc == RC_OK; ++i) {
        pelta_session* f = nullptr;
        rc = pelta_session_open(link.c_str(), &o, &f);
        if (rc == RC_OK) {
            fillers.emplace_back(f);
        }
    }
    EXPECT_EQ(rc, RC_TIMEOUT);
    EXPECT_LT(NowMs() - start, 8 * 150 + 1000);
}

// The receive buffer of the options is the socket's before it connects: the window scale offered
// in the handshake, which the reader's side sees, follows from it (and could not change after).
TEST_F(Session, ReceiveBufferIsSetBeforeConnecting)
{
    LoopbackListener listener(8);
    ASSERT_TRUE(listener.ok());
    const std::string link = "tcp://127.0.0.1:" + std::to_string(listener.port());
    // What the session's socket holds and what the reader's end of it was offered.
    struct Seen {
        int rcvbuf = 0;
        int offeredScale = -1;
        unsigned mss = 0;  // never 0 on a connection whose TCP_INFO the kernel gave
    };
    auto openWith = [&](const pelta_session_options& o) {
        Seen seen;
        pelta_session* s = nullptr;
        EXPECT_EQ(pelta_session_open(link.c_str(), &o, &s), RC_OK);
        const int peer = listener.Accept(2000);
        EXPECT_GE(peer, 0);
        for (int fd = 0; fd < 1024 && s != nullptr; ++fd) {
            sockaddr_in to{};
            socklen_t len = sizeof to;
            if (fd != peer && getpeername(fd, reinterpret_cast<sockaddr*>(&to), &len) == 0 &&
                to.sin_family == AF_INET && ntohs(to.sin_port) == listener.port()) {
                socklen_t size = sizeof seen.rcvbuf;
                getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &seen.rcvbuf, &size);
            }
        }
        tcp_info info{};
        socklen_t size = sizeof info;
        if (peer >= 0 && getsockopt(peer, IPPROTO_TCP, TCP_INFO, &info, &size) == 0) {
            seen.offeredScale = info.tcpi_snd_wscale;
            seen.mss = info.tcpi_snd_mss;
        }
        if (peer >= 0) {
            close(peer);
        }
        pelta_session_close(s);
        return seen;
    };
    pelta_session_options o{};
    o.size = sizeof o;
    const Seen system = openWith(o);
    o.receive_buffer_bytes = 4096;
    const Seen small = openWith(o);
    EXPECT_LE(small.rcvbuf, 2 * 4096) << "Linux doubles the value it is given";
    EXPECT_GT(system.rcvbuf, small.rcvbuf);
    // A record of the earlier layout, without the field, opens with the system's buffer.
    o.size = offsetof(pelta_session_options, receive_buffer_bytes);
    EXPECT_EQ(openWith(o).rcvbuf, system.rcvbuf);
    if (system.mss == 0 || small.mss == 0) {
        GTEST_SKIP() << "TCP_INFO reads as zeros here (qemu-user passes it on unconverted): the window scale "
                        "offered to the reader is not checked";
    }
    EXPECT_LT(small.offeredScale, system.offeredScale);
}

TEST_F(Session, SerialDevicePathAndLineSettings)
{
    auto sim = std::make_unique<SimProcess>(kSimPath, std::vector<std::string>{"--pty", "--status-word", "0x0042"});
    ASSERT_TRUE(sim->ok()) << sim->line();
    const std::string link = "serial:" + sim->ptyPath();
    {
        SessionPtr s = Open(link);
        ASSERT_TRUE(s);
        uint16_t status = 0;
        EXPECT_EQ(pelta_grl_get_device_sta(s.get(), &status), RC_OK);
        EXPECT_EQ(status, 0x0042);
        // The port is held for exclusive use while the session lives.
        pelta_session* second = nullptr;
        EXPECT_EQ(pelta_session_open(link.c_str(), nullptr, &second), RC_OPEN_FAILED);
    }
    pelta_session_options o{};
    o.size = sizeof o;
    // A pty takes another rate (parity and data bits it does not model).
    o.baud = 57600;
    o.stop_bits = 2;
    pelta_session* s = nullptr;
    ASSERT_EQ(pelta_session_open(link.c_str(), &o, &s), RC_OK);
    pelta_session_close(s);
    o.baud = 12345;  // no such rate
    EXPECT_EQ(pelta_session_open(link.c_str(), &o, &s), RC_INVALID_PARAM);
}

// A finite inventory collected in bursts: every report once, in order, then the end of the
// inventory reported by the call after the last burst.
TEST_F(Session, BulkCollectorTakesWhatIsWaiting)
{
    constexpr int kTags = 6;
    constexpr int kRounds = 20;
    auto sim = StartSim(7, kTags, {"--rate", "0"});
    ASSERT_TRUE(sim->ok()) << sim->line();
    SessionPtr s = Open(TcpLink(sim->port()));
    ASSERT_TRUE(s);
    ASSERT_EQ(pelta_iso_inventory_continue(s.get(), 0, kRounds), RC_OK);
    // Let the whole inventory arrive, so that bursts are long.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TagUiiRecord records[32];
    std::vector<std::string> seen;
    int bursts = 0;
    int32_t rc = RC_OK;
    for (;;) {
        uint32_t count = 99;
        rc = pelta_iso_get_tag_uiis(s.get(), records, 32, &count, 2000);
        if (rc != RC_OK) {
            EXPECT_EQ(count, 0u);
            break;
        }
        ASSERT_GE(count, 1u);
        ASSERT_LE(count, 32u);
        ++bursts;
        for (uint32_t i = 0; i < count; ++i) {
            seen.push_back(UiiOf(records[i]));
        }
    }
    EXPECT_EQ(rc, RC_DEVICE_STATUS_22);
    ASSERT_EQ(seen.size(), size_t(kTags * kRounds));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], UiiHex(7, int(i % kTags)));
    }
    EXPECT_LT(bursts, kTags * kRounds / 4);

    uint32_t count = 5;
    EXPECT_EQ(pelta_iso_get_tag_uiis(s.get(), records, 0, &count, 10), RC_INVALID_PARAM);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pelta_iso_get_tag_uiis(s.get(), nullptr, 4, &count, 10), RC_INVALID_PARAM);
    EXPECT_EQ(pelta_gb_get_tag_uiis(s.get(), records, 4, nullptr, 10), RC_INVALID_PARAM);
    EXPECT_EQ(pelta_iso_get_tag_uiis(s.get(), records, 4, &count, 0), RC_INVALID_PARAM);
}

// The cancel ends the wait of the call in progress, and the session works for the next call.
// Each case starts a call that would wait far longer than the bound checked here.
struct CancelCase {
    const char* what;
    std::vector<std::string> simArgs;
    int32_t (*call)(pelta_session*);
};

const CancelCase kCancelCases[] = {
    {"collector", {}, [](pelta_session* s) {
         TagUiiRecord r;
         return pelta_iso_get_tag_uii(s, &r, 20000);
     }},
    {"transact", {"--fault", "delay:cmd=0x0002,value=600"}, [](pelta_session* s) {
         uint16_t status = 0;
         return pelta_grl_get_device_sta(s, &status);
     }},
    // The cancel comes within the 200 ms pause before the reply is read.
    {"settling pause", {}, [](pelta_session* s) {
         return pelta_grl_set_temperature(s, 1, 2);
     }},
    {"update raw step", {}, [](pelta_session* s) { return pelta_grl_update(s, 0xC0, 0, nullptr, 20000); }},
    {"GB collector", {}, [](pelta_session* s) {
         TagUiiRecord r[4];
         uint32_t n = 0;
         return pelta_gb_get_tag_uiis(s, r, 4, &n, 20000);
     }},
};

void CancelAndCheck(pelta_session* s, const CancelCase& c, int afterMs)
{
    std::atomic<int64_t> ended{0};
    int32_t rc = RC_OK;
    std::thread caller([&] {
        rc = c.call(s);
        ended = NowMs();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    const int64_t cancelled = NowMs();
    EXPECT_EQ(pelta_session_cancel(s), RC_OK);
    caller.join();
    EXPECT_EQ(rc, PELTA_CANCELLED);
    // A loose bound: the wait ended at the cancel, not at its own limit.
    const int64_t latency = ended - cancelled;
    EXPECT_LT(latency, 250);
    ::testing::Test::RecordProperty(std::string(c.what) + "_cancel_ms", std::to_string(latency));
}

TEST_F(Session, CancelEndsEveryKindOfWait)
{
    for (const CancelCase& c : kCancelCases) {
        SCOPED_TRACE(c.what);
        auto sim = StartSim(1, 1, c.simArgs);
        ASSERT_TRUE(sim->ok()) << sim->line();
        SessionPtr s = Open(TcpLink(sim->port()));
        ASSERT_TRUE(s);
        CancelAndCheck(s.get(), c, 150);
        uint8_t first = 0;
        uint8_t second = 0;
        EXPECT_EQ(pelta_grl_get_rf_power(s.get(), &first, &second), RC_OK);
    }
}

TEST_F(Session, CancelEndsASerialWaitAndIsForgottenOnceItHasActed)
{
    auto sim = std::make_unique<SimProcess>(kSimPath, std::vector<std::string>{"--pty"});
    ASSERT_TRUE(sim->ok()) << sim->line();
    SessionPtr s = Open("serial:" + sim->ptyPath());
    ASSERT_TRUE(s);
    CancelAndCheck(s.get(), kCancelCases[0], 150);
    // A cancel while no call runs has no effect on the next call.
    EXPECT_EQ(pelta_session_cancel(s.get()), RC_OK);
    uint16_t status = 0;
    EXPECT_EQ(pelta_grl_get_device_sta(s.get(), &status), RC_OK);
    EXPECT_EQ(pelta_session_cancel(nullptr), RC_INVALID_HANDLE);
}

TEST_F(Session, CloseWhileAnotherThreadWaits)
{
    auto sim = StartSim(2, 1);
    ASSERT_TRUE(sim->ok()) << sim->line();
    pelta_session* s = nullptr;
    ASSERT_EQ(pelta_session_open(TcpLink(sim->port()).c_str(), nullptr, &s), RC_OK);
    // One thread waits in a collector, others queue behind it for the session's lock.
    std::vector<int32_t> results(4, RC_OK);
    std::vector<std::thread> waiters;
    for (size_t i = 0; i < results.size(); ++i) {
        waiters.emplace_back([&, i] {
            TagUiiRecord r;
            results[i] = pelta_iso_get_tag_uii(s, &r, 20000);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int64_t start = NowMs();
    EXPECT_EQ(pelta_session_close(s), RC_OK);
    EXPECT_LT(NowMs() - start, 250);
    for (auto& t : waiters) {
        t.join();
    }
    // The one that waited is cancelled; those still queued find the session closing.
    int cancelled = 0;
    for (int32_t rc : results) {
        EXPECT_TRUE(rc == PELTA_CANCELLED || rc == RC_INVALID_HANDLE) << rc;
        cancelled += rc == PELTA_CANCELLED;
    }
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(pelta_session_close(nullptr), RC_INVALID_HANDLE);
}

// The compatible link and sessions in one process, used at once from their own threads: each
// gets its own reader's answers.
TEST_F(Session, CompatibleInterfaceAlongside)
{
    auto a = StartSim(3, 1, {"--status-word", "0x0A0A"});
    auto b = StartSim(4, 1, {"--status-word", "0x0B0B"});
    ASSERT_TRUE(a->ok() && b->ok());
    int32_t handle = -1;
    ASSERT_EQ(Pelta_GRL_OpenNetConnection(&handle, "127.0.0.1", a->port(), 2000), RC_OK);
    SessionPtr s = Open(TcpLink(b->port()));
    ASSERT_TRUE(s);
    std::atomic<int> wrong{0};
    std::thread compat([&] {
        for (int i = 0; i < 200; ++i) {
            uint16_t status = 0;
            wrong += Pelta_GRL_GetDeviceSta(handle, &status) != RC_OK || status != 0x0A0A;
        }
    });
    std::thread session([&] {
        for (int i = 0; i < 200; ++i) {
            uint16_t status = 0;
            wrong += pelta_grl_get_device_sta(s.get(), &status) != RC_OK || status != 0x0B0B;
        }
    });
    compat.join();
    session.join();
    EXPECT_EQ(wrong, 0);
    // Closing the session leaves the compatible link as it was, and the other way round.
    s.reset();
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_OK);
    SessionPtr again = Open(TcpLink(b->port()));
    ASSERT_TRUE(again);
    EXPECT_EQ(Pelta_GRL_CloseDevice(handle), RC_OK);
    EXPECT_EQ(pelta_grl_get_device_sta(again.get(), &status), RC_OK);
    EXPECT_EQ(status, 0x0B0B);
}

TEST(SessionResultText, CoversTheCancelAndAgreesWithTheHeader)
{
    EXPECT_NE(std::strstr(pelta_result_text(PELTA_CANCELLED), "cancel"), nullptr);
    for (int32_t rc : {RC_OK, RC_TIMEOUT, RC_BAD_REPLY, RC_INVALID_HANDLE, 4, -1000}) {
        EXPECT_STREQ(pelta_result_text(rc), Pelta_ResultText(rc));
    }
    EXPECT_STRNE(pelta_result_text(PELTA_CANCELLED), Pelta_ResultText(-1000));
}

}  // namespace
}  // namespace pelta::test
