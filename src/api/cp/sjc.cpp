// The reader's SJC calibration: initialisation, the sensitivity test in three modes, the query in
// three kinds, the manual and automatic SJC runs and the collector of their data frames.
#include <cstring>

#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;
using pelta::Reply;

namespace {

constexpr int32_t kLimitMs = 1500;
constexpr uint8_t kModes = 3;
constexpr uint8_t kQueryKinds = 3;
// The sensitivity test answers with its status and 14 data bytes in every mode.
constexpr uint8_t kSensReply = 15;
// The query parameter block: two unread bytes, three 16-bit values and a single byte.
constexpr size_t kQueryValuesAt = 2;
constexpr size_t kQueryByteAt = 8;
constexpr size_t kSjcBlock = 4;
constexpr uint16_t kAutoSjc = 0x00C9;
// An SJC data frame carries its status, a first byte, and then the bytes the record counts.
constexpr uint8_t kSjcMinReply = 2;

uint16_t HostU16(const uint8_t* p)
{
    uint16_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int32_t StartSjc(Link link, uint16_t code, const uint8_t* block)
{
    return Command(link, code)
        .late(block != nullptr)
        .payload([&](Payload& p) { p.bytes(block, kSjcBlock); })
        .send();
}

}  // namespace

int32_t pelta::cmd::CP_Init(pelta::Link link)
{
    return Command(link, 0x00C1, kLimitMs).length(1).run();
}

PELTA_API Pelta_CP_Init(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::CP_Init);
}

int32_t pelta::cmd::CP_SensTest(pelta::Link link, uint8_t mode, const SensTestParam* param, SensTestResult* result)
{
    const bool full = mode == 0;
    return Command(link, static_cast<uint16_t>(0x00C2 + (mode < kModes ? mode : 0)), kLimitMs)
        .early(param != nullptr && result != nullptr)
        .late(mode < kModes)
        .payload([&](Payload& p) {
            // Mode 0 sends 24 bits of the first setting, modes 1 and 2 only its low byte.
            if (full) {
                p.u24(param->first);
            } else {
                p.u8(param->first);
            }
            p.u8(param->second).u8(param->third).u16(param->fourth).u16(param->fifth).u32(param->sixth);
            p.u8(param->seventh);
        })
        .length(kSensReply)
        .run([&](const Reply& r) {
            // The third value is 24 bits wide in mode 0 and one byte in modes 1 and 2; the
            // single bytes follow it. The last two data bytes of modes 1 and 2 are not used.
            const size_t singles = full ? 11 : 9;
            result->first = r.u32(0);
            result->second = r.u32(4);
            result->third = full ? r.u24(8) : r.data(8);
            result->fourth = r.data(singles);
            result->fifth = r.data(singles + 1);
            result->sixth = r.data(singles + 2);
        });
}

PELTA_API Pelta_CP_SensTest(int32_t handle, uint8_t mode, const SensTestParam* param, SensTestResult* result)
{
    return pelta::OnDefault(handle, pelta::cmd::CP_SensTest, mode, param, result);
}

int32_t pelta::cmd::CP_Query(pelta::Link link, uint8_t kind, uint8_t selector, const uint8_t* block, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t expected_length, uint8_t* result)
{
    const uint8_t required = kind == 0 ? 3 : 5;
    return Command(link, static_cast<uint16_t>(0x00C5 + (kind < kQueryKinds ? kind : 0)), kLimitMs)
        .early(kind < kQueryKinds)
        .late(block != nullptr && result != nullptr)
        .late(expected_length == required)
        .payload([&](Payload& p) {
            p.u8(selector);
            for (size_t i = 0; i < 3; ++i) {
                p.u16(HostU16(block + kQueryValuesAt + 2 * i));
            }
            p.u8(block[kQueryByteAt]).u8(b1).u8(b2).u8(b3);
        })
        .length(static_cast<uint8_t>(required + 1))
        .run([&](const Reply& r) { std::memcpy(result, r.bytes(), required); });
}

PELTA_API Pelta_CP_Query(int32_t handle, uint8_t kind, uint8_t selector, const uint8_t* block, uint8_t b1,
                         uint8_t b2, uint8_t b3, uint8_t expected_length, uint8_t* result)
{
    return pelta::OnDefault(handle, pelta::cmd::CP_Query, kind, selector, block, b1, b2, b3, expected_length, result);
}

int32_t pelta::cmd::CP_ManuSJC(pelta::Link link, const uint8_t* block)
{
    return StartSjc(link, 0x00C8, block);
}

PELTA_API Pelta_CP_ManuSJC(int32_t handle, const uint8_t* block)
{
    return pelta::OnDefault(handle, pelta::cmd::CP_ManuSJC, block);
}

int32_t pelta::cmd::CP_AutoSJC(pelta::Link link, const uint8_t* block)
{
    return StartSjc(link, kAutoSjc, block);
}

PELTA_API Pelta_CP_AutoSJC(int32_t handle, const uint8_t* block)
{
    return pelta::OnDefault(handle, pelta::cmd::CP_AutoSJC, block);
}

// The selector is tested and has no further effect.
int32_t pelta::cmd::CP_GetSJCData(pelta::Link link, uint8_t selector, SjcDataRecord* record, int32_t time_limit_ms)
{
    return Command(link, kAutoSjc, time_limit_ms)
        .early(selector <= 1 && time_limit_ms >= 0 && record != nullptr)
        .receive([&](const Reply& r) -> int32_t {
            if (r.status() != 0) {
                return pelta::MapDeviceStatus(r.status());
            }
            // Without its first byte the frame has no count to give.
            if (r.length() < kSjcMinReply) {
                return r.reject();
            }
            const auto n = static_cast<uint8_t>(r.length() - kSjcMinReply);
            record->first = r.data(0);
            record->count = n;
            std::memcpy(record->data, r.bytes(1), n);
            return RC_OK;
        });
}

PELTA_API Pelta_CP_GetSJCData(int32_t handle, uint8_t selector, SjcDataRecord* record, int32_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::CP_GetSJCData, selector, record, time_limit_ms);
}
