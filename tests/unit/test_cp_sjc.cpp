// The SJC calibration commands over the scripted channel: the sensitivity test and the query by
// their table rows, the argument order, the SJC starters and the SJC data collector.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

struct Out {
    SensTestResult sens;
    uint8_t query[5];
};

// Bits 31-24 of the first setting are set so that a mode that sends fewer bits shows it.
constexpr SensTestParam kParam{0xAB123456, 0x21, 0x22, 0x3132, 0x4142, 0x51525354, 0x61};
// The sensitivity test's 14 reply data bytes d0 to d13.
const Bytes kSensData{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
// Mode 0's payload after the first setting, which modes 1 and 2 send too.
const Bytes kSensRest{0x21, 0x22, 0x31, 0x32, 0x41, 0x42, 0x51, 0x52, 0x53, 0x54, 0x61};

// The query block's unread bytes 0 and 1 are 0xF0 0xF1; its three 16-bit values lie in host order.
std::array<uint8_t, 9> QueryBlock()
{
    std::array<uint8_t, 9> b{0xF0, 0xF1, 0, 0, 0, 0, 0, 0, 0xDE};
    const uint16_t values[] = {0x1234, 0x5678, 0x9ABC};
    std::memcpy(b.data() + 2, values, sizeof values);
    return b;
}
const std::array<uint8_t, 9> kBlock = QueryBlock();
const Bytes kQueryRequest{0x5E, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xB1, 0xB2, 0xB3};

// The query with the selector and the three further bytes of kQueryRequest.
int32_t Query(int32_t h, uint8_t kind, const uint8_t* block, uint8_t expected, uint8_t* result)
{
    return Pelta_CP_Query(h, kind, 0x5E, block, 0xB1, 0xB2, 0xB3, expected, result);
}

Bytes Concat(const Bytes& a, const Bytes& b)
{
    return Cat({a, b});
}

std::vector<Row<Out>> Rows()
{
    return {
        {.name = "Init", .code = 0x00C1, .limitMs = 1500, .request = {}, .data = {},
         .call = [](int32_t h, Out&) { return Pelta_CP_Init(h); }},
        // Mode 0 sends 24 bits of the first setting and takes a 24-bit third value.
        {.name = "SensTest mode 0",
         .code = 0x00C2,
         .limitMs = 1500,
         .request = Concat({0x12, 0x34, 0x56}, kSensRest),
         .data = kSensData,
         .call = [](int32_t h, Out& o) { return Pelta_CP_SensTest(h, 0, &kParam, &o.sens); },
         .expect = [](Out& o) {
             o.sens.first = 0x01020304, o.sens.second = 0x05060708, o.sens.third = 0x00090A0B;
             o.sens.fourth = 0x0C, o.sens.fifth = 0x0D, o.sens.sixth = 0x0E;
         },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_CP_SensTest(h, 0, &kParam, nullptr); },
                       [](int32_t h, Out& o) { return Pelta_CP_SensTest(h, 0, nullptr, &o.sens); }}},
        // Modes 1 and 2 send the low byte only and take one byte for the third value; d12 and d13
        // are received and not used.
        {.name = "SensTest mode 1",
         .code = 0x00C3,
         .limitMs = 1500,
         .request = Concat({0x56}, kSensRest),
         .data = kSensData,
         .call = [](int32_t h, Out& o) { return Pelta_CP_SensTest(h, 1, &kParam, &o.sens); },
         .expect = [](Out& o) {
             o.sens.first = 0x01020304, o.sens.second = 0x05060708, o.sens.third = 0x09;
             o.sens.fourth = 0x0A, o.sens.fifth = 0x0B, o.sens.sixth = 0x0C;
         },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_CP_SensTest(h, 1, &kParam, nullptr); },
                       [](int32_t h, Out& o) { return Pelta_CP_SensTest(h, 1, nullptr, &o.sens); }}},
        {.name = "SensTest mode 2",
         .code = 0x00C4,
         .limitMs = 1500,
         .request = Concat({0x56}, kSensRest),
         .data = kSensData,
         .call = [](int32_t h, Out& o) { return Pelta_CP_SensTest(h, 2, &kParam, &o.sens); },
         .expect = [](Out& o) {
             o.sens.first = 0x01020304, o.sens.second = 0x05060708, o.sens.third = 0x09;
             o.sens.fourth = 0x0A, o.sens.fifth = 0x0B, o.sens.sixth = 0x0C;
         },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_CP_SensTest(h, 2, &kParam, nullptr); },
                       [](int32_t h, Out& o) { return Pelta_CP_SensTest(h, 2, nullptr, &o.sens); }}},
        // Block bytes 0 and 1 never go out; the 16-bit values go out high byte first.
        {.name = "Query kind 0",
         .code = 0x00C5,
         .limitMs = 1500,
         .request = kQueryRequest,
         .data = {0xC1, 0xC2, 0xC3},
         .call = [](int32_t h, Out& o) { return Query(h, 0, kBlock.data(), 3, o.query); },
         .expect = [](Out& o) { o.query[0] = 0xC1, o.query[1] = 0xC2, o.query[2] = 0xC3; },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out& o) { return Query(h, 0, nullptr, 3, o.query); },
                       [](int32_t h, Out&) { return Query(h, 0, kBlock.data(), 3, nullptr); }}},
        {.name = "Query kind 1",
         .code = 0x00C6,
         .limitMs = 1500,
         .request = kQueryRequest,
         .data = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5},
         .call = [](int32_t h, Out& o) { return Query(h, 1, kBlock.data(), 5, o.query); },
         .expect = [](Out& o) { std::memcpy(o.query, "\xC1\xC2\xC3\xC4\xC5", 5); },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out& o) { return Query(h, 1, nullptr, 5, o.query); },
                       [](int32_t h, Out&) { return Query(h, 1, kBlock.data(), 5, nullptr); }}},
        {.name = "Query kind 2",
         .code = 0x00C7,
         .limitMs = 1500,
         .request = kQueryRequest,
         .data = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5},
         .call = [](int32_t h, Out& o) { return Query(h, 2, kBlock.data(), 5, o.query); },
         .expect = [](Out& o) { std::memcpy(o.query, "\xC1\xC2\xC3\xC4\xC5", 5); },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out& o) { return Query(h, 2, nullptr, 5, o.query); },
                       [](int32_t h, Out&) { return Query(h, 2, kBlock.data(), 5, nullptr); }}},
    };
}

