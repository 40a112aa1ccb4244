// The device log over the scripted channel: sizing it, starting a read-out and collecting frames.
#include <gtest/gtest.h>

#include <cstring>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

// A row is typed by the struct its call fills. This command yields only a result code, so the
// struct is a placeholder that the lambda ignores.
struct NoOut {
    uint8_t unused;
};

TEST(TestLog, SetLogLenByItsRow)
{
    // The reply's length byte is not tested.
    CheckRow(Row<NoOut>{.name = "SetLogLen",
                        .code = 0x00DC,
                        .limitMs = 800,
                        .request = {0x01, 0x02},
                        .data = {},
                        .call = [](int32_t h, NoOut&) { return Pelta_TEST_SetLogLen(h, 0x0102); },
                        .longerAccepted = true});
}

class DeviceLog : public ProtoTest {
protected:
    // Marks bytes the call has not written, in the count as well as in the buffer.
    static constexpr uint8_t kGuard = 0xEE;

    int32_t Collect(uint16_t limit, int32_t handle)
    {
        // Both outputs are primed before every call, so a later check sees only what this call
        // wrote, not what an earlier one left.
        count = kGuard;
        std::memset(buffer, kGuard, sizeof buffer);
        return Pelta_TEST_GetReadLogResp(handle, &count, buffer, limit);
    }
    // Bytes of the buffer written, counted from its start up to the first guard byte left.
    bool BufferHolds(const Bytes& expected) const
    {
        // The start must match and the whole rest must still be guard, so one byte too few or too
        // many fails. The expected bytes must fit the 256-byte buffer; the longest used here is
        // 253.
        if (Bytes(buffer, buffer + expected.size()) != expected) {
            return false;
        }
        for (size_t i = expected.size(); i < sizeof buffer; ++i) {
            if (buffer[i] != kGuard) {
                return false;
            }
        }
        return true;
    }

    uint8_t count = 0;
    uint8_t buffer[256] = {};
};

TEST_F(DeviceLog, ReadLogWritesFiveBytesAndReadsNothing)
{
    // A complete log reply is already waiting, so a call that tried to read would find one. That
    // it is still pending afterwards proves the call only sends.
    const Bytes waiting = Reply(0x00DD, 0, {1, 0x42});
    chan.Feed(waiting);
    ASSERT_EQ(Pelta_TEST_ReadLog(h()), RC_OK);
    // The last byte is the XOR of those before it: 0xBD ^ 0x00 ^ 0xDD ^ 0x00 = 0x60.
    EXPECT_EQ(chan.written, (Bytes{0xBD, 0x00, 0xDD, 0x00, 0x60}));
    EXPECT_EQ(chan.reads, 0u);
    EXPECT_EQ(chan.Pending(), waiting.size());

    chan.written.clear();
    EXPECT_EQ(Pelta_TEST_ReadLog(-1), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_TEST_ReadLog(other()), RC_INVALID_HANDLE);
    EXPECT_TRUE(chan.written.empty());
    chan.ShortWrite(4, RC_WRITE_FAILED);
    EXPECT_EQ(Pelta_TEST_ReadLog(h()), RC_WRITE_FAILED);
}

