// GB/T 29768 inventory: the ISO inventory's exchanges under the GB command codes.
#include "api/air/tags.h"
#include "pelta.h"

namespace {
// Pelta_GB_InventoryContinue starts under this code and Pelta_GB_GetTagUii collects under the same
// one, so the two must stay in step. The stop has a code of its own.
constexpr uint16_t kInventory = 0x003C;
constexpr uint16_t kStop = 0x003D;
}  // namespace

PELTA_API Pelta_GB_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter)
{
    // The hold is a local object, so it lasts until the return expression has been evaluated and
    // covers the whole exchange.
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::StartInventory(link, kInventory, option, parameter);
}

PELTA_API Pelta_GB_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::CollectTagUii(link, kInventory, record, time_limit_ms);
}

PELTA_API Pelta_GB_InventoryStop(int32_t handle, uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::StopInventory(link, kStop, time_limit_ms);
}
