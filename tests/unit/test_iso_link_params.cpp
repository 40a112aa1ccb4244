// ISO link parameters: select, select mask, query and coil parameters and their storing. The RF
// parameter pair is the Multi family's exchange and is tested with it; the query record, shared
// with the GB family, is tested here for both.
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
    IsoSelectParam select;
    QueryParam query;
    uint8_t coil[2];
    uint8_t guard[4];  // after the last output
};

// Lead 0x12, flag 1, target 4, action 2, bank 1, pointer 0x0020, a 12-bit mask in two bytes; the
// rest of the record holds bytes that must not go out.
IsoSelectParam Select()
{
    IsoSelectParam s;
    std::memset(&s, 0x99, sizeof s);
    s.lead = 0x12;
    s.flag = 1;
    s.target = 4;
    s.action = 2;
    s.bank = 1;
    s.pointer = 0x0020;
    s.mask_bits = 12;
    s.mask[0] = 0xAB;
    s.mask[1] = 0xC0;
    return s;
}
const Bytes kSelectBytes{0x12, 0x62, 0x01, 0x00, 0x20, 0x0C, 0xAB, 0xC0};
const uint8_t kMask[2] = {0xAB, 0xC0};
const QueryParam kQuery{3, 1, 1};

std::vector<Row<Out>> Rows()
{
    return {
        {.name = "SetSelectPRM",
         .code = 0x0053,
         .limitMs = 10000,
         .request = kSelectBytes,
         .data = {},
         .call = [](int32_t h, Out&) { const IsoSelectParam s = Select(); return Pelta_ISO_SetSelectPRM(h, &s); },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_ISO_SetSelectPRM(h, nullptr); }}},
        // Bit 7 of data 1 is ignored; byte 5 of the record and the mask past the announced bytes
        // keep theirs. One byte short or long, the reply no longer matches its mask length.
        {.name = "GetSelectPRM",
         .code = 0x0054,
         .limitMs = 800,
         .request = {},
         .data = {0x12, 0xE2, 0x01, 0x00, 0x20, 0x0C, 0xAB, 0xC0},
         .call = [](int32_t h, Out& o) { return Pelta_ISO_GetSelectPRM(h, &o.select); },
         .expect =
             [](Out& o) {
                 o.select.lead = 0x12, o.select.flag = 1, o.select.target = 4, o.select.action = 2;
                 o.select.bank = 1, o.select.pointer = 0x0020, o.select.mask_bits = 12;
                 o.select.mask[0] = 0xAB, o.select.mask[1] = 0xC0;
             },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_ISO_GetSelectPRM(h, nullptr); }}},
        // No reply test beyond the status.
        {.name = "SetSelectMask",
         .code = 0x006B,
         .limitMs = 800,
         .request = {0x00, 0x20, 0x0C, 0xAB, 0xC0},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_ISO_SetSelectMask(h, 0x0020, 12, kMask); },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_ISO_SetSelectMask(h, 0x0020, 12, nullptr); }},
         .longerAccepted = true},
        {.name = "SetQueryPRM",
         .code = 0x0055,
         .limitMs = 10000,
         .request = {0x1B},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_ISO_SetQueryPRM(h, &kQuery); },
         .argTest = ArgTest::kLate,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_ISO_SetQueryPRM(h, nullptr); }}},
        {.name = "GetQueryPRM",
         .code = 0x0056,
         .limitMs = 800,
         .request = {},
         .data = {0xFB},
         .call = [](int32_t h, Out& o) { return Pelta_ISO_GetQueryPRM(h, &o.query); },
         .expect = [](Out& o) { o.query = kQuery; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_ISO_GetQueryPRM(h, nullptr); }}},
        {.name = "SetCoilPRM",
         .code = 0x0057,
         .limitMs = 10000,
         .request = {0x11, 0x22},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_ISO_SetCoilPRM(h, 0x11, 0x22); }},
        {.name = "GetCoilPRM",
         .code = 0x0058,
         .limitMs = 800,
         .request = {},
         .data = {0x11, 0x22},
         .call = [](int32_t h, Out& o) { return Pelta_ISO_GetCoilPRM(h, &o.coil[0], &o.coil[1]); },
         .expect = [](Out& o) { o.coil[0] = 0x11, o.coil[1] = 0x22; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out& o) { return Pelta_ISO_GetCoilPRM(h, nullptr, &o.coil[1]); },
                       [](int32_t h, Out& o) { return Pelta_ISO_GetCoilPRM(h, &o.coil[0], nullptr); }}},
        {.name = "SaveSetting",
         .code = 0x005B,
         .limitMs = 10000,
         .request = {},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_ISO_SaveSetting(h); }},
    };
}

