// The reader's device log: sizing it, starting a read-out, and collecting one read-out frame.
#include <cstring>

#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;
using pelta::Reply;

namespace {

constexpr int32_t kLimitMs = 800;
constexpr uint16_t kReadLog = 0x00DD;
// A read-out frame carries its status, the count byte, then the counted log bytes.
constexpr uint32_t kLogBytesAt = 1;

}  // namespace

int32_t pelta::cmd::TEST_SetLogLen(pelta::Link link, uint16_t length)
{
    return Command(link, 0x00DC, kLimitMs).payload([&](Payload& p) { p.u16(length); }).run();
}

PELTA_API Pelta_TEST_SetLogLen(int32_t handle, uint16_t length)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SetLogLen, length);
}

int32_t pelta::cmd::TEST_ReadLog(pelta::Link link)
{
    return Command(link, kReadLog).send();
}

PELTA_API Pelta_TEST_ReadLog(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_ReadLog);
}

int32_t pelta::cmd::TEST_GetReadLogResp(pelta::Link link, uint8_t* count, uint8_t* buffer, uint16_t time_limit_ms)
{
    Command cmd(link, kReadLog, time_limit_ms);
    cmd.early(count != nullptr && buffer != nullptr).late(true);
    // Once the arguments have passed, every failure leaves the count at 0.
    if (cmd.ok()) {
        *count = 0;
    }
    return cmd.receive([&](const Reply& r) -> int32_t {
        if (r.status() != 0) {
            return pelta::MapDeviceStatus(r.status());
        }
        // A frame must carry the count byte and at least the bytes it counts.
        if (r.size() < kLogBytesAt || r.data(0) > r.size() - kLogBytesAt) {
            return r.reject();
        }
        const uint8_t n = r.data(0);
        std::memcpy(buffer, r.bytes(kLogBytesAt), n);
        *count = n;
        return RC_OK;
    });
}

PELTA_API Pelta_TEST_GetReadLogResp(int32_t handle, uint8_t* count, uint8_t* buffer, uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_GetReadLogResp, count, buffer, time_limit_ms);
}
