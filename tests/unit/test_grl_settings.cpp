// Duty cycle, temperature, sleep time, stored settings and the RF IC register entry.
#include <gtest/gtest.h>

#include "command_table.h"
#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

struct Out {
    uint8_t first;
    uint8_t second;
    uint16_t sleep;
    uint32_t word;
};

std::vector<Row<Out>> Rows()
{
    return {
        {.name = "SetDuty",
         .code = 0x0010,
         .limitMs = 1500,
         .request = {0x02, 0x00, 0x00, 0x01, 0x2C},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GRL_SetDuty(h, 2, 300); }},
        {.name = "GetDuty",
         .code = 0x0011,
         .limitMs = 800,
         .request = {},
         .data = {0x01, 0x12, 0x34, 0x56, 0x78},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetDuty(h, &o.first, &o.word); },
         .expect = [](Out& o) { o.first = 1, o.word = 0x12345678; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out& o) { return Pelta_GRL_GetDuty(h, nullptr, &o.word); },
                       [](int32_t h, Out& o) { return Pelta_GRL_GetDuty(h, &o.first, nullptr); }}},
        // The one command whose reply is awaited after a pause; its limit runs from the pause's end.
        {.name = "SetTemperature",
         .code = 0x0013,
         .limitMs = 2000,
         .request = {0xF6, 0x50},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GRL_SetTemperature(h, 0xF6, 0x50); },
         .pauseMs = 200},
        // Bytes with the top bit set come back bit for bit.
        {.name = "GetTemperature",
         .code = 0x0014,
         .limitMs = 2000,
         .request = {},
         .data = {0xF6, 0x50},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetTemperature(h, &o.first, &o.second); },
         .expect = [](Out& o) { o.first = 0xF6, o.second = 0x50; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out& o) { return Pelta_GRL_GetTemperature(h, nullptr, &o.second); },
                       [](int32_t h, Out& o) { return Pelta_GRL_GetTemperature(h, &o.first, nullptr); }}},
        {.name = "SetSleepTime",
         .code = 0x0019,
         .limitMs = 1500,
         .request = {0x01, 0x2C, 0x01},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GRL_SetSleepTime(h, 300, 1); }},
        {.name = "GetSleepTime",
         .code = 0x001A,
         .limitMs = 800,
         .request = {},
         .data = {0xAB, 0xCD},
         .call = [](int32_t h, Out& o) { return Pelta_GRL_GetSleepTime(h, &o.sleep); },
         .expect = [](Out& o) { o.sleep = 0xABCD; },
         .argTest = ArgTest::kEarly,
         .nullCalls = {[](int32_t h, Out&) { return Pelta_GRL_GetSleepTime(h, nullptr); }}},
        {.name = "SaveSetting",
         .code = 0x000E,
         .limitMs = 10000,
         .request = {},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GRL_SaveSetting(h); }},
        {.name = "RestoreSetting",
         .code = 0x000F,
         .limitMs = 800,
         .request = {},
         .data = {},
         .call = [](int32_t h, Out&) { return Pelta_GRL_RestoreSetting(h); }},
    };
}

TEST(GrlSettings, EveryFunctionByItsRow)
{
    for (const auto& row : Rows()) {
        CheckRow(row);
    }
}

class GrlSettingsWire : public ProtoTest {};

// The pause sits between the whole request and the first read of the reply.
struct PauseProbe {
    static inline const ScriptChannel* chan = nullptr;
    static inline size_t writtenAtPause = 0;
    static inline uint32_t readsAtPause = 0;
    static void Pause(uint32_t ms)
    {
        writtenAtPause = chan->written.size();
        readsAtPause = chan->reads;
        FakeClock::Pause(ms);
    }
};

TEST_F(GrlSettingsWire, TemperaturePausesAfterTheWriteAndBeforeTheFirstRead)
{
    PauseProbe::chan = &chan;
    g_clock = Clock{&FakeClock::Now, &PauseProbe::Pause};
    chan.Feed(Reply(0x0013, 0));
    EXPECT_EQ(Pelta_GRL_SetTemperature(h(), 1, 2), RC_OK);
    EXPECT_EQ(FakeClock::pauses, (std::vector<uint32_t>{200}));
    EXPECT_EQ(PauseProbe::writtenAtPause, 7u);
    EXPECT_EQ(PauseProbe::readsAtPause, 0u);
}

// The RF IC register entry exchanges nothing; it tests the 8-bit argument, then the pointer-sized
// one, then the channel.
TEST_F(GrlSettingsWire, RfIcRegisterEntryTestsAndSendsNothing)
{
    uint8_t reg = 0x5A;
    struct Case {
        const char* what;
        int32_t handle;
        void* reg;
        uint8_t flag;
        bool channel;
        int32_t rc;
    };
    const Case cases[] = {
        {"valid", h(), &reg, 1, true, RC_OK},
        {"handle -1 before the arguments", -1, nullptr, 0, true, RC_INVALID_HANDLE},
        {"zero flag", h(), &reg, 0, true, RC_INVALID_PARAM},
        {"zero flag, no channel", h(), &reg, 0, false, RC_INVALID_PARAM},
        {"null pointer, no channel", h(), nullptr, 1, false, RC_INVALID_PARAM},
        {"no channel", h(), &reg, 1, false, RC_INVALID_HANDLE},
        {"another handle", other(), &reg, 0xFF, true, RC_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        proto.Attach(c.channel ? &chan : nullptr);
        EXPECT_EQ(Pelta_GRL_GetRFIcReg(c.handle, c.reg, c.flag), c.rc);
        EXPECT_EQ(Pelta_GRL_SetRFIcReg(c.handle, c.reg, c.flag), c.rc);
    }
    EXPECT_TRUE(chan.written.empty());
    EXPECT_EQ(chan.reads, 0u);
    EXPECT_EQ(reg, 0x5A);
    // Two names, one entry point. The addresses go through volatile objects: a compiler may assume
    // two distinct declarations never share an address and fold the comparison away.
    void* volatile get = reinterpret_cast<void*>(&Pelta_GRL_GetRFIcReg);
    void* volatile set = reinterpret_cast<void*>(&Pelta_GRL_SetRFIcReg);
    EXPECT_EQ(get, set);
}

}  // namespace
}  // namespace pelta::test