TEST(IsoLinkParams, EveryFunctionByItsRow)
{
    for (const auto& row : Rows()) {
        CheckRow(row);
    }
}

class IsoLinkWire : public ProtoTest {};

// Flag, target and action are shifted into payload byte 1 and combined; the mask length in bits
// decides how many mask bytes follow, zero bytes included.
TEST_F(IsoLinkWire, SetSelectPacksByteOneAndSendsTheWholeMaskBytes)
{
    struct Case {
        const char* what;
        uint8_t flag, target, action, bits;
        uint8_t fields;
        uint8_t length;
    };
    const Case cases[] = {
        {"flag 1, target 4", 1, 4, 0, 12, 0x60, 8},
        {"all ones", 1, 7, 7, 12, 0x7F, 8},
        {"a target of 8 spills into the flag's bit", 0, 8, 0, 12, 0x40, 8},
        {"no mask", 0, 0, 0, 0, 0x00, 6},
        {"one bit", 0, 0, 1, 1, 0x01, 7},
        {"eight bits", 0, 1, 0, 8, 0x08, 7},
        {"nine bits", 0, 0, 0, 9, 0x00, 8},
        {"96 bits", 0, 0, 0, 96, 0x00, 18},
        {"255 bits", 0, 0, 0, 255, 0x00, 38},
    };
    IsoSelectParam s = Select();
    for (uint8_t i = 0; i < 32; ++i) {
        s.mask[i] = static_cast<uint8_t>(i % 2 == 0 ? 0x00 : 0xF0 + i);  // zero bytes do not end it
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.written.clear();
        s.flag = c.flag, s.target = c.target, s.action = c.action, s.mask_bits = c.bits;
        chan.Feed(Reply(0x0053, 0));
        ASSERT_EQ(Pelta_ISO_SetSelectPRM(h(), &s), RC_OK);
        const Bytes mask(s.mask, s.mask + (c.bits + 7) / 8);
        EXPECT_EQ(chan.written, Frame(0x0053, Cat({{0x12, c.fields, 0x01, 0x00, 0x20, c.bits}, mask})));
        EXPECT_EQ(chan.written[3], c.length);
    }
}

