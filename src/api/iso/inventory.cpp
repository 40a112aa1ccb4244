// ISO/IEC 18000-63 inventory: a starter, a collector of one tag report per call, and the stop.
// The GB inventory runs the same exchanges under its own command codes.
#include <cstring>

#include "api/air/tags.h"
#include "pelta.h"
#include "protocol/command.h"

namespace {
constexpr uint16_t kInventory = 0x005C;
constexpr uint16_t kStop = 0x005D;
}  // namespace

PELTA_API Pelta_ISO_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::StartInventory(link, kInventory, option, parameter);
}

PELTA_API Pelta_ISO_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::CollectTagUii(link, kInventory, record, time_limit_ms);
}

PELTA_API Pelta_ISO_InventoryStop(int32_t handle, uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    const pelta::Link link{pelta::g_proto, handle};
    return pelta::tags::StopInventory(link, kStop, time_limit_ms);
}
