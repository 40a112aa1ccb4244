// The RF test modes over the scripted channel: requests, reply lengths, outputs, time limits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

// Runs the RF test calls against a scripted reader: a test feeds reply frames, makes a call, then
// compares the result code, the written frame and the output bytes. One table of calls, each with
// its request and reply rules, drives the checks common to them, and separate tests cover what is
// special to a single call. Outputs are guard-filled before a call, so a write on a failing path
// shows up. The channel script is shared by the calls of a test, so a reply left unread must be
// discarded or it answers the next call.
constexpr uint8_t kGuard = 0xEE;

// Every output a function of this group can write, guard-filled before each call.
struct Outputs {
    uint8_t b[6];
    uint16_t w;
    uint8_t length;
    uint8_t reply[256];

    // Prepares the outputs for one call. The capacity stands in `length`, which Test2 reads as the
    // size of the reply buffer and overwrites with the data length.
    void Reset(uint8_t capacity = 255)
    {
        // The fill covers the whole object, `length` included, so the capacity has to be stored
        // after it; the other way round every call would see a capacity of 0xEE, which is 238.
        std::memset(this, kGuard, sizeof *this);
        length = capacity;
    }
    // The capacity must be the one given to Reset, since `length` is compared with it and not with
    // the guard.
    bool Untouched(uint8_t capacity = 255) const
    {
        for (uint8_t x : b) {
            if (x != kGuard) {
                return false;
            }
        }
        for (uint8_t x : reply) {
            if (x != kGuard) {
                return false;
            }
        }
        // Both bytes of `w` hold 0xEE, so it reads 0xEEEE in either byte order.
        return w == 0xEEEE && length == capacity;
    }
};

const uint8_t kPayload[] = {0x10, 0x20, 0x30};

// One row per call under test. The handle is a parameter of `call` and not captured, so the same
// row also serves the tests with wrong handles.
struct Fn {
    const char* name;
    uint16_t code;
    // Multi-byte values travel high byte first: a duration of 300 is 0x012C and is sent as 0x01,
    // 0x2C.
    Bytes payload;         // the request payload the call below sends
    // The length byte counts the status as well as the data, so TestSJC with its four output bytes
    // needs 5, and a call without outputs needs 1.
    int required;          // the reply's required length byte, or -1 when any is taken
    // The longest silence the call may accept. Rows that pass their own limit use different
    // values, such as 1234 and 2345, so a limit that is ignored or fixed cannot pass.
    uint32_t limitMs;
    std::function<int32_t(int32_t, Outputs&)> call;
};

std::vector<Fn> Functions()
{
    // ContinueSendData has 800 here although its limit follows the duration: 300 plus the margin
    // of 100 is 400, below the floor of 800.
    return {
        {"SwitchSelect", 0x00DE, {0x5A}, -1, 800, [](int32_t hd, Outputs&) { return Pelta_TEST_SwitchSelect(hd, 0x5A); }},
        {"ContinueSendData", 0x00DF, {0x01, 0x2C, 0x56, 0x78}, -1, 800,
         [](int32_t hd, Outputs&) { return Pelta_TEST_ContinueSendData(hd, 300, 0x56, 0x78); }},
        {"Test1", 0x00E1, {0x10, 0x20, 0x30}, -1, 800, [](int32_t hd, Outputs&) { return Pelta_TEST_Test1(hd, 3, kPayload); }},
        {"Test1 empty", 0x00E1, {}, -1, 800, [](int32_t hd, Outputs&) { return Pelta_TEST_Test1(hd, 0, kPayload); }},
        {"Test2", 0x00E2, {0x10, 0x20}, -1, 800,
         [](int32_t hd, Outputs& o) { return Pelta_TEST_Test2(hd, 2, kPayload, &o.length, o.reply); }},
        {"TestTxPower", 0x00E3, {0x33}, 2, 1234,
         [](int32_t hd, Outputs& o) { return Pelta_TEST_TestTxPower(hd, 0x33, 1234, &o.b[0]); }},
        {"TestSJC", 0x00E4, {}, 5, 2345,
         [](int32_t hd, Outputs& o) { return Pelta_TEST_TestSJC(hd, 2345, &o.b[0], &o.b[1], &o.b[2], &o.b[3]); }},
        {"TestFreqCfg", 0x00E5, {0x01, 0x02, 0x03, 0x04}, 1, 3456,
         [](int32_t hd, Outputs&) { return Pelta_TEST_TestFreqCfg(hd, 0x01020304, 3456); }},
        {"TestBlPower", 0x00E6, {0x44}, 3, 4567,
         [](int32_t hd, Outputs& o) { return Pelta_TEST_TestBlPower(hd, 0x44, 4567, &o.w); }},
        {"SwitchRfPower", 0x00E8, {0x02}, 1, 800, [](int32_t hd, Outputs&) { return Pelta_TEST_SwitchRfPower(hd, 2); }},
        {"PowerScaleGet", 0x00FA, {}, 7, 800,
         [](int32_t hd, Outputs& o) {
             return Pelta_TEST_PowerScaleGet(hd, &o.b[0], &o.b[1], &o.b[2], &o.b[3], &o.b[4], &o.b[5]);
         }},
        {"PowerScaleSet", 0x00F9, {1, 2, 3, 4, 5, 6}, 1, 800,
         [](int32_t hd, Outputs&) { return Pelta_TEST_PowerScaleSet(hd, 1, 2, 3, 4, 5, 6); }},
    };
}

