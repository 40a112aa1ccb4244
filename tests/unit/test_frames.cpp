// The frame hunt, the exchanges and the handle check, over the scripted channel.
#include <gtest/gtest.h>

#include "pelta.h"
#include "protocol/command.h"
#include "protocol/frame.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

class Frames : public ProtoTest {
protected:
    int32_t Receive(uint16_t command, int32_t limit = 800)
    {
        count = 0;
        return proto.ReceiveFrame(h(), &count, limit, command);
    }
    Bytes Received() const { return Bytes(proto.RxFrame(), proto.RxFrame() + count); }

    uint32_t count = 0;
};

TEST_F(Frames, TransactWritesTheSealedRequest)
{
    chan.Feed(Reply(0x0001, 0, Bytes(72, 0x11)));
    frame::PutHeader(proto.TxFrame(), 0x0001, 0);
    EXPECT_EQ(proto.Transact(h(), 800), RC_OK);
    EXPECT_EQ(chan.written, (Bytes{0xBD, 0x00, 0x01, 0x00, 0xBC}));
}

// Each row: the bytes on the line, and which frame of command 0x0001 the hunt must find.
TEST_F(Frames, HuntFindsTheFrameOfItsCode)
{
    const Bytes wanted = Reply(0x0001, 0, {0x42});
    struct Case {
        const char* what;
        Bytes input;
        int32_t rc;
    };
    const Case cases[] = {
        {"noise before", Cat({{0x00, 0x13, 0xFF}, wanted}), RC_OK},
        {"another command's frame before", Cat({Reply(0x0002, 0, {1, 2}), wanted}), RC_OK},
        {"stray header directly before", Cat({{0xBD}, wanted}), RC_OK},
        {"header in the low-byte position is consumed", Cat({{0xBD, 0x00, 0xBD, 0x00, 0x01, 0x02}, wanted}), RC_OK},
        {"a frame of the same low byte under another high byte", Cat({Reply(0x0101, 0, {7}), wanted}), RC_OK},
        {"nothing but noise", Bytes{0x01, 0x02, 0x03}, RC_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.DiscardInput();
        chan.Feed(c.input);
        EXPECT_EQ(Receive(0x0001), c.rc);
        if (c.rc == RC_OK) {
            EXPECT_EQ(Received(), wanted);
            EXPECT_EQ(chan.Pending(), 0u);
        }
    }
}

TEST_F(Frames, HeaderInTheLowBytePositionLosesThatFrame)
{
    // BD 00 BD 00 01 ...: the second BD is consumed as a command low byte, so the frame starting at
    // it is missed and only a later copy is found.
    const Bytes frame1 = Reply(0x0001, 0, {0x01});
    const Bytes later = Reply(0x0001, 0, {0x02});
    chan.Feed(Cat({{0xBD, 0x00}, frame1, later}));
    ASSERT_EQ(Receive(0x0001), RC_OK);
    EXPECT_EQ(Received(), later);
}

TEST_F(Frames, BadCheckByteDiscardsInputAndStops)
{
    Bytes broken = Reply(0x0001, 0, {0x01, 0x02});
    broken.back() ^= 0x55;
    chan.Feed(Cat({broken, Reply(0x0001, 0, {0x01, 0x02})}));
    EXPECT_EQ(Receive(0x0001), RC_BAD_REPLY);
    EXPECT_EQ(chan.discards, 1u);
    EXPECT_EQ(chan.Pending(), 0u);  // the good copy behind it was dropped, not waited for
}

TEST_F(Frames, GapInsideAFrameAbandonsIt)
{
    const Bytes f = Reply(0x0001, 0, {0x01, 0x02, 0x03});
    const Bytes head(f.begin(), f.begin() + 5);
    const Bytes rest(f.begin() + 5, f.end());
    const Bytes good = Reply(0x0001, 0, {0x09});
    chan.Feed(head).Gap().Feed(rest).Feed(good);
    ASSERT_EQ(Receive(0x0001), RC_OK);
    EXPECT_EQ(Received(), good);
}

TEST_F(Frames, HeaderTakenFromTheHighPositionSurvivesAGap)
{
    // BD BD, a gap, then 00 01 ...: the second BD stays the header across the gap.
    const Bytes f = Reply(0x0001, 0, {0x05});
    chan.Feed({0xBD, 0xBD}).Gap().Feed(Bytes(f.begin() + 1, f.end()));
    ASSERT_EQ(Receive(0x0001), RC_OK);
    EXPECT_EQ(Received(), f);
}

TEST_F(Frames, EmptyFrameOfLengthZeroIsComplete)
{
    chan.Feed(Frame(0x0001, {}));
    ASSERT_EQ(Receive(0x0001), RC_OK);
    EXPECT_EQ(count, 5u);
}

TEST_F(Frames, TimeLimitIsConsultedOnlyAfterAMissOrAnEmptyRead)
{
    // 800 ms at 50 ms a read: the 17th empty read passes the limit.
    EXPECT_EQ(Receive(0x0001, 800), RC_TIMEOUT);
    EXPECT_EQ(chan.reads, 17u);
    EXPECT_EQ(FakeClock::now, 1000u + 17 * 50);

    // A frame that is arriving when the limit passes is still finished.
    chan.reads = 0;
    FakeClock::now = 1000;
    chan.Gap(16).Feed(Reply(0x0001, 0, {1}));
    EXPECT_EQ(Receive(0x0001, 800), RC_OK);
}

TEST_F(Frames, TickCounterWrapIsHarmless)
{
    FakeClock::now = 0xFFFFFFF0u;
    chan.Gap(3).Feed(Reply(0x0001, 0, {1}));
    EXPECT_EQ(Receive(0x0001, 800), RC_OK);
}

TEST_F(Frames, ChannelErrorsEndTheWaitUnlessTheLimitPassed)
{
    chan.Fail(RC_CONNECTION_RESET);
    EXPECT_EQ(Receive(0x0001), RC_CONNECTION_RESET);
    EXPECT_EQ(chan.reads, 1u);

    chan.reads = 0;
    chan.Gap(2).Delay(900).Fail(RC_READ_FAILED);
    EXPECT_EQ(Receive(0x0001, 800), RC_TIMEOUT);
}

TEST_F(Frames, ArgumentsAndMissingChannel)
{
    EXPECT_EQ(Receive(0x0001, 0), RC_INVALID_PARAM);
    EXPECT_EQ(Receive(0x0001, -5), RC_INVALID_PARAM);
    EXPECT_EQ(chan.reads, 0u);

    NoChannel();
    EXPECT_EQ(Receive(0x0001), RC_READ_FAILED);
    frame::PutHeader(proto.TxFrame(), 0x0001, 0);
    EXPECT_EQ(proto.Transact(h(), 800), RC_WRITE_FAILED);
    EXPECT_EQ(proto.SendOnly(h()), RC_WRITE_FAILED);
}

TEST_F(Frames, ShortWriteReturnsTheChannelErrorAndReadsNothing)
{
    chan.ShortWrite(2, RC_WRITE_FAILED).Feed(Reply(0x0001, 0, {}));
    frame::PutHeader(proto.TxFrame(), 0x0001, 0);
    EXPECT_EQ(proto.Transact(h(), 800), RC_WRITE_FAILED);
    EXPECT_EQ(chan.reads, 0u);
}

// What the line had seen when the pause began.
struct AtPause {
    static inline const ScriptChannel* line = nullptr;
    static inline size_t written = 0;
    static inline uint32_t reads = 0;
    static void Pause(uint32_t ms)
    {
        written = line->written.size();
        reads = line->reads;
        FakeClock::Pause(ms);
    }
};

TEST_F(Frames, SettledCommandPausesBeforeItsTimeLimitStarts)
{
    // The pause falls between the whole request and the first read.
    AtPause::line = &chan;
    g_clock = Clock{&FakeClock::Now, &AtPause::Pause};
    chan.Feed(Reply(0x0013, 0, {}));
    frame::PutHeader(proto.TxFrame(), 0x0013, 0);
    EXPECT_EQ(proto.Transact(h(), 800, 200), RC_OK);
    EXPECT_EQ(FakeClock::pauses, (std::vector<uint32_t>{200}));
    EXPECT_EQ(AtPause::written, 5u);
    EXPECT_EQ(AtPause::reads, 0u);

    // The time limit counts from the end of the pause.
    FakeClock::pauses.clear();
    const uint32_t t0 = FakeClock::now;
    EXPECT_EQ(proto.Transact(h(), 800, 200), RC_TIMEOUT);
    EXPECT_GT(FakeClock::now - t0, 200u + 800u);
    EXPECT_LE(FakeClock::now - t0, 200u + 800u + 50u);

    FakeClock::pauses.clear();
    chan.Feed(Reply(0x0012, 0, {}));
    frame::PutHeader(proto.TxFrame(), 0x0012, 0);
    EXPECT_EQ(proto.Transact(h(), 800), RC_OK);
    EXPECT_TRUE(FakeClock::pauses.empty());
}

TEST_F(Frames, CheckHandleOrder)
{
    EXPECT_EQ(proto.CheckHandle(h()), RC_OK);
    EXPECT_EQ(proto.CheckHandle(-1), RC_INVALID_HANDLE);
    EXPECT_EQ(proto.CheckHandle(other()), RC_INVALID_HANDLE);
    chan.SetHandle(-1);
    EXPECT_EQ(proto.CheckHandle(-1), RC_INVALID_HANDLE);  // a closed channel never matches
    NoChannel();
    EXPECT_EQ(proto.CheckHandle(7), RC_INVALID_HANDLE);
}

// The standard sequence: early tests come before the channel tests, late ones after them, and a
// payload too long for the length byte is refused before anything is sent.
TEST_F(Frames, CommandSequenceOrder)
{
    auto run = [&](int32_t handle, bool early, bool late) {
        return Command(Link{proto, handle}, 0x0002, 800).early(early).late(late).length(1).run();
    };
    EXPECT_EQ(run(-1, false, false), RC_INVALID_HANDLE);
    EXPECT_EQ(run(other(), false, true), RC_INVALID_PARAM);
    EXPECT_EQ(run(other(), true, false), RC_INVALID_HANDLE);
    EXPECT_EQ(run(h(), true, false), RC_INVALID_PARAM);
    EXPECT_TRUE(chan.written.empty());

    const Bytes big(256, 0xAA);
    EXPECT_EQ(Command(Link{proto, h()}, 0x0002, 800).payload([&](Payload& p) { p.bytes(big.data(), big.size()); }).run(),
              RC_INVALID_PARAM);
    EXPECT_EQ(Command(Link{proto, h()}, 0x0002, 800).payload([&](Payload& p) { p.zeros(255).u8(1); }).run(), RC_INVALID_PARAM);
    EXPECT_TRUE(chan.written.empty());
    EXPECT_EQ(proto.TxFrame()[frame::kOffPayload + 255], 0);  // nothing written past the length byte's reach
}

TEST_F(Frames, CommandStatusComesBeforeLength)
{
    chan.Feed(Reply(0x0002, 0x15, {1, 2, 3, 4}));
    EXPECT_EQ(Command(Link{proto, h()}, 0x0002, 800).length(3).run(), RC_DEVICE_STATUS_15);
    chan.Feed(Reply(0x0002, 0x00, {1, 2, 3, 4}));
    EXPECT_EQ(Command(Link{proto, h()}, 0x0002, 800).length(3).run(), RC_BAD_REPLY);
    chan.Feed(Reply(0x0002, 0x00, {0x07, 2}));
    EXPECT_EQ(Command(Link{proto, h()}, 0x0002, 800).length(3).echo(0, 0x06).run(), RC_BAD_REPLY);
}

}  // namespace
}  // namespace pelta::test
