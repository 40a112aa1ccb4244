// GB/T 29768 inventory: the ISO inventory's exchanges under the GB command codes.
#include "api/air/tags.h"
#include "api/commands.h"
#include "pelta.h"

namespace {
// Pelta_GB_InventoryContinue starts under this code and Pelta_GB_GetTagUii collects under the same
// one, so the two must stay in step. The stop has a code of its own.
constexpr uint16_t kInventory = 0x003C;
constexpr uint16_t kStop = 0x003D;
}  // namespace

int32_t pelta::cmd::GB_InventoryContinue(pelta::Link link, uint8_t option, uint32_t parameter)
{
    return pelta::tags::StartInventory(link, kInventory, option, parameter);
}

PELTA_API Pelta_GB_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_InventoryContinue, option, parameter);
}

int32_t pelta::cmd::GB_GetTagUii(pelta::Link link, TagUiiRecord* record, uint16_t time_limit_ms)
{
    return pelta::tags::CollectTagUii(link, kInventory, record, time_limit_ms);
}

PELTA_API Pelta_GB_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_GetTagUii, record, time_limit_ms);
}

int32_t pelta::cmd::GB_InventoryStop(pelta::Link link, uint16_t time_limit_ms)
{
    return pelta::tags::StopInventory(link, kStop, time_limit_ms);
}

PELTA_API Pelta_GB_InventoryStop(int32_t handle, uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_InventoryStop, time_limit_ms);
}

int32_t pelta::cmd::GB_GetTagUiis(pelta::Link link, TagUiiRecord* records, uint32_t max, uint32_t* count,
                                  uint16_t time_limit_ms)
{
    return pelta::tags::CollectTagUiis(link, kInventory, records, max, count, time_limit_ms);
}
