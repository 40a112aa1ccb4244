// The RF parameter exchange of commands 0x0083 and 0x0084, as the Multi and ISO families make it.
#include <gtest/gtest.h>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

struct Out {
    uint8_t value;
    uint8_t guard[3];
};

constexpr uint8_t kSelector = 0x03;

template <auto Set, auto Get>
std::vector<Row<Out>> FamilyRows()
{
    return {
        // Four zero bytes follow the value; the reply is the status and the selector's echo.
        {.name = "SetRFParam",
         .code = 0x0083,
         .limitMs = 10000,
         .request = {kSelector, 0x07, 0x00, 0x00, 0x00, 0x00},
         .data = {kSelector},
         .call = [](int32_t h, Out&) { return Set(h, kSelector, 0x07); },
         .echo = 0},
        // The value is data 1; data 2 to 5 are read by nobody.
        {.name = "GetRFParam",
         .code = 0x0084,
         .limitMs = 800,
         .request = {kSelector},
         .data = {kSelector, 0x07, 0xAA, 0xBB, 0xCC, 0xDD},
         .call = [](int32_t h, Out& o) { return Get(h, kSelector, &o.value); },
         .expect = [](Out& o) { o.value = 0x07; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Get(h, kSelector, nullptr); }},
         .echo = 0},
    };
}

TEST(RFParam, EveryFunctionOfBothFamiliesByItsRow)
{
    for (const auto& row : FamilyRows<&Pelta_Multi_SetRFParam, &Pelta_Multi_GetRFParam>()) {
        SCOPED_TRACE("Multi");
        CheckRow(row);
    }
    for (const auto& row : FamilyRows<&Pelta_ISO_SetRFParam, &Pelta_ISO_GetRFParam>()) {
        SCOPED_TRACE("ISO");
        CheckRow(row);
    }
}

class RFParamWire : public ProtoTest {};

TEST_F(RFParamWire, SetWritesSelectorValueAndFourZeroBytes)
{
    chan.Feed(Reply(0x0083, 0, {0x01}));
    EXPECT_EQ(Pelta_ISO_SetRFParam(h(), 0x01, 0x1E), RC_OK);
    EXPECT_EQ(chan.written, (Bytes{0xBD, 0x00, 0x83, 0x06, 0x01, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x27}));

    // A reply that echoes another selector is refused.
    chan.Feed(Reply(0x0083, 0, {0x02}));
    EXPECT_EQ(Pelta_ISO_SetRFParam(h(), 0x01, 0x1E), RC_BAD_REPLY);
    EXPECT_EQ(chan.discards, 0u);
}

TEST_F(RFParamWire, GetWritesTheSelectorAndTakesDataOne)
{
    uint8_t value = kUntouched;
    chan.Feed(Reply(0x0084, 0, {0x01, 0x05, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Pelta_ISO_GetRFParam(h(), 0x01, &value), RC_OK);
    EXPECT_EQ(chan.written, (Bytes{0xBD, 0x00, 0x84, 0x01, 0x01, 0x39}));
    EXPECT_EQ(value, 0x05);
}

// A reply of length byte 2 carries the echo but no value: refused, the caller's byte kept.
TEST_F(RFParamWire, GetRefusesAReplyWithoutTheValue)
{
    uint8_t value = kUntouched;
    chan.Feed(Reply(0x0084, 0, {kSelector}));
    EXPECT_EQ(Pelta_Multi_GetRFParam(h(), kSelector, &value), RC_BAD_REPLY);
    EXPECT_EQ(value, kUntouched);
}

// The two families are one exchange: the same frames for the same arguments, the same results for
// the same replies.
TEST_F(RFParamWire, MultiAndIsoAreTheSameExchange)
{
    struct Case {
        uint8_t selector;
        uint8_t value;
        Bytes setData;
        Bytes getData;
    };
    const Case cases[] = {
        {0x00, 0x00, {0x00}, {0x00, 0x00, 1, 2, 3, 4}},
        {0xFF, 0x80, {0xFF}, {0xFF, 0x80, 1, 2, 3, 4}},
        {0x03, 0x07, {0x04}, {0x04, 0x07, 1, 2, 3, 4}},  // wrong echo in both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.selector));
        int32_t rc[2][2];
        uint8_t value[2] = {kUntouched, kUntouched};
        Bytes frames[2];
        for (int family = 0; family < 2; ++family) {
            chan.written.clear();
            chan.Feed(Reply(0x0083, 0, c.setData)).Feed(Reply(0x0084, 0, c.getData));
            rc[family][0] = family == 0 ? Pelta_Multi_SetRFParam(h(), c.selector, c.value)
                                        : Pelta_ISO_SetRFParam(h(), c.selector, c.value);
            rc[family][1] = family == 0 ? Pelta_Multi_GetRFParam(h(), c.selector, &value[family])
                                        : Pelta_ISO_GetRFParam(h(), c.selector, &value[family]);
            frames[family] = chan.written;
        }
        EXPECT_EQ(frames[0], frames[1]);
        EXPECT_EQ(rc[0][0], rc[1][0]);
        EXPECT_EQ(rc[0][1], rc[1][1]);
        EXPECT_EQ(value[0], value[1]);
    }
}

}  // namespace
}  // namespace pelta::test
