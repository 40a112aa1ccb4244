// Select/sort rules and query configuration.
#include <gtest/gtest.h>

#include <cstring>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

struct Out {
    SelectSortParam rule;
    uint8_t config[3];
    uint8_t guard[4];  // after the three configuration bytes
};

constexpr uint8_t kSelector = 0x03;

// Control bytes 1 to 4, pointer 0x0120, a 12-bit mask in two bytes.
SelectSortParam Rule()
{
    SelectSortParam r{};
    std::memset(&r, 0x99, sizeof r);
    r.control[0] = 0x10;
    r.control[1] = 0x20;
    r.control[2] = 0x30;
    r.control[3] = 0x40;
    r.pointer = 0x0120;
    r.mask_bits = 12;
    r.mask[0] = 0xAB;
    r.mask[1] = 0xC0;
    return r;
}
const Bytes kRuleBytes{kSelector, 0x10, 0x20, 0x30, 0x40, 0x01, 0x20, 12, 0xAB, 0xC0};

std::vector<Row<Out>> Rows()
{
    return {
        {.name = "SelectOrSortSet",
         .code = 0x0087,
         .limitMs = 800,
         .request = kRuleBytes,
         .data = {kSelector},
         .call = [](int32_t h, Out&) { const SelectSortParam r = Rule(); return Pelta_GRL_SelectOrSortSet(h, kSelector, &r); },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_SelectOrSortSet(h, kSelector, nullptr); }},
         .echo = 0},
        // Only the two announced mask bytes are stored; the rest of the mask keeps its bytes. One
        // byte short, the reply lacks a mask byte it announces and is refused.
        {.name = "SelectOrSortGet",
         .code = 0x0088,
         .limitMs = 800,
         .request = {kSelector},
         .data = kRuleBytes,
         .call = [](int32_t h, Out& o) { return Pelta_GRL_SelectOrSortGet(h, kSelector, &o.rule); },
         .expect =
             [](Out& o) {
                 o.rule.control[0] = 0x10, o.rule.control[1] = 0x20, o.rule.control[2] = 0x30, o.rule.control[3] = 0x40;
                 o.rule.pointer = 0x0120, o.rule.mask_bits = 12, o.rule.mask[0] = 0xAB, o.rule.mask[1] = 0xC0;
             },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_SelectOrSortGet(h, kSelector, nullptr); }},
         .echo = 0,
         .longerAccepted = true},
        {.name = "QueryCfgSet",
         .code = 0x0089,
         .limitMs = 800,
         .request = {kSelector, 0x01, 0x82, 0xFF},
         .data = {kSelector},
         .call = [](int32_t h, Out&) { const uint8_t c[3] = {0x01, 0x82, 0xFF}; return Pelta_GRL_QueryCfgSet(h, kSelector, c); },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_QueryCfgSet(h, kSelector, nullptr); }},
         .echo = 0},
        {.name = "QueryCfgGet",
         .code = 0x008A,
         .limitMs = 800,
         .request = {kSelector},
         .data = {kSelector, 0x01, 0x82, 0xFF},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_QueryCfgGet(h, kSelector, o.config); },
         .expect = [](Out& o) { o.config[0] = 0x01, o.config[1] = 0x82, o.config[2] = 0xFF; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_QueryCfgGet(h, kSelector, nullptr); }},
         .echo = 0},
    };
}

TEST(GrlSelectQuery, EveryFunctionByItsRow)
{
    for (const auto& row : Rows()) {
        CheckRow(row);
    }
}

class GrlSelectQueryWire : public ProtoTest {};

// The mask length in bits decides how many whole mask bytes go out, and so the length byte.
TEST_F(GrlSelectQueryWire, SetSendsTheWholeBytesOfTheMask)
{
    struct Case {
        uint8_t bits;
        uint8_t length;
    };
    const Case cases[] = {{0, 8}, {1, 9}, {8, 9}, {9, 10}, {255, 40}};
    SelectSortParam rule = Rule();
    for (uint8_t i = 0; i < 32; ++i) {
        rule.mask[i] = static_cast<uint8_t>(0xE0 + i);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.bits));
        chan.written.clear();
        rule.mask_bits = c.bits;
        chan.Feed(Reply(0x0087, 0, {kSelector}));
        ASSERT_EQ(Pelta_GRL_SelectOrSortSet(h(), kSelector, &rule), RC_OK);
        const Bytes mask(rule.mask, rule.mask + (c.bits + 7) / 8);
        EXPECT_EQ(chan.written, Frame(0x0087, Cat({{kSelector, 0x10, 0x20, 0x30, 0x40, 0x01, 0x20, c.bits}, mask})));
        EXPECT_EQ(chan.written[3], c.length);
    }
}

// Replies of every length from 9 on are taken as far as their mask length goes; a mask length
// that announces more bytes than the reply carries leaves the record as it was.
TEST_F(GrlSelectQueryWire, GetTakesTheAnnouncedMaskBytesOnly)
{
    const Bytes head{kSelector, 1, 2, 3, 4, 0xBE, 0xEF};
    struct Case {
        const char* what;
        uint8_t bits;
        Bytes mask;  // mask bytes in the reply
        int32_t rc;
        size_t stored;  // mask bytes stored
    };
    const Case cases[] = {
        {"no mask: length byte 9", 0, {}, RC_OK, 0},
        {"no mask, extra bytes ignored", 0, {0x11, 0x22}, RC_OK, 0},
        {"32 bits: length byte 13", 32, {0x11, 0x22, 0x33, 0x44}, RC_OK, 4},
        {"32 bits, extra byte ignored", 32, {0x11, 0x22, 0x33, 0x44, 0x55}, RC_OK, 4},
        {"full 255-bit mask", 255, Bytes(32, 0x5C), RC_OK, 32},
        {"32 bits announced, 3 carried", 32, {0x11, 0x22, 0x33}, RC_BAD_REPLY, 0},
        {"9 bits announced, none carried", 9, {}, RC_BAD_REPLY, 0},
        {"255 bits announced, 31 carried", 255, Bytes(31, 0x5C), RC_BAD_REPLY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = head;
        data.push_back(c.bits);
        data.insert(data.end(), c.mask.begin(), c.mask.end());
        chan.Feed(Reply(0x0088, 0, data));
        alignas(SelectSortParam) uint8_t raw[sizeof(SelectSortParam) + 4];
        std::memset(raw, kUntouched, sizeof raw);
        auto* rule = static_cast<SelectSortParam*>(static_cast<void*>(raw));
        ASSERT_EQ(Pelta_GRL_SelectOrSortGet(h(), kSelector, rule), c.rc);
        if (c.rc != RC_OK) {
            EXPECT_EQ(Bytes(raw, raw + sizeof raw), Bytes(sizeof raw, kUntouched));
            continue;
        }
        EXPECT_EQ(Bytes(rule->control, rule->control + 4), (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(rule->pointer, 0xBEEF);
        EXPECT_EQ(rule->mask_bits, c.bits);
        const size_t end = offsetof(SelectSortParam, mask) + c.stored;
        EXPECT_EQ(Bytes(raw + offsetof(SelectSortParam, mask), raw + end), Bytes(c.mask.begin(), c.mask.begin() + static_cast<long>(c.stored)));
        EXPECT_EQ(Bytes(raw + end, raw + sizeof raw), Bytes(sizeof raw - end, kUntouched));
    }
}

}  // namespace
}  // namespace pelta::test
