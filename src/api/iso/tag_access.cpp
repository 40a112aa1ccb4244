// ISO/IEC 18000-63 tag access: starters that only write their request, and collectors that take
// one reply frame per call. The GB tag access shares these starters and both collectors.
#include <cstring>

#include "api/air/tags.h"
#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;

namespace {
constexpr uint16_t kRead = 0x005E;
constexpr uint16_t kWrite = 0x005F;
constexpr uint16_t kLock = 0x0060;
constexpr uint16_t kKill = 0x0061;
}  // namespace

int32_t pelta::cmd::ISO_ReadTag(pelta::Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count)
{
    return pelta::tags::StartWordAccess(link, kRead, option, password, bank, address, count);
}

PELTA_API Pelta_ISO_ReadTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                            uint8_t count)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_ReadTag, option, password, bank, address, count);
}

int32_t pelta::cmd::ISO_WriteTag(pelta::Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count, const uint8_t* data)
{
    return pelta::tags::StartWrite(link, kWrite, option, password, bank, address, count, data);
}

PELTA_API Pelta_ISO_WriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                             uint8_t count, const uint8_t* data)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_WriteTag, option, password, bank, address, count, data);
}

int32_t pelta::cmd::ISO_LockTag(pelta::Link link, const uint8_t* password, uint8_t first, uint8_t second)
{
    return Command(link, kLock)
        .early(password != nullptr)
        .payload([&](Payload& p) { p.bytes(password, pelta::tags::kPasswordSize).u8(first).u8(second); })
        .send();
}

PELTA_API Pelta_ISO_LockTag(int32_t handle, const uint8_t* password, uint8_t first, uint8_t second)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_LockTag, password, first, second);
}

int32_t pelta::cmd::ISO_KillTag(pelta::Link link, const uint8_t* password)
{
    return pelta::tags::StartKill(link, kKill, password);
}

PELTA_API Pelta_ISO_KillTag(int32_t handle, const uint8_t* password)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_KillTag, password);
}

int32_t pelta::cmd::ISO_GetReadTagResp(pelta::Link link, TagRespRecord* record, uint8_t* count, uint8_t* data, uint16_t time_limit_ms)
{
    return pelta::tags::CollectReadResp(link, kRead, record, count, data, time_limit_ms);
}

PELTA_API Pelta_ISO_GetReadTagResp(int32_t handle, TagRespRecord* record, uint8_t* count, uint8_t* data,
                                   uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_GetReadTagResp, record, count, data, time_limit_ms);
}

// One collector for the access replies of both families: the caller names the command code.
int32_t pelta::cmd::ISO_GetTagResp(pelta::Link link, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms)
{
    return pelta::tags::CollectTagResp(link, code, record, time_limit_ms);
}

PELTA_API Pelta_ISO_GetTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_GetTagResp, code, record, time_limit_ms);
}

// The GB name of the same entry point (GCC makes the alias on ELF and PE).
PELTA_API Pelta_GB_GetTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms)
    __attribute__((alias("Pelta_ISO_GetTagResp")));
