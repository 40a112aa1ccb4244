// The reader's network settings.
#include <gtest/gtest.h>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

struct Out {
    uint32_t first;
    uint32_t second;
    uint32_t third;
    uint16_t fourth;
};

// Three words and a half-word, each most significant byte first.
const Bytes kSettings{0x01, 0x02, 0x03, 0x04, 0xC0, 0xA8, 0x01, 0x0A, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0xF4};

std::vector<Row<Out>> Rows()
{
    return {
        {.name = "SetNetworkInfo",
         .code = 0x001B,
         .limitMs = 1500,
         .request = kSettings,
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GRL_SetNetworkInfo(h, 0x01020304, 0xC0A8010A, 0xFFFFFF00, 500); }},
        {.name = "GetNetworkInfo",
         .code = 0x001C,
         .limitMs = 800,
         .request = {},
         .data = kSettings,
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetNetworkInfo(h, &o.first, &o.second, &o.third, &o.fourth); },
         .expect = [](Out& o) { o.first = 0x01020304, o.second = 0xC0A8010A, o.third = 0xFFFFFF00, o.fourth = 500; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out& o) { return Pelta_GRL_GetNetworkInfo(h, nullptr, &o.second, &o.third, &o.fourth); },
                       [](int32_t h, Out& o) { return Pelta_GRL_GetNetworkInfo(h, &o.first, nullptr, &o.third, &o.fourth); },
                       [](int32_t h, Out& o) { return Pelta_GRL_GetNetworkInfo(h, &o.first, &o.second, nullptr, &o.fourth); },
                       [](int32_t h, Out& o) { return Pelta_GRL_GetNetworkInfo(h, &o.first, &o.second, &o.third, nullptr); }}},
    };
}

TEST(GrlNetwork, EveryFunctionByItsRow)
{
    for (const auto& row : Rows()) {
        CheckRow(row);
    }
}

}  // namespace
}  // namespace pelta::test
