// Calls from several threads against the reader emulator: each exported call holds the link for
// its whole exchange, so overlapping calls run one after the other and each gets its own answer.
// Built as its own program so that a ThreadSanitizer build can run it alone.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "pelta.h"
#include "protocol/proto.h"
#include "support/posix_peers.h"
#include "support/sim_process.h"

namespace pelta::test {
namespace {

// The link's lock starts as zero bytes, which must be a mutex's static initialiser.
TEST(LinkLockBytes, ZeroBytesAreAnUnlockedMutex)
{
    const pthread_mutex_t initialiser = PTHREAD_MUTEX_INITIALIZER;
    const unsigned char zero[sizeof initialiser] = {};
    EXPECT_EQ(std::memcmp(&initialiser, zero, sizeof initialiser), 0);
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef PELTA_SIM_PATH
        GTEST_SKIP() << "the emulator is not built";
#else
        sim = std::make_unique<SimProcess>(PELTA_SIM_PATH, std::vector<std::string>{"--tcp", "0"});
        ASSERT_TRUE(sim->ok()) << sim->line();
        ASSERT_EQ(Pelta_GRL_OpenNetConnection(&handle, "127.0.0.1", sim->port(), 2000), RC_OK);
#endif
    }
    void TearDown() override
    {
        if (handle != -1) {
            Pelta_GRL_CloseDevice(handle);
        }
        g_proto.Tcp().Close();
        g_proto.Attach(nullptr);
    }
    std::unique_ptr<SimProcess> sim;
    int32_t handle = -1;
};

TEST_F(Threads, OverlappingCallsEachGetTheirOwnAnswer)
{
    constexpr int kThreads = 4;
    constexpr int kCalls = 150;
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // A payload that names its thread and call, of a length of its own.
                const uint8_t length = uint8_t(2 + t);
                uint8_t payload[8] = {uint8_t(0xA0 + t), uint8_t(i)};
                for (int j = 2; j < length; ++j) {
                    payload[j] = uint8_t(t * 16 + j);
                }
                uint8_t reply[254] = {};
                uint8_t replyLength = sizeof reply;
                const int32_t rc = Pelta_TEST_Test2(handle, length, payload, &replyLength, reply);
                if (rc != RC_OK) {
                    ++failed;
                } else if (replyLength != length || std::memcmp(reply, payload, length) != 0) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "a call got another thread's answer";
}

// A close waits for the call that holds the link: the waiting collector ends with its own
// time-out, never with the answer of a link opened after it.
TEST_F(Threads, ACloseWaitsForTheCallThatHoldsTheLink)
{
    std::atomic<bool> started{false};
    int32_t collected = RC_OK;
    std::thread collector([&] {
        started = true;
        TagUiiRecord record;
        collected = Pelta_ISO_GetTagUii(handle, &record, 400);
    });
    while (!started) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int64_t t0 = NowMs();
    EXPECT_EQ(Pelta_GRL_CloseDevice(handle), RC_OK);
    const int64_t waited = NowMs() - t0;
    collector.join();
    EXPECT_EQ(collected, RC_TIMEOUT);
    EXPECT_GE(waited, 200) << "the close did not wait for the collector";
    handle = -1;
}

}  // namespace
}  // namespace pelta::test