// The reply must hold exactly the mask bytes that its mask length announces; only those are stored.
TEST_F(IsoLinkWire, GetSelectNeedsTheExactMaskLength)
{
    const Bytes head{0x12, 0x62, 0x01, 0xBE, 0xEF};
    struct Case {
        const char* what;
        uint8_t bits;
        Bytes mask;  // mask bytes in the reply
        int32_t rc;
    };
    const Case cases[] = {
        {"no mask: length byte 7", 0, {}, RC_OK},
        {"12 bits: length byte 9", 12, {0x00, 0xFF}, RC_OK},
        {"full 255-bit mask: length byte 39", 255, Bytes(32, 0x5C), RC_OK},
        {"12 bits, length byte 10", 12, {0x00, 0xFF, 0x33}, RC_BAD_REPLY},
        {"12 bits, length byte 8", 12, {0x00}, RC_BAD_REPLY},
        {"no mask, length byte 8", 0, {0x33}, RC_BAD_REPLY},
        {"255 bits, 31 bytes carried", 255, Bytes(31, 0x5C), RC_BAD_REPLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = head;
        data.push_back(c.bits);
        data.insert(data.end(), c.mask.begin(), c.mask.end());
        chan.Feed(Reply(0x0054, 0, data));
        alignas(IsoSelectParam) uint8_t raw[sizeof(IsoSelectParam) + 4];
        std::memset(raw, kUntouched, sizeof raw);
        auto* s = static_cast<IsoSelectParam*>(static_cast<void*>(raw));
        ASSERT_EQ(Pelta_ISO_GetSelectPRM(h(), s), c.rc);
        if (c.rc != RC_OK) {
            EXPECT_EQ(Bytes(raw, raw + sizeof raw), Bytes(sizeof raw, kUntouched));
            continue;
        }
        EXPECT_EQ(s->pointer, 0xBEEF);
        EXPECT_EQ(s->mask_bits, c.bits);
        EXPECT_EQ(raw[offsetof(IsoSelectParam, reserved)], kUntouched);
        const size_t end = offsetof(IsoSelectParam, mask) + c.mask.size();
        EXPECT_EQ(Bytes(raw + offsetof(IsoSelectParam, mask), raw + end), c.mask);
        EXPECT_EQ(Bytes(raw + end, raw + sizeof raw), Bytes(sizeof raw - end, kUntouched));
    }
}

TEST_F(IsoLinkWire, SetSelectMaskFrames)
{
    chan.Feed(Reply(0x006B, 0));
    EXPECT_EQ(Pelta_ISO_SetSelectMask(h(), 0x0020, 12, kMask), RC_OK);
    EXPECT_EQ(chan.written, (Bytes{0xBD, 0x00, 0x6B, 0x05, 0x00, 0x20, 0x0C, 0xAB, 0xC0, 0x94}));

    // With no mask bits only the three fixed bytes go out.
    chan.written.clear();
    chan.Feed(Reply(0x006B, 0));
    EXPECT_EQ(Pelta_ISO_SetSelectMask(h(), 0xFFFF, 0, kMask), RC_OK);
    EXPECT_EQ(chan.written, Frame(0x006B, {0xFF, 0xFF, 0x00}));

    // Status 0 is success whatever the reply carries.
    for (const Bytes& data : {Bytes{0x01}, Bytes(20, 0xEE), Bytes(254, 0x00)}) {
        SCOPED_TRACE(data.size());
        chan.Feed(Reply(0x006B, 0, data));
        EXPECT_EQ(Pelta_ISO_SetSelectMask(h(), 0x0020, 12, kMask), RC_OK);
    }
}

// The query record is one wire byte, Sel × 8 + flag set × 2 + target, in both families; its
// ranges are tested after the whole handle check.
struct QueryFamily {
    const char* name;
    uint16_t set;
    uint16_t get;
    int32_t (*setFn)(int32_t, const QueryParam*);
    int32_t (*getFn)(int32_t, QueryParam*);
};
const QueryFamily kQueryFamilies[] = {
    {"ISO", 0x0055, 0x0056, &Pelta_ISO_SetQueryPRM, &Pelta_ISO_GetQueryPRM},
    {"GB", 0x0035, 0x0036, &Pelta_GB_SetQueryPRM, &Pelta_GB_GetQueryPRM},
};

TEST_F(IsoLinkWire, SetQueryPacksOneByteAndTestsTheRanges)
{
    struct Case {
        QueryParam q;
        int32_t rc;
        uint8_t wire;
    };
    const Case cases[] = {
        {{0, 0, 0}, RC_OK, 0x00},           {{3, 1, 1}, RC_OK, 0x1B},           {{3, 3, 1}, RC_OK, 0x1F},
        {{2, 2, 0}, RC_OK, 0x14},           {{4, 0, 0}, RC_INVALID_PARAM, 0},   {{0, 4, 0}, RC_INVALID_PARAM, 0},
        {{0, 0, 2}, RC_INVALID_PARAM, 0},   {{0xFF, 0xFF, 0xFF}, RC_INVALID_PARAM, 0},
    };
    for (const auto& f : kQueryFamilies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.q.sel) + "/" + std::to_string(c.q.session) +
                         "/" + std::to_string(c.q.target));
            chan.written.clear();
            chan.Feed(Reply(f.set, 0));
            EXPECT_EQ(f.setFn(h(), &c.q), c.rc);
            EXPECT_EQ(chan.written, c.rc == RC_OK ? Frame(f.set, {c.wire}) : Bytes{});
            if (c.rc != RC_OK) {
                chan.DiscardInput();
                // A range fault loses to the channel tests.
                NoChannel();
                EXPECT_EQ(f.setFn(h(), &c.q), RC_INVALID_HANDLE);
                proto.Attach(&chan);
                EXPECT_EQ(f.setFn(other(), &c.q), RC_INVALID_HANDLE);
                EXPECT_TRUE(chan.written.empty());
            }
        }
    }
    chan.written.clear();
    chan.Feed(Reply(0x0055, 0));
    ASSERT_EQ(Pelta_ISO_SetQueryPRM(h(), &kQuery), RC_OK);
    EXPECT_EQ(chan.written, (Bytes{0xBD, 0x00, 0x55, 0x01, 0x1B, 0xF2}));
}

// Sel is bits 4-3, the flag set bits 2-1, the target bit 0; bits 7 to 5 are ignored.
TEST_F(IsoLinkWire, GetQueryUnpacksOneByte)
{
    struct Case {
        uint8_t wire;
        QueryParam q;
    };
    const Case cases[] = {
        {0xFB, {3, 1, 1}}, {0x00, {0, 0, 0}}, {0xE0, {0, 0, 0}}, {0x1F, {3, 3, 1}}, {0x15, {2, 2, 1}}, {0x0A, {1, 1, 0}},
    };
    for (const auto& f : kQueryFamilies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.wire));
            QueryParam q{0xA5, 0xA5, 0xA5};
            chan.Feed(Reply(f.get, 0, {c.wire}));
            ASSERT_EQ(f.getFn(h(), &q), RC_OK);
            EXPECT_EQ(q.sel, c.q.sel);
            EXPECT_EQ(q.session, c.q.session);
            EXPECT_EQ(q.target, c.q.target);
        }
    }
}

}  // namespace
}  // namespace pelta::test
