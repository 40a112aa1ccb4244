// Two protocol objects in one process, each linked to an emulator of its own: calls on the two
// links interleave, and neither link sees the other's bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/air/tags.h"
#include "pelta.h"
#include "protocol/command.h"
#include "protocol/proto.h"
#include "support/sim_process.h"

namespace pelta::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The second link context; the library's own default object is the first.
constinit CPeltaProto g_second;

struct Reader {
    CPeltaProto& proto;
    const char* status;
    const char* uii;  // hex, the one ISO tag this reader plays
    std::unique_ptr<SimProcess> sim;
    int32_t handle = -1;
    Link link() const { return Link{proto, handle}; }
};

int32_t Status(Link link, uint16_t* word)
{
    return Command(link, 0x0002, 800).length(3).run([&](const Reply& r) { *word = r.u16(0); });
}

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

TEST(TwoLinks, InterleavedCallsEachReachTheirOwnReader)
{
#ifndef PELTA_SIM_PATH
    GTEST_SKIP() << "the emulator is not built";
#else
    Reader readers[] = {{g_proto, "0x1111", "A1A2A3A4A5A6A7A8A9AAABAC", nullptr},
                        {g_second, "0x2222", "B1B2B3B4B5B6B7B8B9BABBBC", nullptr}};
    for (Reader& r : readers) {
        r.sim = std::make_unique<SimProcess>(
            PELTA_SIM_PATH, std::vector<std::string>{"--tcp", "0", "--status-word", r.status, "--iso-tags", "1",
                                                     "--iso-uii", r.uii, "--rate", "0"});
        ASSERT_TRUE(r.sim->ok()) << r.sim->line();
        ASSERT_EQ(r.proto.OpenTcp("127.0.0.1", r.sim->port(), 2000, &r.handle), RC_OK);
    }
    ASSERT_NE(readers[0].handle, readers[1].handle);
    // A handle of one link is not valid on the other.
    uint16_t word = 0;
    EXPECT_EQ(Status(Link{g_second, readers[0].handle}, &word), RC_INVALID_HANDLE);

    // Both readers stream tag reports; commands and collectors alternate between the links.
    for (Reader& r : readers) {
        ASSERT_EQ(tags::StartInventory(r.link(), 0x005C, 0x01, 0), RC_OK);
    }
    for (int round = 0; round < 50; ++round) {
        for (Reader& r : readers) {
            TagUiiRecord rec{};
            ASSERT_EQ(tags::CollectTagUii(r.link(), 0x005C, &rec, 2000), RC_OK) << r.status << " round " << round;
            ASSERT_EQ(Bytes(rec.uii, rec.uii + rec.uii_len), FromHex(r.uii)) << r.status << " round " << round;
        }
    }
    for (Reader& r : readers) {
        EXPECT_EQ(tags::StopInventory(r.link(), 0x005D, 2000), RC_OK);
    }
    for (int round = 0; round < 5; ++round) {
        for (Reader& r : readers) {
            ASSERT_EQ(Status(r.link(), &word), RC_OK);
            EXPECT_EQ(word, std::stoi(r.status, nullptr, 16)) << r.status;
        }
    }
    for (Reader& r : readers) {
        EXPECT_EQ(r.proto.Close(r.handle), RC_OK);
    }
    g_proto.Attach(nullptr);
#endif
}

}  // namespace
}  // namespace pelta::test