class RfTest : public ProtoTest {
protected:
    // A status-0x15 reply of `code` after `silentMs` of silence on the line; returns the call's result.
    int32_t AfterSilence(uint32_t silentMs, uint16_t code, const std::function<int32_t()>& call)
    {
        // A call that timed out leaves its late reply in the script; without this the next call
        // would take that one.
        chan.DiscardInput();
        chan.waitMs = 1;
        // The two parts add up to the silence asked for, 800 being 799 and 1. `silentMs` must be
        // at least 1, because 0 would wrap around. A device status is used as the reply since it
        // is accepted whatever length the call requires, and its result cannot be confused with a
        // time-out or a success.
        chan.Delay(silentMs - 1).Gap(1).Feed(Reply(code, 0x15));
        return call();
    }
    // The reply is still taken after exactly `limitMs` of silence, and not one millisecond later.
    void ExpectLimit(uint32_t limitMs, uint16_t code, const std::function<int32_t()>& call)
    {
        EXPECT_EQ(AfterSilence(limitMs, code, call), RC_DEVICE_STATUS_15);
        // This call ends before its reply arrives, so the reply stays in the script and whoever
        // feeds the channel next has to discard it first.
        EXPECT_EQ(AfterSilence(limitMs + 1, code, call), RC_TIMEOUT);
    }

    Outputs out;
};

TEST_F(RfTest, RequestsAndTimeLimits)
{
    for (const auto& f : Functions()) {
        SCOPED_TRACE(f.name);
        chan.DiscardInput();  // the reply left behind by the previous row's time-out
        chan.writes.clear();
        out.Reset();
        // The status takes one of the required length, so 5 becomes four zero data bytes; a row
        // with -1 gets a reply without data.
        chan.Feed(Reply(f.code, 0, Bytes(f.required > 0 ? size_t(f.required - 1) : 0, 0)));
        EXPECT_EQ(f.call(h(), out), RC_OK);
        // Counted before ExpectLimit, whose two calls write two more requests. The assertion also
        // protects the index below.
        ASSERT_EQ(chan.writes.size(), 1u);
        EXPECT_EQ(chan.writes[0], Frame(f.code, f.payload));
        ExpectLimit(f.limitMs, f.code, [&] { return f.call(h(), out); });
    }
}

