// GB/T 29768 tag access: the ISO starters and collectors under the GB command codes, plus the
// erase command and a lock with three lock bytes. Pelta_GB_GetTagResp is defined with the ISO
// collector it shares its entry point with.
#include "api/air/tags.h"
#include "api/commands.h"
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

int32_t pelta::cmd::GB_ReadTag(pelta::Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count)
{
    return pelta::tags::StartWordAccess(link, kRead, option, password, bank, address, count);
}

PELTA_API Pelta_GB_ReadTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                           uint8_t count)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_ReadTag, option, password, bank, address, count);
}

int32_t pelta::cmd::GB_WriteTag(pelta::Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count, const uint8_t* data)
{
    return pelta::tags::StartWrite(link, kWrite, option, password, bank, address, count, data);
}

PELTA_API Pelta_GB_WriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                            uint8_t count, const uint8_t* data)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_WriteTag, option, password, bank, address, count, data);
}

// The erase request has the read request's layout; its word count is sent as given, 0 included.
int32_t pelta::cmd::GB_EraseTag(pelta::Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count)
{
    return pelta::tags::StartWordAccess(link, kErase, option, password, bank, address, count);
}

PELTA_API Pelta_GB_EraseTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                            uint8_t count)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_EraseTag, option, password, bank, address, count);
}

int32_t pelta::cmd::GB_LockTag(pelta::Link link, const uint8_t* password, uint8_t first, uint8_t second, uint8_t third)
{
    return Command(link, kLock)
        .early(password != nullptr)
        .payload([&](Payload& p) { p.bytes(password, pelta::tags::kPasswordSize).u8(first).u8(second).u8(third); })
        .send();
}

PELTA_API Pelta_GB_LockTag(int32_t handle, const uint8_t* password, uint8_t first, uint8_t second, uint8_t third)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_LockTag, password, first, second, third);
}

int32_t pelta::cmd::GB_KillTag(pelta::Link link, const uint8_t* password)
{
    return pelta::tags::StartKill(link, kKill, password);
}

PELTA_API Pelta_GB_KillTag(int32_t handle, const uint8_t* password)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_KillTag, password);
}

int32_t pelta::cmd::GB_GetReadTagResp(pelta::Link link, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t time_limit_ms)
{
    return pelta::tags::CollectReadResp(link, kRead, record, count, data, time_limit_ms);
}

PELTA_API Pelta_GB_GetReadTagResp(int32_t handle, TagRespRecord* record, uint8_t* count, uint8_t* data,
                                  uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_GetReadTagResp, record, count, data, time_limit_ms);
}
