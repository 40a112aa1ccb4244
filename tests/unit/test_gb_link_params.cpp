// GB link parameters: the RF parameter block, sort, sort mask, query and coil parameters and their
// storing. The query record's packing and ranges are tested with the ISO family's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

struct Out {
    uint8_t rf[5];
    GbSortParam sort;
    QueryParam query;
    uint8_t coil[3];
    uint8_t guard[4];  // after the last output
};

const uint8_t kBlock[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
const uint8_t kMask[2] = {0xAB, 0xC0};
const QueryParam kQuery{3, 1, 1};

// Target 4, rule 1, bank 1, pointer 0x0020, a 12-bit mask in two bytes; the rest of the mask area
// holds bytes that must not go out.
GbSortParam Sort()
{
    GbSortParam s;
    std::memset(&s, 0x99, sizeof s);
    s.target = 4;
    s.rule = 1;
    s.bank = 1;
    s.pointer = 0x0020;
    s.mask_bits = 12;
    s.mask[0] = 0xAB;
    s.mask[1] = 0xC0;
    return s;
}

std::vector<Row<Out>> Rows()
{
    return {
        {.name = "SetRFParam",
         .code = 0x0031,
         .limitMs = 10000,
         .request = {0x01, 0x02, 0x03, 0x04, 0x05},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GB_SetRFParam(h, kBlock); },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GB_SetRFParam(h, nullptr); }}},
        {.name = "GetRFParam",
         .code = 0x0032,
         .limitMs = 800,
         .request = {},
         .data = {0x51, 0x52, 0x53, 0x54, 0x55},
         .call = [](int32_t h, Out& o) { return Pelta_GB_GetRFParam(h, o.rf); },
         .expect = [](Out& o) { o.rf[0] = 0x51, o.rf[1] = 0x52, o.rf[2] = 0x53, o.rf[3] = 0x54, o.rf[4] = 0x55; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GB_GetRFParam(h, nullptr); }}},
        {.name = "SetSortPRM",
         .code = 0x0033,
         .limitMs = 10000,
         .request = {0x11, 0x01, 0x00, 0x20, 0x0C, 0xAB, 0xC0},
         .data = {},
         .call = [](int32_t h, Out&) { const GbSortParam s = Sort(); return Pelta_GB_SetSortPRM(h, &s); },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GB_SetSortPRM(h, nullptr); }}},
        // The shortest good reply: five fixed bytes, no mask byte although L is 12, so the mask area
        // keeps its bytes. Bits 7 and 6 of data 0 are ignored. Longer replies fill the mask area.
        {.name = "GetSortPRM",
         .code = 0x0034,
         .limitMs = 800,
         .request = {},
         .data = {0xD1, 0x01, 0x00, 0x20, 0x0C},
         .call = [](int32_t h, Out& o) { return Pelta_GB_GetSortPRM(h, &o.sort); },
         .expect =
             [](Out& o) {
                 o.sort.target = 4, o.sort.rule = 1, o.sort.bank = 1, o.sort.pointer = 0x0020, o.sort.mask_bits = 12;
             },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GB_GetSortPRM(h, nullptr); }},
         .longerAccepted = true},
        // No reply test beyond the status; it waits 10000 ms where the ISO select mask waits 800.
        {.name = "SetSortMask",
         .code = 0x004B,
         .limitMs = 10000,
         .request = {0x00, 0x20, 0x0C, 0xAB, 0xC0},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GB_SetSortMask(h, 0x0020, 12, kMask); },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GB_SetSortMask(h, 0x0020, 12, nullptr); }},
         .longerAccepted = true},
        {.name = "SetQueryPRM",
         .code = 0x0035,
         .limitMs = 10000,
         .request = {0x1B},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GB_SetQueryPRM(h, &kQuery); },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GB_SetQueryPRM(h, nullptr); }}},
        {.name = "GetQueryPRM",
         .code = 0x0036,
         .limitMs = 800,
         .request = {},
         .data = {0xFB},
         .call = [](int32_t h, Out& o) { return Pelta_GB_GetQueryPRM(h, &o.query); },
         .expect = [](Out& o) { o.query = kQuery; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GB_GetQueryPRM(h, nullptr); }}},
        {.name = "SetCoilPRM",
         .code = 0x0037,
         .limitMs = 10000,
         .request = {0x11, 0x22, 0x33},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GB_SetCoilPRM(h, 0x11, 0x22, 0x33); }},
        // The third pointer is tested late: see GetCoilTestsTheThirdPointerLate.
        {.name = "GetCoilPRM",
         .code = 0x0038,
         .limitMs = 800,
         .request = {},
         .data = {0x11, 0x22, 0x33},
         .call = [](int32_t h, Out& o) { return Pelta_GB_GetCoilPRM(h, &o.coil[0], &o.coil[1], &o.coil[2]); },
         .expect = [](Out& o) { o.coil[0] = 0x11, o.coil[1] = 0x22, o.coil[2] = 0x33; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out& o) { return Pelta_GB_GetCoilPRM(h, nullptr, &o.coil[1], &o.coil[2]); },
                       [](int32_t h, Out& o) { return Pelta_GB_GetCoilPRM(h, &o.coil[0], nullptr, &o.coil[2]); }}},
        {.name = "SaveSetting",
         .code = 0x003B,
         .limitMs = 10000,
         .request = {},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GB_SaveSetting(h); }},
    };
}

