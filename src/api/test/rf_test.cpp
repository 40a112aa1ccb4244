// The reader's RF test modes: select and RF power switches, continuous transmission, the raw
// test commands, the measurement tests and the power-scale bytes.
#include <cstring>

#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;
using pelta::Reply;

namespace {

// Drives the reader's RF test commands, each call being one request and one reply under a hold
// that lasts until the function returns. Arguments are checked before the payload is built, and
// the reply lambdas write to the caller's outputs only after the stated reply length is met. That
// length includes the status byte, so it is one more than the number of data bytes. Switches and
// raw commands use the fixed limit below, continuous transmission stretches it, and the
// measurement tests take their time limit from the caller.
constexpr int32_t kLimitMs = 800;
// Continuous transmission answers when it ends: the wait covers the duration and a margin.
constexpr int32_t kSendDataMarginMs = 100;

}  // namespace

int32_t pelta::cmd::TEST_SwitchSelect(pelta::Link link, uint8_t value)
{
    return Command(link, 0x00DE, kLimitMs).payload([&](Payload& p) { p.u8(value); }).run();
}

PELTA_API Pelta_TEST_SwitchSelect(int32_t handle, uint8_t value)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SwitchSelect, value);
}

int32_t pelta::cmd::TEST_ContinueSendData(pelta::Link link, uint16_t duration_ms, uint8_t second, uint8_t third)
{
    const int32_t wait = duration_ms + kSendDataMarginMs;
    return Command(link, 0x00DF, wait > kLimitMs ? wait : kLimitMs)
        .payload([&](Payload& p) { p.u16(duration_ms).u8(second).u8(third); })
        .run();
}

PELTA_API Pelta_TEST_ContinueSendData(int32_t handle, uint16_t duration_ms, uint8_t second, uint8_t third)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_ContinueSendData, duration_ms, second, third);
}

int32_t pelta::cmd::TEST_Test1(pelta::Link link, uint8_t length, const uint8_t* payload)
{
    return Command(link, 0x00E1, kLimitMs)
        .early(payload != nullptr)
        .payload([&](Payload& p) { p.bytes(payload, length); })
        .run();
}

PELTA_API Pelta_TEST_Test1(int32_t handle, uint8_t length, const uint8_t* payload)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_Test1, length, payload);
}

int32_t pelta::cmd::TEST_Test2(pelta::Link link, uint8_t length, const uint8_t* payload, uint8_t* reply_length, uint8_t* reply)
{
    return Command(link, 0x00E2, kLimitMs)
        .early(payload != nullptr && reply_length != nullptr && reply != nullptr)
        .payload([&](Payload& p) { p.bytes(payload, length); })
        .min_length(1)
        .run([&](const Reply& r) -> int32_t {
            const uint8_t capacity = *reply_length;
            // The caller learns the reply's size even when its buffer is too small for it.
            *reply_length = static_cast<uint8_t>(r.size());
            if (r.size() > capacity) {
                return RC_INVALID_PARAM;
            }
            std::memcpy(reply, r.bytes(), r.size());
            return RC_OK;
        });
}

PELTA_API Pelta_TEST_Test2(int32_t handle, uint8_t length, const uint8_t* payload, uint8_t* reply_length,
                           uint8_t* reply)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_Test2, length, payload, reply_length, reply);
}

int32_t pelta::cmd::TEST_TestTxPower(pelta::Link link, uint8_t setting, int32_t time_limit_ms, uint8_t* result)
{
    return Command(link, 0x00E3, time_limit_ms)
        .late(result != nullptr)
        .payload([&](Payload& p) { p.u8(setting); })
        .length(2)
        .run([&](const Reply& r) { *result = r.data(0); });
}

PELTA_API Pelta_TEST_TestTxPower(int32_t handle, uint8_t setting, int32_t time_limit_ms, uint8_t* result)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_TestTxPower, setting, time_limit_ms, result);
}

int32_t pelta::cmd::TEST_TestSJC(pelta::Link link, int32_t time_limit_ms, uint8_t* r0, uint8_t* r1, uint8_t* r2, uint8_t* r3)
{
    return Command(link, 0x00E4, time_limit_ms)
        .late(r0 != nullptr && r1 != nullptr && r2 != nullptr && r3 != nullptr)
        .length(5)
        .run([&](const Reply& r) {
            *r0 = r.data(0);
            *r1 = r.data(1);
            *r2 = r.data(2);
            *r3 = r.data(3);
        });
}

PELTA_API Pelta_TEST_TestSJC(int32_t handle, int32_t time_limit_ms, uint8_t* r0, uint8_t* r1, uint8_t* r2,
                             uint8_t* r3)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_TestSJC, time_limit_ms, r0, r1, r2, r3);
}

int32_t pelta::cmd::TEST_TestFreqCfg(pelta::Link link, uint32_t config, int32_t time_limit_ms)
{
    return Command(link, 0x00E5, time_limit_ms).payload([&](Payload& p) { p.u32(config); }).length(1).run();
}

PELTA_API Pelta_TEST_TestFreqCfg(int32_t handle, uint32_t config, int32_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_TestFreqCfg, config, time_limit_ms);
}

int32_t pelta::cmd::TEST_TestBlPower(pelta::Link link, uint8_t setting, int32_t time_limit_ms, uint16_t* result)
{
    return Command(link, 0x00E6, time_limit_ms)
        .late(result != nullptr)
        .payload([&](Payload& p) { p.u8(setting); })
        .length(3)
        .run([&](const Reply& r) { *result = r.u16(0); });
}

PELTA_API Pelta_TEST_TestBlPower(int32_t handle, uint8_t setting, int32_t time_limit_ms, uint16_t* result)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_TestBlPower, setting, time_limit_ms, result);
}

int32_t pelta::cmd::TEST_SwitchRfPower(pelta::Link link, uint8_t value)
{
    return Command(link, 0x00E8, kLimitMs).payload([&](Payload& p) { p.u8(value); }).length(1).run();
}

PELTA_API Pelta_TEST_SwitchRfPower(int32_t handle, uint8_t value)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SwitchRfPower, value);
}

int32_t pelta::cmd::TEST_PowerScaleGet(pelta::Link link, uint8_t* s0, uint8_t* s1, uint8_t* s2, uint8_t* s3, uint8_t* s4, uint8_t* s5)
{
    uint8_t* const out[] = {s0, s1, s2, s3, s4, s5};
    bool all = true;
    for (const uint8_t* p : out) {
        all = all && p != nullptr;
    }
    return Command(link, 0x00FA, kLimitMs).late(all).length(7).run([&](const Reply& r) {
        for (size_t i = 0; i < 6; ++i) {
            *out[i] = r.data(i);
        }
    });
}

PELTA_API Pelta_TEST_PowerScaleGet(int32_t handle, uint8_t* s0, uint8_t* s1, uint8_t* s2, uint8_t* s3,
                                   uint8_t* s4, uint8_t* s5)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_PowerScaleGet, s0, s1, s2, s3, s4, s5);
}

int32_t pelta::cmd::TEST_PowerScaleSet(pelta::Link link, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4, uint8_t s5)
{
    return Command(link, 0x00F9, kLimitMs)
        .payload([&](Payload& p) { p.u8(s0).u8(s1).u8(s2).u8(s3).u8(s4).u8(s5); })
        .length(1)
        .run();
}

PELTA_API Pelta_TEST_PowerScaleSet(int32_t handle, uint8_t s0, uint8_t s1, uint8_t s2, uint8_t s3, uint8_t s4,
                                   uint8_t s5)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_PowerScaleSet, s0, s1, s2, s3, s4, s5);
}
