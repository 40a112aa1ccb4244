// 32 emulators and 32 sessions in one process, an inventory on each from a thread of its own:
// every session sees its own emulator's tags only, and every report the emulator sent. Small
// enough to run under ThreadSanitizer (.ci/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pelta/session.h"
#include "session_support.h"

namespace pelta::test {
namespace {

TEST(SessionThreads, ThirtyTwoReadersAtOnce)
{
    if (kSimPath == nullptr) {
        GTEST_SKIP() << "the emulator is not built";
    }
    constexpr int kReaders = 32;
    constexpr int kTags = 4;
    constexpr int kRounds = 25;
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int e = 0; e < kReaders; ++e) {
        // Paced as a serial line would carry the reports, as fast as that allows.
        sims.push_back(StartSim(e, kTags, {"--rate", "0", "--line-rate"}));
        ASSERT_TRUE(sims.back()->ok()) << sims.back()->line();
    }
    std::vector<int> reports(kReaders, 0);
    std::vector<int> foreign(kReaders, 0);
    std::vector<int32_t> ends(kReaders, RC_OK);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int e = 0; e < kReaders; ++e) {
        threads.emplace_back([&, e] {
            SessionPtr s = Open(TcpLink(sims[size_t(e)]->port()));
            ++ready;
            if (!s) {
                ends[size_t(e)] = RC_OPEN_FAILED;
                return;
            }
            // All inventories run together.
            while (ready.load() < kReaders) {
                std::this_thread::yield();
            }
            if (pelta_iso_inventory_continue(s.get(), 0, kRounds) != RC_OK) {
                ends[size_t(e)] = RC_WRITE_FAILED;
                return;
            }
            TagUiiRecord records[16];
            for (;;) {
                uint32_t count = 0;
                const int32_t rc = pelta_iso_get_tag_uiis(s.get(), records, 16, &count, 3000);
                if (rc != RC_OK) {
                    ends[size_t(e)] = rc;
                    return;
                }
                for (uint32_t i = 0; i < count; ++i) {
                    const TagUiiRecord& r = records[i];
                    // The emulator's number sits in UII bytes 4 and 5.
                    const int from = r.uii_len == 12 ? (r.uii[4] << 8 | r.uii[5]) : -1;
                    foreign[size_t(e)] += from != e;
                    ++reports[size_t(e)];
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int e = 0; e < kReaders; ++e) {
        SCOPED_TRACE("reader " + std::to_string(e));
        EXPECT_EQ(ends[size_t(e)], RC_DEVICE_STATUS_22);
        EXPECT_EQ(reports[size_t(e)], kTags * kRounds);
        EXPECT_EQ(foreign[size_t(e)], 0);
    }
}

}  // namespace
}  // namespace pelta::test
