// Security and link tests of the GB and ISO families: one behaviour under two sets of codes.
#include <gtest/gtest.h>

#include <cstring>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

struct Out {
    uint8_t first[6];
    uint8_t second[12];
    uint16_t value;
    uint8_t out[252];
    uint8_t guard[4];  // after the largest output a reply can carry
};

using SparmFn = int32_t (*)(int32_t, uint8_t*, uint8_t*);
using MSAuthFn = int32_t (*)(int32_t);
using TestTransFn = int32_t (*)(int32_t, uint8_t, uint8_t, uint16_t, const uint8_t*, uint16_t*, uint8_t*);

struct Family {
    const char* name;
    uint16_t sparm;
    uint16_t msauth;
    uint16_t testTrans;
    SparmFn sparmFn;
    MSAuthFn msauthFn;
    TestTransFn testTransFn;
};

const Family kFamilies[] = {
    {"GB", 0x0046, 0x0047, 0x004A, &Pelta_GB_Sparm, &Pelta_GB_MSAuth, &Pelta_GB_TestTrans},
    {"ISO", 0x0067, 0x0068, 0x006A, &Pelta_ISO_Sparm, &Pelta_ISO_MSAuth, &Pelta_ISO_TestTrans},
};

const uint8_t kData[3] = {0x0A, 0x0B, 0x0C};

template <SparmFn Sparm, MSAuthFn MSAuth, TestTransFn TestTrans>
std::vector<Row<Out>> FamilyRows(const Family& f)
{
    Bytes params;
    for (uint8_t i = 0; i < 18; ++i) {
        params.push_back(static_cast<uint8_t>(0x80 + i));
    }
    return {
        {.name = "Sparm",
         .code = f.sparm,
         .limitMs = 2000,
         .request = {},
         .data = params,
         .call = [](int32_t h, Out& o) { return Sparm(h, o.first, o.second); },
         .expect =
             [](Out& o) {
                 for (uint8_t i = 0; i < 6; ++i) {
                     o.first[i] = static_cast<uint8_t>(0x80 + i);
                 }
                 for (uint8_t i = 0; i < 12; ++i) {
                     o.second[i] = static_cast<uint8_t>(0x86 + i);
                 }
             },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out& o) { return Sparm(h, nullptr, o.second); },
                       [](int32_t h, Out& o) { return Sparm(h, o.first, nullptr); }}},
        {.name = "MSAuth",
         .code = f.msauth,
         .limitMs = 1500,
         .request = {},
         .data = {},
         .call = [](int32_t h, Out&) { return MSAuth(h); }},
        // The caller's value (as it lies in the output, 0xA5A5) goes out high byte first and is
        // overwritten by the reply's. The shortest good reply carries the value alone; one byte
        // shorter it has no value and is refused.
        {.name = "TestTrans",
         .code = f.testTrans,
         .limitMs = 800,
         .request = {0x01, 0x02, 0xA5, 0xA5, 0x00, 0x03, 0x0A, 0x0B, 0x0C},
         .data = {0x00, 0x05},
         .call = [](int32_t h, Out& o) { return TestTrans(h, 1, 2, 3, kData, &o.value, o.out); },
         .expect = [](Out& o) { o.value = 5; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out& o) { return TestTrans(h, 1, 2, 3, nullptr, &o.value, o.out); },
                       [](int32_t h, Out& o) { return TestTrans(h, 1, 2, 3, kData, nullptr, o.out); },
                       [](int32_t h, Out& o) { return TestTrans(h, 1, 2, 3, kData, &o.value, nullptr); },
                       // The data pointer is needed even for no data.
                       [](int32_t h, Out& o) { return TestTrans(h, 1, 2, 0, nullptr, &o.value, o.out); }},
         .longerAccepted = true},
    };
}

TEST(SecurityTests, EveryFunctionOfBothFamiliesByItsRow)
{
    for (const auto& row : FamilyRows<&Pelta_GB_Sparm, &Pelta_GB_MSAuth, &Pelta_GB_TestTrans>(kFamilies[0])) {
        SCOPED_TRACE("GB");
        CheckRow(row);
    }
    for (const auto& row : FamilyRows<&Pelta_ISO_Sparm, &Pelta_ISO_MSAuth, &Pelta_ISO_TestTrans>(kFamilies[1])) {
        SCOPED_TRACE("ISO");
        CheckRow(row);
    }
}