TEST_F(DeviceLog, CollectorOutcomes)
{
    // 253 is the most log bytes one frame can carry: with the status byte and the count byte they
    // make 255, the top of the length byte.
    Bytes most(253);
    for (size_t i = 0; i < most.size(); ++i) {
        most[i] = static_cast<uint8_t>(i + 1);
    }
    struct Case {
        const char* what;
        Bytes input;
        uint16_t limit;
        int32_t rc;
        uint8_t count;  // after the call
        Bytes data;     // what the buffer holds from its start; the rest is untouched
    };
    // Rows that end in RC_BAD_REPLY are faulty in different ways: a count of 4 with three bytes
    // carried, no count at all, or a check byte of 0x00 where the XOR gives 0xC3.
    const Case cases[] = {
        {"three log bytes", Reply(0xDD, 0, {3, 0xA1, 0xA2, 0xA3}), 500, RC_OK, 3, {0xA1, 0xA2, 0xA3}},
        // The length byte is not compared with the count: bytes beyond it are passed over.
        {"more bytes than counted", Reply(0xDD, 0, {2, 0xA1, 0xA2, 0xA3}), 500, RC_OK, 2, {0xA1, 0xA2}},
        {"count 0", Reply(0xDD, 0, {0, 0xA1}), 500, RC_OK, 0, {}},
        {"the longest frame", Reply(0xDD, 0, Cat({{253}, most})), 500, RC_OK, 253, most},
        {"after another command's frame", Cat({Reply(0xDC, 0, {1, 0x99}), Reply(0xDD, 0, {1, 0xB1})}), 500, RC_OK,
         1, {0xB1}},
        // Every failure after the argument tests leaves the count at 0.
        {"count above the bytes carried", Reply(0xDD, 0, {4, 0xA1, 0xA2, 0xA3}), 500, RC_BAD_REPLY, 0, {}},
        {"no count byte", Reply(0xDD, 0), 500, RC_BAD_REPLY, 0, {}},
        {"status 0x02", Reply(0xDD, 0x02, {3, 0xA1, 0xA2, 0xA3}), 500, RC_DEVICE_STATUS_02, 0, {}},
        {"unknown status 0x04", Reply(0xDD, 0x04), 500, 4, 0, {}},
        {"broken check byte", Bytes{0xBD, 0x00, 0xDD, 0x03, 0x00, 0x01, 0xA1, 0x00}, 500, RC_BAD_REPLY, 0, {}},
        {"silence", {}, 500, RC_TIMEOUT, 0, {}},
        {"limit 0", Reply(0xDD, 0, {1, 0xA1}), 0, RC_INVALID_PARAM, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row left unread. The counter is zeroed after this, not before,
        // so that only discards made by the call under test are counted.
        chan.DiscardInput();
        chan.discards = 0;
        chan.Feed(c.input);
        EXPECT_EQ(Collect(c.limit, h()), c.rc);
        // A limit of 0 is refused like a bad argument yet still clears the count, unlike the
        // handle and pointer faults tested further down.
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(BufferHolds(c.data));
        if (c.rc == RC_BAD_REPLY) {
            EXPECT_EQ(chan.discards, 1u);  // the line is quiet for the next frame
        }
    }
    EXPECT_TRUE(chan.written.empty());
}

TEST_F(DeviceLog, ArgumentFaultsLeaveTheCountAsItWas)
{
    // A good reply stays on the line for the whole test, so the final check of zero reads shows
    // that no refused call touched it.
    chan.Feed(Reply(0xDD, 0, {1, 0xA1}));
    EXPECT_EQ(Collect(500, -1), RC_INVALID_HANDLE);
    EXPECT_EQ(Collect(500, other()), RC_INVALID_HANDLE);
    NoChannel();
    EXPECT_EQ(Collect(500, h()), RC_INVALID_HANDLE);
    proto.Attach(&chan);
    EXPECT_EQ(count, kGuard);
    EXPECT_TRUE(BufferHolds({}));
    // The pointers are tested before the channel.
    for (int32_t hd : {h(), other()}) {
        // The handle of other() gets the parameter code here, which fixes the order: -1 first,
        // then the pointers, then the channel.
        EXPECT_EQ(Pelta_TEST_GetReadLogResp(hd, nullptr, buffer, 500), RC_INVALID_PARAM);
        count = kGuard;
        EXPECT_EQ(Pelta_TEST_GetReadLogResp(hd, &count, nullptr, 500), RC_INVALID_PARAM);
        EXPECT_EQ(count, kGuard);
    }
    EXPECT_EQ(Pelta_TEST_GetReadLogResp(-1, nullptr, nullptr, 500), RC_INVALID_HANDLE);
    EXPECT_EQ(chan.reads, 0u);
}

TEST_F(DeviceLog, WaitsTheCallersLimitUpTo65535)
{
    // The limits are held as 32-bit values so that 65535 + 1 stays 65536 and does not wrap to 0.
    for (uint32_t limit : {1u, 800u, 65535u}) {
        SCOPED_TRACE(limit);
        for (uint32_t silent : {limit, limit + 1}) {
            chan.DiscardInput();
            chan.waitMs = 1;
            // The two waits add up to the wanted silence: for a limit of 800, 799 + 1 is still in
            // time and 800 + 1 is too late.
            chan.Delay(silent - 1).Gap(1).Feed(Reply(0xDD, 0, {1, 0x77}));
            EXPECT_EQ(Collect(static_cast<uint16_t>(limit), h()), silent == limit ? RC_OK : RC_TIMEOUT);
        }
    }
}

}  // namespace
}  // namespace pelta::test
