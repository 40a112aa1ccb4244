// The TCP link over loopback peers: waits end at the caller's limit, a reply that comes after its
// call gave up is not the next call's answer, and an open to another reader reaches that reader.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "pelta.h"
#include "protocol/proto.h"
#include "support/posix_peers.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

const Bytes kStatusRequest{0xBD, 0x00, 0x02, 0x00, 0xBF};
Bytes StatusReply(uint16_t word) { return Reply(0x0002, 0, {uint8_t(word >> 8), uint8_t(word & 0xFF)}); }

// A real-time bound must hold on a loaded machine running other suites: a wait that ends at the
// limit is allowed this much scheduling delay, far below the 4 s read wait it replaces.
constexpr int64_t kSlackMs = 300;

class TcpMends : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_proto.Tcp().Close();
        g_proto.Attach(nullptr);
    }
    int32_t Open(const LoopbackListener& listener, int& peer)
    {
        int32_t h = -1;
        EXPECT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", listener.port(), 1000), RC_OK);
        peer = listener.Accept(1000);
        EXPECT_GE(peer, 0);
        return h;
    }
};

TEST_F(TcpMends, WaitsEndAtTheCallersLimitAgainstASilentReader)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    int peer = -1;
    const int32_t h = Open(listener, peer);

    struct Case {
        const char* what;
        int64_t limitMs;
        int32_t (*call)(int32_t link, uint16_t limitMs);
    };
    const Case cases[] = {
        {"collector, 50 ms", 50, [](int32_t link, uint16_t ms) { TagUiiRecord r; return Pelta_ISO_GetTagUii(link, &r, ms); }},
        {"collector, 200 ms", 200, [](int32_t link, uint16_t ms) { TagUiiRecord r; return Pelta_ISO_GetTagUii(link, &r, ms); }},
        {"collector, 1000 ms", 1000, [](int32_t link, uint16_t ms) { TagUiiRecord r; return Pelta_ISO_GetTagUii(link, &r, ms); }},
        {"command with its fixed 800 ms", 800, [](int32_t link, uint16_t) { uint16_t s; return Pelta_GRL_GetDeviceSta(link, &s); }},
        {"raw update step, 200 ms", 200, [](int32_t link, uint16_t ms) { return Pelta_GRL_Update(link, 0xC0, 0, nullptr, ms); }},
    };
    for (const Case& c : cases) {
        const int64_t t0 = NowMs();
        EXPECT_EQ(c.call(h, uint16_t(c.limitMs)), RC_TIMEOUT) << c.what;
        const int64_t took = NowMs() - t0;
        EXPECT_GE(took, c.limitMs) << c.what;
        EXPECT_LT(took, c.limitMs + kSlackMs) << c.what;
        std::printf("    %-32s ended after %lld ms\n", c.what, static_cast<long long>(took));
    }

    // A read with no caller limit still waits the channel's own 4 s.
    uint8_t b = 0;
    int32_t error = RC_OK;
    const int64_t t0 = NowMs();
    EXPECT_EQ(g_proto.Tcp().ReadByte(h, &b, &error), 0u);
    EXPECT_EQ(error, RC_TIMEOUT);
    EXPECT_GE(NowMs() - t0, 3990);
    close(peer);
}

TEST_F(TcpMends, AReplyThatCameLateIsNotTheNextCallsAnswer)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    int peer = -1;
    const int32_t h = Open(listener, peer);

    // The reader answers the first request only after the call's 800 ms, then the second at once.
    std::thread reader([&] {
        ReceiveUpTo(peer, kStatusRequest.size(), 3000);
        poll(nullptr, 0, 1000);
        SendAll(peer, StatusReply(0xAAAA));
        ReceiveUpTo(peer, kStatusRequest.size(), 5000);
        SendAll(peer, StatusReply(0x1234));
    });
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_TIMEOUT);
    // Let the late reply arrive before the next request goes out.
    const int64_t end = NowMs() + 3000;
    int queued = 0;
    while ((ioctl(h, FIONREAD, &queued) != 0 || queued < 7) && NowMs() < end) {
        poll(nullptr, 0, 5);
    }
    ASSERT_GE(queued, 7);
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_OK);
    EXPECT_EQ(status, 0x1234);
    reader.join();
    close(peer);
}

TEST_F(TcpMends, AnOpenToAnotherReaderReachesThatReader)
{
    LoopbackListener first;
    LoopbackListener second;
    ASSERT_TRUE(first.ok() && second.ok());
    int peerA = -1;
    Open(first, peerA);

    int32_t h = -1;
    ASSERT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", second.port(), 1000), RC_OK);
    const int peerB = second.Accept(1000);
    ASSERT_GE(peerB, 0);
    EXPECT_EQ(h, g_proto.Tcp().GetHandle());
    // The first reader's connection was closed.
    EXPECT_TRUE(ReceiveUpTo(peerA, 1, 1000).empty());
    {
        OneShotReader reader(peerB, kStatusRequest.size(), StatusReply(0x4321));
        uint16_t status = 0;
        EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_OK);
        EXPECT_EQ(status, 0x4321);
        EXPECT_EQ(reader.Join(), kStatusRequest);
    }

    // The same reader again: the connected socket is handed back, nothing is dialled.
    int32_t again = -1;
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&again, "127.0.0.1", second.port(), 1000), RC_OK);
    EXPECT_EQ(again, h);
    EXPECT_EQ(second.Accept(100), -1);

    // A reader that refuses: the old connection is gone and the channel holds no socket.
    RefusingPort refusing;
    ASSERT_TRUE(refusing.ok());
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&again, "127.0.0.1", refusing.port(), 1000), RC_SYSTEM_ERROR);
    EXPECT_EQ(g_proto.Tcp().GetHandle(), -1);
    EXPECT_TRUE(ReceiveUpTo(peerB, 1, 1000).empty());
    close(peerA);
    close(peerB);
}

}  // namespace
}  // namespace pelta::test