class SecurityWire : public ProtoTest {
protected:
    void Reset()
    {
        chan.written.clear();
        chan.writes.clear();
    }
};

TEST_F(SecurityWire, RequestFrames)
{
    struct Case {
        const Family* f;
        Bytes sparm;
        Bytes msauth;
        Bytes testTrans;
    };
    const Case cases[] = {
        {&kFamilies[0], {0xBD, 0x00, 0x46, 0x00, 0xFB}, {0xBD, 0x00, 0x47, 0x00, 0xFA},
         {0xBD, 0x00, 0x4A, 0x09, 0x01, 0x02, 0x01, 0x02, 0x00, 0x03, 0x0A, 0x0B, 0x0C, 0xF0}},
        {&kFamilies[1], {0xBD, 0x00, 0x67, 0x00, 0xDA}, {0xBD, 0x00, 0x68, 0x00, 0xD5},
         {0xBD, 0x00, 0x6A, 0x09, 0x01, 0x02, 0x01, 0x02, 0x00, 0x03, 0x0A, 0x0B, 0x0C, 0xD0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f->name);
        Reset();
        uint8_t first[6];
        uint8_t second[12];
        chan.Feed(Reply(c.f->sparm, 0, Bytes(18, 0)));
        EXPECT_EQ(c.f->sparmFn(h(), first, second), RC_OK);
        EXPECT_EQ(chan.written, c.sparm);

        Reset();
        chan.Feed(Reply(c.f->msauth, 0x01));
        EXPECT_EQ(c.f->msauthFn(h()), RC_INVALID_PARAM);
        EXPECT_EQ(chan.written, c.msauth);

        Reset();
        uint16_t value = 0x0102;
        uint8_t out[4];
        chan.Feed(Reply(c.f->testTrans, 0, {0x00, 0x00}));
        EXPECT_EQ(c.f->testTransFn(h(), 1, 2, 3, kData, &value, out), RC_OK);
        EXPECT_EQ(chan.written, c.testTrans);
    }
}

// Data 0 and 1 are the value, high byte first; every further data byte goes to the output buffer,
// and nothing past them.
TEST_F(SecurityWire, TestTransReplyFillsValueAndExactlyTheReturnedBytes)
{
    struct Case {
        const char* what;
        Bytes data;
        uint16_t value;
    };
    Bytes longest{0x12, 0x34};
    for (uint32_t i = 0; i < 252; ++i) {
        longest.push_back(static_cast<uint8_t>(i));
    }
    const Case cases[] = {
        {"three bytes", {0x00, 0x05, 0xAA, 0xBB, 0xCC}, 0x0005},
        {"value alone", {0xFF, 0x01}, 0xFF01},
        {"longest reply", longest, 0x1234},
    };
    for (const auto& f : kFamilies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + c.what);
            uint16_t value = 0x0102;
            uint8_t out[256];
            std::memset(out, kUntouched, sizeof out);
            chan.Feed(Reply(f.testTrans, 0, c.data));
            ASSERT_EQ(f.testTransFn(h(), 1, 2, 3, kData, &value, out), RC_OK);
            EXPECT_EQ(value, c.value);
            const size_t n = c.data.size() - 2;
            EXPECT_EQ(Bytes(out, out + n), Bytes(c.data.begin() + 2, c.data.end()));
            EXPECT_EQ(Bytes(out + n, out + sizeof out), Bytes(sizeof out - n, kUntouched));
        }
    }
}