// Status first, then the required length byte; outputs only when both pass.
TEST_F(RfTest, ReplyLengthsAndStatuses)
{
    for (const auto& f : Functions()) {
        SCOPED_TRACE(f.name);
        // Feeds one failing reply, checks that no output changed and hands back the result. It
        // suits failures only, as a success may write outputs.
        const auto status = [&](uint8_t s, size_t data) {
            out.Reset();
            // The data byte 0x42 differs from the guard, so a single copied byte is noticed.
            chan.Feed(Reply(f.code, s, Bytes(data, 0x42)));
            const int32_t rc = f.call(h(), out);
            EXPECT_TRUE(out.Untouched()) << "status " << int(s) << ", " << data << " data bytes";
            return rc;
        };
        // Six data bytes are the wrong length for most rows that require one, and still the status
        // decides the result.
        EXPECT_EQ(status(0x03, 6), RC_DEVICE_STATUS_03);
        EXPECT_EQ(status(0xFF, 0), RC_DEVICE_STATUS_FF);
        // 0x40 has no result code of its own, so the raw status value is returned.
        EXPECT_EQ(status(0x40, 2), 0x40);
        if (f.required > 0) {
            const auto data = static_cast<size_t>(f.required - 1);
            // One data byte too many: TestBlPower requires 3 and gets a length byte of 4.
            EXPECT_EQ(status(0, data + 1), RC_BAD_REPLY);
            // With a required length of 1 there is no data to take away, and `data - 1` would wrap
            // to a huge size.
            if (data > 0) {
                EXPECT_EQ(status(0, data - 1), RC_BAD_REPLY);
            }
        } else if (f.code != 0x00E2) {
            // No length byte is required: any reply with status 0 is success.
            for (size_t data : {0u, 1u, 200u}) {
                // Test2 is left out of this branch because it stores the data and changes
                // `length`: after the reply without data its capacity would be 0 and the next
                // reply would be refused. Its lengths have their own test.
                chan.Feed(Reply(f.code, 0, Bytes(data, 0x42)));
                EXPECT_EQ(f.call(h(), out), RC_OK) << data << " data bytes";
            }
        }
    }
}

TEST_F(RfTest, OutputsDecodeInParameterOrder)
{
    chan.Feed(Reply(0x00E3, 0, {0x9C}));
    out.Reset();
    ASSERT_EQ(Pelta_TEST_TestTxPower(h(), 0, 800, &out.b[0]), RC_OK);
    EXPECT_EQ(out.b[0], 0x9C);
    // Only one byte may be written; the neighbour still holds the guard.
    EXPECT_EQ(out.b[1], kGuard);

    chan.Feed(Reply(0x00E4, 0, {0xA1, 0xA2, 0xA3, 0xA4}));
    out.Reset();
    // The pointers are passed in reverse, so the first reply byte 0xA1 must land in b[3]. A call
    // that wrote its outputs as one block from the first pointer would fail here.
    ASSERT_EQ(Pelta_TEST_TestSJC(h(), 800, &out.b[3], &out.b[2], &out.b[1], &out.b[0]), RC_OK);
    EXPECT_EQ(Bytes(out.b, out.b + 6), (Bytes{0xA4, 0xA3, 0xA2, 0xA1, kGuard, kGuard}));

    chan.Feed(Reply(0x00E6, 0, {0x12, 0x34}));
    out.Reset();
    ASSERT_EQ(Pelta_TEST_TestBlPower(h(), 0, 800, &out.w), RC_OK);
    // Two reply bytes form one value, high byte first: 0x12, 0x34 gives 0x1234.
    EXPECT_EQ(out.w, 0x1234);

    chan.Feed(Reply(0x00FA, 0, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}));
    out.Reset();
    // Reversed again, so that all six bytes are shown to follow their own pointer.
    ASSERT_EQ(Pelta_TEST_PowerScaleGet(h(), &out.b[5], &out.b[4], &out.b[3], &out.b[2], &out.b[1], &out.b[0]), RC_OK);
    EXPECT_EQ(Bytes(out.b, out.b + 6), (Bytes{0xB5, 0xB4, 0xB3, 0xB2, 0xB1, 0xB0}));
}