TEST(CpSjc, EveryTransactionByItsRow)
{
    for (const auto& row : Rows()) {
        CheckRow(row);
    }
}

class CpSjcWire : public ProtoTest {};

// Mode and kind, and the query's expected length, each in their place among the handle tests.
TEST_F(CpSjcWire, SelectorsAreTestedInTheirPlace)
{
    SensTestResult res{};
    uint8_t q[5] = {};
    const uint8_t* b = kBlock.data();
    struct Case {
        const char* what;
        std::function<int32_t(int32_t)> call;
        int32_t wrongHandle;  // with a handle that is not the current channel's
    };
    const Case cases[] = {
        // The mode is tested after the whole handle check.
        {"SensTest mode 3", [&](int32_t hd) { return Pelta_CP_SensTest(hd, 3, &kParam, &res); }, RC_INVALID_HANDLE},
        {"SensTest mode 255", [&](int32_t hd) { return Pelta_CP_SensTest(hd, 255, &kParam, &res); }, RC_INVALID_HANDLE},
        // The kind comes before the channel tests, the expected length after them.
        {"Query kind 3", [&](int32_t hd) { return Query(hd, 3, b, 3, q); }, RC_INVALID_PARAM},
        {"Query kind 3, null block", [&](int32_t hd) { return Query(hd, 3, nullptr, 3, q); }, RC_INVALID_PARAM},
        {"Query kind 0, length 5", [&](int32_t hd) { return Query(hd, 0, b, 5, q); }, RC_INVALID_HANDLE},
        {"Query kind 1, length 3", [&](int32_t hd) { return Query(hd, 1, b, 3, q); }, RC_INVALID_HANDLE},
        {"Query kind 2, length 4", [&](int32_t hd) { return Query(hd, 2, b, 4, q); }, RC_INVALID_HANDLE},
        {"Query kind 0, length 0", [&](int32_t hd) { return Query(hd, 0, b, 0, q); }, RC_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(h()), RC_INVALID_PARAM);
        EXPECT_EQ(c.call(other()), c.wrongHandle);
        EXPECT_EQ(c.call(-1), RC_INVALID_HANDLE);
    }
    EXPECT_TRUE(chan.written.empty());
    EXPECT_EQ(res.first, 0u);
    EXPECT_EQ(q[0], 0);
}