// A reply of status 0 too short to hold the 16-bit value is refused: neither its check byte nor a
// stale byte of an earlier frame is taken for the value.
TEST_F(SecurityWire, TestTransRefusesAReplyWithoutTheValue)
{
    for (const auto& f : kFamilies) {
        for (const Bytes& data : {Bytes{}, Bytes{0x07}}) {
            SCOPED_TRACE(std::string(f.name) + " data bytes " + std::to_string(data.size()));
            // An earlier long frame leaves bytes behind in the receive buffer.
            chan.Feed(Reply(f.sparm, 0, Bytes(18, 0x77)));
            uint8_t first[6];
            uint8_t second[12];
            ASSERT_EQ(f.sparmFn(h(), first, second), RC_OK);

            uint16_t value = 0x0102;
            uint8_t out[8];
            std::memset(out, kUntouched, sizeof out);
            chan.Feed(Reply(f.testTrans, 0, data));
            EXPECT_EQ(f.testTransFn(h(), 1, 2, 3, kData, &value, out), RC_BAD_REPLY);
            EXPECT_EQ(value, 0x0102);
            EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(sizeof out, kUntouched));
        }
    }
}

// No data: the length byte is 6 and only the six fixed bytes go out.
TEST_F(SecurityWire, TestTransWithoutData)
{
    for (const auto& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Reset();
        uint16_t value = 0xBEEF;
        uint8_t out[1];
        chan.Feed(Reply(f.testTrans, 0, {0x00, 0x00}));
        EXPECT_EQ(f.testTransFn(h(), 9, 8, 0, kData, &value, out), RC_OK);
        EXPECT_EQ(chan.written, Frame(f.testTrans, {9, 8, 0xBE, 0xEF, 0x00, 0x00}));
    }
}

// 249 data bytes fill the length byte (255); one more would not fit it and is refused before
// anything is sent, whatever the channel's state, and no byte of the data is read.
TEST_F(SecurityWire, TestTransDataLengthFitsTheLengthByte)
{
    uint8_t data[300];
    for (uint32_t i = 0; i < sizeof data; ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    for (const auto& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Reset();
        uint16_t value = 0x0102;
        uint8_t out[252];
        chan.Feed(Reply(f.testTrans, 0, {0x00, 0x01}));
        ASSERT_EQ(f.testTransFn(h(), 1, 2, 249, data, &value, out), RC_OK);
        ASSERT_EQ(chan.written.size(), 260u);
        EXPECT_EQ(chan.written[3], 255);
        EXPECT_EQ(Bytes(chan.written.begin() + 10, chan.written.end() - 1), Bytes(data, data + 249));

        for (const uint16_t n : {uint16_t{250}, uint16_t{256}, uint16_t{0xFFFF}}) {
            SCOPED_TRACE(n);
            Reset();
            value = 0x0102;
            EXPECT_EQ(f.testTransFn(h(), 1, 2, n, data, &value, out), RC_INVALID_PARAM);
            EXPECT_TRUE(chan.written.empty());
            EXPECT_EQ(value, 0x0102);
        }
        // Tested with the other arguments, before the channel.
        NoChannel();
        EXPECT_EQ(f.testTransFn(h(), 1, 2, 250, data, &value, out), RC_INVALID_PARAM);
        EXPECT_EQ(f.testTransFn(-1, 1, 2, 250, data, &value, out), RC_INVALID_HANDLE);
        proto.Attach(&chan);
    }
}

// Each family waits for its own code: a reply of the twin's code is noise.
TEST_F(SecurityWire, ATwinsReplyIsNotTaken)
{
    struct Case {
        const Family* f;
        const Family* twin;
    };
    const Case cases[] = {{&kFamilies[1], &kFamilies[0]}, {&kFamilies[0], &kFamilies[1]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f->name);
        uint16_t value = 0x0102;
        uint8_t out[8];
        const uint32_t start = FakeClock::now;
        chan.Feed(Reply(c.twin->testTrans, 0, {0x00, 0x05}));
        EXPECT_EQ(c.f->testTransFn(h(), 1, 2, 3, kData, &value, out), RC_TIMEOUT);
        EXPECT_EQ(value, 0x0102);
        EXPECT_GT(FakeClock::now - start, 800u);

        uint8_t first[6];
        uint8_t second[12];
        chan.Feed(Reply(c.twin->sparm, 0, Bytes(18, 0)));
        EXPECT_EQ(c.f->sparmFn(h(), first, second), RC_TIMEOUT);
        chan.Feed(Reply(c.twin->msauth, 0));
        EXPECT_EQ(c.f->msauthFn(h()), RC_TIMEOUT);
    }
}

}  // namespace
}  // namespace pelta::test