TEST_F(RfTest, ArgumentCheckOrder)
{
    uint8_t b = 0;
    uint8_t len = 10;
    uint8_t buf[16];
    struct Case {
        const char* what;
        std::function<int32_t(int32_t)> call;
        int32_t wrongHandle;  // the result with a handle that is not the current channel's
    };
    const Case cases[] = {
        // Test1 and Test2 test their pointers before the channel, whatever the length.
        {"Test1 null payload", [&](int32_t hd) { return Pelta_TEST_Test1(hd, 0, nullptr); }, RC_INVALID_PARAM},
        {"Test1 null payload, length 3", [&](int32_t hd) { return Pelta_TEST_Test1(hd, 3, nullptr); }, RC_INVALID_PARAM},
        {"Test2 null payload", [&](int32_t hd) { return Pelta_TEST_Test2(hd, 0, nullptr, &len, buf); }, RC_INVALID_PARAM},
        {"Test2 null length", [&](int32_t hd) { return Pelta_TEST_Test2(hd, 0, kPayload, nullptr, buf); }, RC_INVALID_PARAM},
        {"Test2 null reply", [&](int32_t hd) { return Pelta_TEST_Test2(hd, 0, kPayload, &len, nullptr); }, RC_INVALID_PARAM},
        // The measurement tests check the whole handle first.
        {"TestTxPower", [&](int32_t hd) { return Pelta_TEST_TestTxPower(hd, 0, 800, nullptr); }, RC_INVALID_HANDLE},
        {"TestSJC first", [&](int32_t hd) { return Pelta_TEST_TestSJC(hd, 800, nullptr, &b, &b, &b); }, RC_INVALID_HANDLE},
        {"TestSJC last", [&](int32_t hd) { return Pelta_TEST_TestSJC(hd, 800, &b, &b, &b, nullptr); }, RC_INVALID_HANDLE},
        {"TestBlPower", [&](int32_t hd) { return Pelta_TEST_TestBlPower(hd, 0, 800, nullptr); }, RC_INVALID_HANDLE},
        {"PowerScaleGet first",
         [&](int32_t hd) { return Pelta_TEST_PowerScaleGet(hd, nullptr, &b, &b, &b, &b, &b); }, RC_INVALID_HANDLE},
        {"PowerScaleGet last",
         [&](int32_t hd) { return Pelta_TEST_PowerScaleGet(hd, &b, &b, &b, &b, &b, nullptr); }, RC_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With the current handle each row fails for its null pointer alone, so the next two
        // results show which test comes first.
        EXPECT_EQ(c.call(h()), RC_INVALID_PARAM);
        EXPECT_EQ(c.call(other()), c.wrongHandle);
        // A handle of -1 is refused before the pointers even by Test1 and Test2. Their order is
        // therefore -1, then pointers, then the channel.
        EXPECT_EQ(c.call(-1), RC_INVALID_HANDLE);
        NoChannel();
        // With no channel attached, the handle that was current gives the same result as a wrong
        // one.
        EXPECT_EQ(c.call(h()), c.wrongHandle);
        // The next row starts with a current handle again, so the channel has to be put back.
        proto.Attach(&chan);
    }
    for (const auto& f : Functions()) {
        SCOPED_TRACE(f.name);
        out.Reset();
        EXPECT_EQ(f.call(-1, out), RC_INVALID_HANDLE);
        EXPECT_EQ(f.call(other(), out), RC_INVALID_HANDLE);
        EXPECT_TRUE(out.Untouched());
    }
    // Covers both loops above: no refused call may have sent a byte.
    EXPECT_TRUE(chan.written.empty());
    // Test2 was given `len` with other arguments null and must not have stored a length in it.
    EXPECT_EQ(len, 10);
}

TEST_F(RfTest, ContinueSendDataWaitsTheDurationAndAMargin)
{
    struct Case {
        uint16_t duration;
        uint32_t limitMs;
    };
    // The limit is the duration plus 100, but at least 800: 700 gives 800 and 701 gives 801. The
    // last row needs a sum wider than 16 bits, as 65535 + 100 is 65635 and would wrap to 99.
    const Case cases[] = {{0, 800}, {699, 800}, {700, 800}, {701, 801}, {5000, 5100}, {65535, 65635}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        chan.writes.clear();
        ExpectLimit(c.limitMs, 0x00DF, [&] { return Pelta_TEST_ContinueSendData(h(), c.duration, 0xAA, 0xBB); });
        // ExpectLimit makes two calls, so the first write is looked at. A duration of 5000 is
        // 0x1388 and travels as 0x13, 0x88.
        EXPECT_EQ(chan.writes.at(0), Frame(0x00DF, {static_cast<uint8_t>(c.duration >> 8),
                                                    static_cast<uint8_t>(c.duration & 0xFF), 0xAA, 0xBB}));
    }
}

TEST_F(RfTest, CallerLimitsBelowOneMillisecond)
{
    // The limit goes to the exchange as it stands: the request is written, then the wait refuses it.
    for (int32_t limit : {0, -1}) {
        chan.writes.clear();
        out.Reset();
        EXPECT_EQ(Pelta_TEST_TestTxPower(h(), 0, limit, &out.b[0]), RC_INVALID_PARAM);
        EXPECT_EQ(Pelta_TEST_TestFreqCfg(h(), 0, limit), RC_INVALID_PARAM);
        // One request from each of the two calls. The count would be 0 if the limit were tested
        // together with the arguments.
        EXPECT_EQ(chan.writes.size(), 2u);
        EXPECT_TRUE(out.Untouched());
    }
}

TEST_F(RfTest, Test2CapacityProtocol)
{
    Bytes five{1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        uint8_t capacity;
        Bytes data;
        int32_t rc;
        // `length` goes in as the capacity and comes out as the data length, also when the reply
        // does not fit, so a caller can repeat the call with enough room.
        uint8_t lengthAfter;
        size_t copied;
    };
    // 254 is the most data one frame can carry: the length byte ends at 255 and the status takes
    // one of it.
    Bytes most(254);
    for (size_t i = 0; i < most.size(); ++i) {
        most[i] = static_cast<uint8_t>(i + 1);
    }
    const Case cases[] = {
        {"one above the capacity: the needed size comes back", 4, five, RC_INVALID_PARAM, 5, 0},
        {"exactly the capacity", 5, five, RC_OK, 5, 5},
        {"below the capacity", 200, five, RC_OK, 5, 5},
        {"no data", 0, {}, RC_OK, 0, 0},
        {"no data, large capacity", 9, {}, RC_OK, 0, 0},
        {"the largest reply", 254, most, RC_OK, 254, 254},
        {"the largest reply, one short", 253, most, RC_INVALID_PARAM, 254, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        out.Reset(c.capacity);
        chan.Feed(Reply(0x00E2, 0, c.data));
        EXPECT_EQ(Pelta_TEST_Test2(h(), 1, kPayload, &out.length, out.reply), c.rc);
        EXPECT_EQ(out.length, c.lengthAfter);
        EXPECT_EQ(Bytes(out.reply, out.reply + c.copied), Bytes(c.data.begin(), c.data.begin() + long(c.copied)));
        // From the end of the copied data on, the guard must be intact. For a refused reply that
        // is the whole buffer, so no partial copy is allowed.
        for (size_t i = c.copied; i < sizeof out.reply; ++i) {
            ASSERT_EQ(out.reply[i], kGuard) << "offset " << i;
        }
    }
    // A device status leaves the caller's capacity as it was.
    out.Reset(7);
    chan.Feed(Reply(0x00E2, 0x12, five));
    EXPECT_EQ(Pelta_TEST_Test2(h(), 1, kPayload, &out.length, out.reply), RC_DEVICE_STATUS_12);
    EXPECT_TRUE(out.Untouched(7));
    // A frame of length byte 0 has its check byte where the status belongs: an unknown status.
    chan.Feed(Bytes{0xBD, 0x00, 0xE2, 0x00, 0x5F});
    // The check byte is the XOR of the bytes before it: 0xBD ^ 0x00 ^ 0xE2 ^ 0x00 is 0x5F. The
    // capacity is still 7 from the call above, so no new Reset is needed.
    EXPECT_EQ(Pelta_TEST_Test2(h(), 1, kPayload, &out.length, out.reply), 0x5F);
    EXPECT_TRUE(out.Untouched(7));
}

TEST_F(RfTest, RawTestPayloadsTravelUnchanged)
{
    // 255 is the largest length the one-byte parameter can hold.
    Bytes all(255);
    for (size_t i = 0; i < all.size(); ++i) {
        // The bytes run from 0xFF down to 0x01 without repeating, so a shifted, shortened or
        // reordered payload cannot match.
        all[i] = static_cast<uint8_t>(0xFF - i);
    }
    chan.Feed(Reply(0x00E1, 0));
    ASSERT_EQ(Pelta_TEST_Test1(h(), 255, all.data()), RC_OK);
    EXPECT_EQ(chan.writes.at(0), Frame(0x00E1, all));
    // A capacity of 0 is enough, because the reply carries no data.
    out.Reset(0);
    chan.Feed(Reply(0x00E2, 0));
    ASSERT_EQ(Pelta_TEST_Test2(h(), 255, all.data(), &out.length, out.reply), RC_OK);
    EXPECT_EQ(chan.writes.at(1), Frame(0x00E2, all));
}

}  // namespace
}  // namespace pelta::test
