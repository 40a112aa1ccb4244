// RF output settings: power, frequency plan, antenna, modulation and protocol type.
#include <gtest/gtest.h>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

struct Out {
    uint8_t first;
    uint8_t second;
    FreqParam freq;
    uint8_t antenna;
    uint8_t value;
};

// The plan of lead byte 1, words 900, 250 and 16, trail byte 2, and its 8 bytes on the wire.
const Bytes kPlanBytes{0x01, 0x03, 0x84, 0x00, 0xFA, 0x00, 0x10, 0x02};
FreqParam Plan()
{
    FreqParam f{};
    f.lead = 1;
    f.reserved = 0x77;
    f.first = 900;
    f.second = 250;
    f.third = 16;
    f.trail = 2;
    return f;
}

std::vector<Row<Out>> Rows()
{
    return {
        {.name = "SetRFPower",
         .code = 0x0004,
         .limitMs = 10000,
         .request = {0x1E, 0x80},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GRL_SetRFPower(h, 0x1E, 0x80); }},
        {.name = "GetRFPower",
         .code = 0x0005,
         .limitMs = 800,
         .request = {},
         .data = {0x1E, 0x80},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetRFPower(h, &o.first, &o.second); },
         .expect = [](Out& o) { o.first = 0x1E, o.second = 0x80; },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out& o) { return Pelta_GRL_GetRFPower(h, nullptr, &o.second); },
                       [](int32_t h, Out& o) { return Pelta_GRL_GetRFPower(h, &o.first, nullptr); }}},
        {.name = "SetFreq",
         .code = 0x0006,
         .limitMs = 10000,
         .request = kPlanBytes,
         .data = {},
         .call = [](int32_t h, Out&) { const FreqParam f = Plan(); return Pelta_GRL_SetFreq(h, &f); },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_SetFreq(h, nullptr); }}},
        {.name = "GetFreq",
         .code = 0x0007,
         .limitMs = 800,
         .request = {},
         .data = kPlanBytes,
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetFreq(h, &o.freq); },
         // Offset 1 of the record keeps its byte.
         .expect = [](Out& o) { o.freq.lead = 1, o.freq.first = 900, o.freq.second = 250, o.freq.third = 16, o.freq.trail = 2; },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_GetFreq(h, nullptr); }}},
        // The antenna byte is both the request and the place of the reader's answer.
        {.name = "SetAntenna",
         .code = 0x0008,
         .limitMs = 10000,
         .request = {kUntouched},
         .data = {0x03},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_SetAntenna(h, &o.antenna); },
         .expect = [](Out& o) { o.antenna = 0x03; },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_SetAntenna(h, nullptr); }}},
        {.name = "GetAntenna",
         .code = 0x0009,
         .limitMs = 5000,
         .request = {},
         .data = {0x02},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetAntenna(h, &o.antenna); },
         .expect = [](Out& o) { o.antenna = 0x02; },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_GetAntenna(h, nullptr); }}},
        {.name = "SetModu",
         .code = 0x000A,
         .limitMs = 10000,
         .request = {0x01, 0x05},
         .data = {0x01},
         .call = [](int32_t h, Out&) { return Pelta_GRL_SetModu(h, 0x05); },
         .echo = 0},
        {.name = "GetModu",
         .code = 0x000A,
         .limitMs = 800,
         .request = {0x02},
         .data = {0x02, 0x05},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetModu(h, &o.value); },
         .expect = [](Out& o) { o.value = 0x05; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_GetModu(h, nullptr); }},
         .echo = 0,
         .storesBeforeEcho = true},
        {.name = "SetRFIDType",
         .code = 0x000B,
         .limitMs = 10000,
         .request = {0x01, 0x02},
         .data = {0x01},
         .call = [](int32_t h, Out&) { return Pelta_GRL_SetRFIDType(h, 0x02); },
         .echo = 0},
        {.name = "GetRFIDType",
         .code = 0x000B,
         .limitMs = 800,
         .request = {0x02},
         .data = {0x02, 0x01},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetRFIDType(h, &o.value); },
         .expect = [](Out& o) { o.value = 0x01; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_GetRFIDType(h, nullptr); }},
         .echo = 0,
         .storesBeforeEcho = true},
    };
}

TEST(GrlRfOutput, EveryFunctionByItsRow)
{
    for (const auto& row : Rows()) {
        CheckRow(row);
    }
}

class GrlRfOutputWire : public ProtoTest {};

// The echo of a set must be the set code 0x01, not the get code that a confused reader may send.
TEST_F(GrlRfOutputWire, SetEchoingTheGetCodeIsRefused)
{
    chan.Feed(Reply(0x000A, 0, {0x02}));
    EXPECT_EQ(Pelta_GRL_SetModu(h(), 7), RC_BAD_REPLY);
    chan.Feed(Reply(0x000B, 0, {0x02}));
    EXPECT_EQ(Pelta_GRL_SetRFIDType(h(), 7), RC_BAD_REPLY);
}

// Words are most significant byte first on the wire and host order in the record, both ways.
TEST_F(GrlRfOutputWire, FreqWordsRoundTrip)
{
    FreqParam sent{};
    sent.lead = 0xFE;
    sent.first = 0x1234;
    sent.second = 0xFFFF;
    sent.third = 0x00FF;
    sent.trail = 0x80;
    chan.Feed(Reply(0x0006, 0));
    ASSERT_EQ(Pelta_GRL_SetFreq(h(), &sent), RC_OK);
    const Bytes payload(chan.written.begin() + 4, chan.written.end() - 1);
    EXPECT_EQ(payload, (Bytes{0xFE, 0x12, 0x34, 0xFF, 0xFF, 0x00, 0xFF, 0x80}));

    chan.Feed(Reply(0x0007, 0, payload));
    FreqParam got{};
    ASSERT_EQ(Pelta_GRL_GetFreq(h(), &got), RC_OK);
    EXPECT_EQ(got.lead, sent.lead);
    EXPECT_EQ(got.first, sent.first);
    EXPECT_EQ(got.second, sent.second);
    EXPECT_EQ(got.third, sent.third);
    EXPECT_EQ(got.trail, sent.trail);
}

}  // namespace
}  // namespace pelta::test
