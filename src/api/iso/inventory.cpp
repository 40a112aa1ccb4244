// ISO/IEC 18000-63 inventory: a starter, a collector of one tag report per call, and the stop.
// The GB inventory runs the same exchanges under its own command codes.
#include <cstring>

#include "api/air/tags.h"
#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

namespace {
constexpr uint16_t kInventory = 0x005C;
constexpr uint16_t kStop = 0x005D;
}  // namespace

int32_t pelta::cmd::ISO_InventoryContinue(pelta::Link link, uint8_t option, uint32_t parameter)
{
    return pelta::tags::StartInventory(link, kInventory, option, parameter);
}

PELTA_API Pelta_ISO_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_InventoryContinue, option, parameter);
}

int32_t pelta::cmd::ISO_GetTagUii(pelta::Link link, TagUiiRecord* record, uint16_t time_limit_ms)
{
    return pelta::tags::CollectTagUii(link, kInventory, record, time_limit_ms);
}

PELTA_API Pelta_ISO_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_GetTagUii, record, time_limit_ms);
}

int32_t pelta::cmd::ISO_InventoryStop(pelta::Link link, uint16_t time_limit_ms)
{
    return pelta::tags::StopInventory(link, kStop, time_limit_ms);
}

PELTA_API Pelta_ISO_InventoryStop(int32_t handle, uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_InventoryStop, time_limit_ms);
}

int32_t pelta::cmd::ISO_GetTagUiis(pelta::Link link, TagUiiRecord* records, uint32_t max, uint32_t* count,
                                   uint16_t time_limit_ms)
{
    return pelta::tags::CollectTagUiis(link, kInventory, records, max, count, time_limit_ms);
}
