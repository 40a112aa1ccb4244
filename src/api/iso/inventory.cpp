// ISO/IEC 18000-63 inventory: a starter, a collector of one tag report per call, and the stop.
// The GB inventory runs the same exchanges under its own command codes.
#include <cstring>

#include "api/iso/tag_ops.h"
#include "pelta.h"
#include "protocol/command.h"

namespace pelta::tags {

namespace {

// A tag report: two words, a six-byte block, the UII length n and n UII bytes after the status.
constexpr uint32_t kReportFixed = 12;  // status byte and data 0 to 10
constexpr size_t kOffUiiLength = 10;

}  // namespace

int32_t StartInventory(int32_t handle, uint16_t code, uint8_t option, uint32_t parameter)
{
    return Command(handle, code).payload([&](Payload& p) { p.u8(option).u32(parameter); }).send();
}

int32_t CollectTagUii(int32_t handle, uint16_t code, TagUiiRecord* record, uint16_t timeLimitMs)
{
    return Command(handle, code, timeLimitMs)
        .late(record != nullptr)
        .receive([&](const Reply& r) -> int32_t {
            if (IsStatusReport(r)) {
                return MapDeviceStatus(r.status());
            }
            if (r.status() != 0 || r.length() < kReportFixed || r.length() != r.data(kOffUiiLength) + kReportFixed) {
                return RejectFrame();
            }
            const uint8_t n = r.data(kOffUiiLength);
            record->first = r.u16(0);
            record->second = r.u16(2);
            std::memcpy(record->block, r.bytes(4), sizeof record->block);
            record->uii_len = n;
            std::memcpy(record->uii, r.bytes(kOffUiiLength + 1), n);
            return RC_OK;
        });
}

int32_t StopInventory(int32_t handle, uint16_t code, uint16_t timeLimitMs)
{
    // The stop reply's status is all that counts; whatever data it carries is not looked at.
    return Command(handle, code, timeLimitMs).raw([](const Reply& r) { return MapDeviceStatus(r.status()); });
}

}  // namespace pelta::tags

namespace {
constexpr uint16_t kInventory = 0x005C;
constexpr uint16_t kStop = 0x005D;
}  // namespace

PELTA_API Pelta_ISO_InventoryContinue(int32_t handle, uint8_t option, uint32_t parameter)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::tags::StartInventory(handle, kInventory, option, parameter);
}

PELTA_API Pelta_ISO_GetTagUii(int32_t handle, TagUiiRecord* record, uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::tags::CollectTagUii(handle, kInventory, record, time_limit_ms);
}

PELTA_API Pelta_ISO_InventoryStop(int32_t handle, uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::tags::StopInventory(handle, kStop, time_limit_ms);
}
