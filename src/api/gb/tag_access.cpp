// GB/T 29768 tag access: the ISO starters and collectors under the GB command codes, plus the
// erase command and a lock with three lock bytes. Pelta_GB_GetTagResp is defined with the ISO
// collector it shares its entry point with.
#include "api/air/tags.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;

namespace {
constexpr uint16_t kRead = 0x003E;
constexpr uint16_t kWrite = 0x003F;
constexpr uint16_t kErase = 0x0040;
constexpr uint16_t kLock = 0x0041;
constexpr uint16_t kKill = 0x0042;
}  // namespace

PELTA_API Pelta_GB_ReadTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                           uint8_t count)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::StartWordAccess(link, kRead, option, password, bank, address, count);
}

PELTA_API Pelta_GB_WriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                            uint8_t count, const uint8_t* data)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::StartWrite(link, kWrite, option, password, bank, address, count, data);
}

// The erase request has the read request's layout; its word count is sent as given, 0 included.
PELTA_API Pelta_GB_EraseTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                            uint8_t count)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::StartWordAccess(link, kErase, option, password, bank, address, count);
}

PELTA_API Pelta_GB_LockTag(int32_t handle, const uint8_t* password, uint8_t first, uint8_t second, uint8_t third)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return Command(link, kLock)
        .early(password != nullptr)
        .payload([&](Payload& p) { p.bytes(password, pelta::tags::kPasswordSize).u8(first).u8(second).u8(third); })
        .send();
}

PELTA_API Pelta_GB_KillTag(int32_t handle, const uint8_t* password)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::StartKill(link, kKill, password);
}

PELTA_API Pelta_GB_GetReadTagResp(int32_t handle, TagRespRecord* record, uint8_t* count, uint8_t* data,
                                  uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::CollectReadResp(link, kRead, record, count, data, time_limit_ms);
}