TEST(GbLinkParams, EveryFunctionByItsRow)
{
    for (const auto& row : Rows()) {
        CheckRow(row);
    }
}

class GbLinkWire : public ProtoTest {};

// Whole frames, check byte included, as a reader sees them.
TEST_F(GbLinkWire, RequestFrames)
{
    struct Case {
        const char* what;
        uint16_t code;
        int32_t (*call)(int32_t);
        Bytes frame;
    };
    const Case cases[] = {
        {"SetRFParam", 0x0031, [](int32_t h) { return Pelta_GB_SetRFParam(h, kBlock); },
         {0xBD, 0x00, 0x31, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x88}},
        {"SetSortPRM", 0x0033, [](int32_t h) { const GbSortParam s = Sort(); return Pelta_GB_SetSortPRM(h, &s); },
         {0xBD, 0x00, 0x33, 0x07, 0x11, 0x01, 0x00, 0x20, 0x0C, 0xAB, 0xC0, 0xDE}},
        {"SetSortMask", 0x004B, [](int32_t h) { return Pelta_GB_SetSortMask(h, 0x0020, 12, kMask); },
         {0xBD, 0x00, 0x4B, 0x05, 0x00, 0x20, 0x0C, 0xAB, 0xC0, 0xB4}},
        {"SetQueryPRM", 0x0035, [](int32_t h) { return Pelta_GB_SetQueryPRM(h, &kQuery); },
         {0xBD, 0x00, 0x35, 0x01, 0x1B, 0x92}},
        {"SaveSetting", 0x003B, [](int32_t h) { return Pelta_GB_SaveSetting(h); }, {0xBD, 0x00, 0x3B, 0x00, 0x86}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.written.clear();
        chan.Feed(Reply(c.code, 0));
        EXPECT_EQ(c.call(h()), RC_OK);
        EXPECT_EQ(chan.written, c.frame);
    }
}

// Target and rule share payload byte 0 (target × 4 + rule) and are range-tested after the whole
// handle check; the mask length decides how many mask bytes follow, zero bytes included.
TEST_F(GbLinkWire, SetSortPacksByteZeroTestsTheRangesAndSendsTheWholeMaskBytes)
{
    struct Case {
        const char* what;
        uint8_t target, rule, bits;
        int32_t rc;
        uint8_t lead;
        uint8_t length;
    };
    const Case cases[] = {
        {"lowest", 0, 0, 12, RC_OK, 0x00, 7},
        {"highest", 4, 3, 12, RC_OK, 0x13, 7},
        {"no mask", 2, 2, 0, RC_OK, 0x0A, 5},
        {"nine bits", 1, 0, 9, RC_OK, 0x04, 7},
        {"255 bits", 0, 1, 255, RC_OK, 0x01, 37},
        {"target 5", 5, 0, 12, RC_INVALID_PARAM, 0, 0},
        {"rule 4", 4, 4, 12, RC_INVALID_PARAM, 0, 0},
        {"target 0xFF", 0xFF, 0, 12, RC_INVALID_PARAM, 0, 0},
    };
    GbSortParam s = Sort();
    for (uint8_t i = 0; i < 32; ++i) {
        s.mask[i] = static_cast<uint8_t>(i % 2 == 0 ? 0x00 : 0xC0 + i);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.written.clear();
        s.target = c.target, s.rule = c.rule, s.mask_bits = c.bits;
        chan.Feed(Reply(0x0033, 0));
        ASSERT_EQ(Pelta_GB_SetSortPRM(h(), &s), c.rc);
        if (c.rc != RC_OK) {
            EXPECT_TRUE(chan.written.empty());
            chan.DiscardInput();
            NoChannel();
            EXPECT_EQ(Pelta_GB_SetSortPRM(h(), &s), RC_INVALID_HANDLE);
            proto.Attach(&chan);
            EXPECT_EQ(Pelta_GB_SetSortPRM(other(), &s), RC_INVALID_HANDLE);
            EXPECT_TRUE(chan.written.empty());
            continue;
        }
        const Bytes mask(s.mask, s.mask + (c.bits + 7) / 8);
        EXPECT_EQ(chan.written, Frame(0x0033, Cat({{c.lead, 0x01, 0x00, 0x20, c.bits}, mask})));
        EXPECT_EQ(chan.written[3], c.length);
    }
}

// The reply is checked only from below: every data byte after L goes into the mask area, however
// many there are and whatever L says, and nothing past them.
TEST_F(GbLinkWire, GetSortTakesEveryFurtherByteIntoTheMaskArea)
{
    Bytes longest;
    for (uint32_t i = 0; i < 249; ++i) {
        longest.push_back(static_cast<uint8_t>(i));
    }
    struct Case {
        const char* what;
        uint8_t bits;
        Bytes mask;  // mask bytes in the reply
    };
    const Case cases[] = {
        {"L 12, no mask byte", 12, {}},
        {"L 12, two bytes", 12, {0x00, 0xFF}},
        {"L 0, three bytes", 0, {0x11, 0x22, 0x33}},
        {"L 8, five bytes", 8, {1, 2, 3, 4, 5}},
        {"the longest reply: 249 bytes", 12, longest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.Feed(Reply(0x0034, 0, Cat({{0xFF, 0x07, 0xBE, 0xEF, c.bits}, c.mask})));
        alignas(GbSortParam) uint8_t raw[sizeof(GbSortParam) + 4];
        std::memset(raw, kUntouched, sizeof raw);
        auto* s = static_cast<GbSortParam*>(static_cast<void*>(raw));
        ASSERT_EQ(Pelta_GB_GetSortPRM(h(), s), RC_OK);
        EXPECT_EQ(s->target, 15);  // bits 5-2, not range-tested on the way in
        EXPECT_EQ(s->rule, 3);
        EXPECT_EQ(s->bank, 0x07);
        EXPECT_EQ(s->pointer, 0xBEEF);
        EXPECT_EQ(s->mask_bits, c.bits);
        EXPECT_EQ(raw[offsetof(GbSortParam, reserved)], kUntouched);
        const size_t end = offsetof(GbSortParam, mask) + c.mask.size();
        EXPECT_EQ(Bytes(raw + offsetof(GbSortParam, mask), raw + end), c.mask);
        EXPECT_EQ(Bytes(raw + end, raw + sizeof raw), Bytes(sizeof raw - end, kUntouched));
    }

    // Shorter than the five fixed bytes: refused, the record kept.
    for (size_t n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        chan.Feed(Reply(0x0034, 0, Bytes(n, 0x42)));
        GbSortParam s;
        std::memset(&s, kUntouched, sizeof s);
        EXPECT_EQ(Pelta_GB_GetSortPRM(h(), &s), RC_BAD_REPLY);
        const auto* p = reinterpret_cast<const uint8_t*>(&s);
        EXPECT_EQ(Bytes(p, p + sizeof s), Bytes(sizeof s, kUntouched));
    }
}

TEST_F(GbLinkWire, SetSortMaskWithoutMaskBitsAndAnyReplyLength)
{
    chan.Feed(Reply(0x004B, 0));
    EXPECT_EQ(Pelta_GB_SetSortMask(h(), 0x1234, 0, kMask), RC_OK);
    EXPECT_EQ(chan.written, Frame(0x004B, {0x12, 0x34, 0x00}));

    for (const Bytes& data : {Bytes{0x01}, Bytes(254, 0x00)}) {
        SCOPED_TRACE(data.size());
        chan.Feed(Reply(0x004B, 0, data));
        EXPECT_EQ(Pelta_GB_SetSortMask(h(), 0x0020, 12, kMask), RC_OK);
    }
}

// The first two pointers are tested before the channel, the third after it.
TEST_F(GbLinkWire, GetCoilTestsTheThirdPointerLate)
{
    uint8_t a = kUntouched;
    uint8_t b = kUntouched;
    chan.Feed(Reply(0x0038, 0, {0x11, 0x22, 0x33}));

    NoChannel();
    EXPECT_EQ(Pelta_GB_GetCoilPRM(h(), &a, &b, nullptr), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GB_GetCoilPRM(h(), nullptr, &b, nullptr), RC_INVALID_PARAM);
    EXPECT_EQ(Pelta_GB_GetCoilPRM(-1, &a, &b, nullptr), RC_INVALID_HANDLE);
    proto.Attach(&chan);
    EXPECT_EQ(Pelta_GB_GetCoilPRM(other(), &a, &b, nullptr), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GB_GetCoilPRM(h(), &a, &b, nullptr), RC_INVALID_PARAM);

    EXPECT_TRUE(chan.written.empty());
    EXPECT_EQ(a, kUntouched);
    EXPECT_EQ(b, kUntouched);
}

}  // namespace
}  // namespace pelta::test