TEST_F(CpSjcWire, StartersWriteTheirFrameAndReadNothing)
{
    const uint8_t block[4] = {0x01, 0xBD, 0x00, 0xFF};
    using Starter = int32_t (*)(int32_t, const uint8_t*);
    const struct {
        const char* name;
        Starter call;
        uint8_t code;
    } starters[] = {{"ManuSJC", &Pelta_CP_ManuSJC, 0xC8}, {"AutoSJC", &Pelta_CP_AutoSJC, 0xC9}};
    for (const auto& s : starters) {
        SCOPED_TRACE(s.name);
        chan.written.clear();
        chan.DiscardInput();
        const Bytes waiting = Reply(s.code, 0, {1});
        chan.Feed(waiting);
        ASSERT_EQ(s.call(h(), block), RC_OK);
        const Bytes expected{0xBD, 0x00, s.code, 0x04, 0x01, 0xBD, 0x00, 0xFF,
                             static_cast<uint8_t>(0xBD ^ s.code ^ 0x04 ^ 0x01 ^ 0xBD ^ 0xFF)};
        EXPECT_EQ(chan.written, expected);
        EXPECT_EQ(chan.reads, 0u);
        EXPECT_EQ(chan.Pending(), waiting.size());

        // The block pointer is tested after the whole handle check.
        chan.written.clear();
        EXPECT_EQ(s.call(h(), nullptr), RC_INVALID_PARAM);
        EXPECT_EQ(s.call(other(), nullptr), RC_INVALID_HANDLE);
        EXPECT_EQ(s.call(-1, block), RC_INVALID_HANDLE);
        NoChannel();
        EXPECT_EQ(s.call(h(), nullptr), RC_INVALID_HANDLE);
        proto.Attach(&chan);
        EXPECT_TRUE(chan.written.empty());

        // A frame not written whole reports the channel's error.
        chan.ShortWrite(5, RC_CONNECTION_RESET);
        EXPECT_EQ(s.call(h(), block), RC_CONNECTION_RESET);
    }
}

class SjcData : public ProtoTest {
protected:
    // Runs the collector on a guard-filled record.
    int32_t Collect(uint8_t selector, int32_t limit, int32_t handle = 0)
    {
        std::memset(&rec, kGuard, sizeof rec);
        return Pelta_CP_GetSJCData(handle == 0 ? h() : handle, selector, &rec, limit);
    }
    bool Untouched() const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&rec);
        for (size_t i = 0; i < sizeof rec; ++i) {
            if (p[i] != kGuard) {
                return false;
            }
        }
        return true;
    }

    static constexpr uint8_t kGuard = 0xEE;
    SjcDataRecord rec{};
};

