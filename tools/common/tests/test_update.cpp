// The update driver against the emulator over loopback TCP: both block formats, NAKs, and a
// cancellation at a block and at the end, after which the reader must have been told to abort.
#include <gtest/gtest.h>

#include <numeric>

#include "client_parse.h"
#include "client_update.h"
#include "pelta.h"
#include "support/sim_process.h"

namespace {

using client::UpdateProgress;
using client::UpdateResult;

std::vector<uint8_t> Image(size_t n)
{
    std::vector<uint8_t> image(n);
    std::iota(image.begin(), image.end(), static_cast<uint8_t>(3));
    return image;
}

class UpdateDriver : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"--tcp", "0"};
        all.insert(all.end(), args.begin(), args.end());
        sim = std::make_unique<pelta::test::SimProcess>(PELTA_SIM_PATH, all);
        ASSERT_TRUE(sim->ok()) << sim->line();
        ASSERT_EQ(pelta_session_open(("tcp://127.0.0.1:" + std::to_string(sim->port())).c_str(), nullptr, &handle), RC_OK);
    }
    void TearDown() override
    {
        if (handle != nullptr) {
            pelta_session_close(handle);
        }
    }
    UpdateResult Run(const std::vector<uint8_t>& image, const std::string& format,
                     std::function<bool(const UpdateProgress&)> cancelAt = {})
    {
        client::UpdateOptions o;
        o.format = client::ParseUpdateFormat(format);
        o.stepMs = 3000;
        o.reportMs = 3000;
        UpdateProgress last;
        return client::RunUpdate(
            handle, image, o,
            [&](const UpdateProgress& p) {
                if (p.phase == UpdateProgress::Phase::Blocks) {
                    EXPECT_EQ(p.block, last.block + 1) << "one call a block, in order";
                }
                last = p;
                seen.push_back(p);
            },
            [&] { return cancelAt && cancelAt(last); });
    }
    // The reader is out of its update state: an ordinary exchange works again.
    void ExpectReaderAnswers()
    {
        uint16_t status = 0xFFFF;
        EXPECT_EQ(pelta_grl_get_device_sta(handle, &status), RC_OK);
    }

    std::unique_ptr<pelta::test::SimProcess> sim;
    pelta_session* handle = nullptr;
    std::vector<UpdateProgress> seen;
};

TEST_F(UpdateDriver, BothFormatsWithNaks)
{
    struct Case {
        std::vector<std::string> sim;
        std::string format;
        size_t bytes, blocks;
    };
    const Case cases[] = {
        {{"--nak", "1,3,4"}, "xmodem-1k", 5 * 1024 + 100, 6},  // the emulator's default format
        {{"--update-format", "raw:128", "--nak", "2"}, "raw", 1000, 8},
        {{"--update-format", "raw:64"}, "raw:64", 64 * 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Start(c.sim);
        seen.clear();
        const UpdateResult r = Run(Image(c.bytes), c.format);
        EXPECT_EQ(r.outcome, UpdateResult::Outcome::Updated) << r.step << " " << r.rc;
        EXPECT_EQ(r.blocks, c.blocks);
        EXPECT_EQ(r.sent, c.blocks);
        EXPECT_EQ(r.value, 0);
        EXPECT_GE(r.reports, 2u);
        EXPECT_FALSE(r.aborted);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().phase, UpdateProgress::Phase::Reports);
        pelta_session_close(handle);
        handle = nullptr;
        sim.reset();
    }
}

TEST_F(UpdateDriver, AFormatTheReaderDoesNotTakeFailsWithAHintAndAborts)
{
    Start({});  // XMODEM-1K: 128-byte raw blocks never make a packet
    const UpdateResult r = [&] {
        client::UpdateOptions o;
        o.format = client::ParseUpdateFormat("raw");
        o.stepMs = 300;
        return client::RunUpdate(handle, Image(300), o, {}, {});
    }();
    EXPECT_EQ(r.outcome, UpdateResult::Outcome::Failed);
    EXPECT_EQ(r.rc, RC_TIMEOUT);
    EXPECT_EQ(r.step, "sending block 1 of 3");
    EXPECT_NE(r.hint.find("another block format than raw:128"), std::string::npos) << r.hint;
    EXPECT_TRUE(r.aborted);
}

TEST_F(UpdateDriver, CancelledAtABlockTheReaderIsToldToAbort)
{
    Start({});
    const UpdateResult r = Run(Image(6 * 1024), "xmodem-1k", [](const UpdateProgress& p) { return p.block == 2; });
    EXPECT_EQ(r.outcome, UpdateResult::Outcome::Cancelled);
    EXPECT_EQ(r.sent, 2u);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.abortRc, RC_OK) << "the reader answered the abort";
    ExpectReaderAnswers();
}

TEST_F(UpdateDriver, CancelledAtTheEndTheReaderIsToldToAbort)
{
    Start({});
    const UpdateResult r = Run(Image(2 * 1024), "xmodem-1k",
                               [](const UpdateProgress& p) { return p.phase == UpdateProgress::Phase::Reports; });
    EXPECT_EQ(r.outcome, UpdateResult::Outcome::Cancelled);
    EXPECT_EQ(r.sent, 2u);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.abortRc, RC_OK);
    ExpectReaderAnswers();
}

TEST(UpdateFormat, SpellingsAndPackets)
{
    EXPECT_EQ(client::ParseUpdateFormat("xmodem-1k").Name(), "xmodem-1k");
    EXPECT_EQ(client::ParseUpdateFormat("raw").Name(), "raw:128");
    EXPECT_EQ(client::ParseUpdateFormat("raw:0x40").WireBytes(), 64u);
    for (const char* bad : {"", "xmodem", "XMODEM-1K", "raw:", "raw:0", "raw:4097", "raw:12x"}) {
        EXPECT_THROW(client::ParseUpdateFormat(bad), client::ParseError) << bad;
    }
    // CRC-16/XMODEM of "123456789" is 0x31C3.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(client::Crc16Xmodem(check, sizeof check), 0x31C3);
    const client::UpdateFormat xmodem;
    const auto image = Image(1500);
    const auto p = client::UpdateBlock(image, 1, xmodem);
    ASSERT_EQ(p.size(), 1029u);
    EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2]}), (std::vector<uint8_t>{0x02, 0x02, 0xFD}));
    EXPECT_EQ(p[3], image[1024]);
    EXPECT_EQ(p[3 + 476], 0x1A) << "padded after the image's last byte";
    EXPECT_EQ(client::XmodemProblem(p.data(), p.size(), 2), "");
    EXPECT_NE(client::XmodemProblem(p.data(), p.size(), 3), "");
    const auto raw = client::UpdateBlock(image, 11, client::ParseUpdateFormat("raw"));
    EXPECT_EQ(raw.size(), 128u);
    EXPECT_EQ(raw[1500 - 11 * 128], 0xFF);
}

}  // namespace