TEST_F(SjcData, FramesFillTheRecord)
{
    Bytes most(254);
    for (size_t i = 0; i < most.size(); ++i) {
        most[i] = static_cast<uint8_t>(i);
    }
    struct Case {
        const char* what;
        Bytes input;
        uint8_t first;
        Bytes rest;  // what record offset 2 onward must hold
    };
    const Case cases[] = {
        {"three counted bytes", Reply(0xC9, 0, {0x11, 0xA1, 0xA2, 0xA3}), 0x11, {0xA1, 0xA2, 0xA3}},
        {"length byte 2: count 0", Reply(0xC9, 0, {0x22}), 0x22, {}},
        {"the longest frame: count 253", Reply(0xC9, 0, most), 0x00, Bytes(most.begin() + 1, most.end())},
        // Replies of the manual run and other commands are hunted past.
        {"after a manual run's reply", Cat({Reply(0xC8, 0, {9, 9}), Reply(0xC9, 0, {0x33, 0xB1})}), 0x33, {0xB1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t selector : {uint8_t{0}, uint8_t{1}}) {
            chan.Feed(c.input);
            ASSERT_EQ(Collect(selector, 500), RC_OK);
            EXPECT_EQ(rec.first, c.first);
            EXPECT_EQ(rec.count, c.rest.size());
            EXPECT_EQ(Bytes(rec.data, rec.data + c.rest.size()), c.rest);
            for (size_t i = c.rest.size(); i < sizeof rec.data; ++i) {
                ASSERT_EQ(rec.data[i], kGuard) << "data offset " << i;
            }
        }
    }
    EXPECT_TRUE(chan.written.empty());
}

TEST_F(SjcData, FailuresLeaveTheRecordUntouched)
{
    struct Case {
        const char* what;
        Bytes input;
        uint8_t selector;
        int32_t limit;
        int32_t handle;  // 0: the channel's own
        int32_t rc;
        bool argumentFault;  // refused before anything is read
    };
    const Case cases[] = {
        {"status 0x02", Reply(0xC9, 0x02, {1, 2, 3}), 0, 500, 0, RC_DEVICE_STATUS_02, false},
        {"unknown status 0x40", Reply(0xC9, 0x40), 0, 500, 0, 0x40, false},
        // Too short to carry the first byte: refused instead of counting below zero.
        {"status only", Reply(0xC9, 0), 0, 500, 0, RC_BAD_REPLY, false},
        {"broken check byte", Cat({Bytes{0xBD, 0x00, 0xC9, 0x02, 0x00, 0x11, 0x00}}), 0, 500, 0, RC_BAD_REPLY, false},
        {"silence", {}, 0, 500, 0, RC_TIMEOUT, false},
        {"selector 2", Reply(0xC9, 0, {1}), 2, 500, 0, RC_INVALID_PARAM, true},
        {"selector 2, another handle", Reply(0xC9, 0, {1}), 2, 500, -2, RC_INVALID_PARAM, true},
        {"selector 2, handle -1", Reply(0xC9, 0, {1}), 2, 500, -1, RC_INVALID_HANDLE, true},
        // A negative limit is an argument fault; a limit of 0 is refused by the wait itself.
        {"limit -1", Reply(0xC9, 0, {1}), 0, -1, 0, RC_INVALID_PARAM, true},
        {"limit -1, another handle", Reply(0xC9, 0, {1}), 0, -1, -2, RC_INVALID_PARAM, true},
        {"limit 0", Reply(0xC9, 0, {1}), 0, 0, 0, RC_INVALID_PARAM, true},
        {"limit 0, another handle", Reply(0xC9, 0, {1}), 0, 0, -2, RC_INVALID_HANDLE, true},
        {"another handle", Reply(0xC9, 0, {1}), 0, 500, -2, RC_INVALID_HANDLE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.DiscardInput();
        chan.reads = 0;
        chan.discards = 0;
        chan.Feed(c.input);
        const int32_t handle = c.handle == -2 ? other() : c.handle;
        EXPECT_EQ(Collect(c.selector, c.limit, handle), c.rc);
        EXPECT_TRUE(Untouched());
        if (c.argumentFault) {
            EXPECT_EQ(chan.reads, 0u);
        }
        if (c.rc == RC_BAD_REPLY) {
            EXPECT_EQ(chan.discards, 1u);  // the line is quiet for the next frame
        }
    }
    std::memset(&rec, kGuard, sizeof rec);
    EXPECT_EQ(Pelta_CP_GetSJCData(h(), 0, nullptr, 500), RC_INVALID_PARAM);
    EXPECT_EQ(Pelta_CP_GetSJCData(other(), 0, nullptr, 500), RC_INVALID_PARAM);
    EXPECT_EQ(Pelta_CP_GetSJCData(-1, 0, nullptr, 500), RC_INVALID_HANDLE);
    EXPECT_TRUE(chan.written.empty());
}

TEST_F(SjcData, WaitsTheCallersLimit)
{
    for (int32_t limit : {1, 300, 60000}) {
        SCOPED_TRACE(limit);
        for (uint32_t silent : {uint32_t(limit), uint32_t(limit) + 1}) {
            chan.DiscardInput();
            chan.waitMs = 1;
            chan.Delay(silent - 1).Gap(1).Feed(Reply(0xC9, 0, {0x44}));
            EXPECT_EQ(Collect(0, limit), silent == uint32_t(limit) ? RC_OK : RC_TIMEOUT);
        }
    }
}

}  // namespace
}  // namespace pelta::test
