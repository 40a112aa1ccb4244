// The reader's sensitivity test, whose reply frames are captured into the caller's file.
#include "api/commands.h"
#include "pelta.h"
#include "platform/capture_file.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::CaptureFile;
using pelta::Command;
using pelta::Payload;
using pelta::Reply;

namespace {

constexpr uint16_t kSensitivity = 0x00E7;
// The status byte of each reply frame: more frames follow, or this one is the last.
constexpr uint8_t kLast = 0;
constexpr uint8_t kMore = 1;

}  // namespace

int32_t pelta::cmd::TEST_TestSensitivity(pelta::Link link, uint8_t selector, uint32_t value, int32_t time_limit_ms, const pelta_char16_t* file_name)
{
    const int32_t check = link.proto.CheckHandle(link.handle);
    if (check != RC_OK) {
        return check;
    }
    if (file_name == nullptr) {
        return RC_INVALID_PARAM;
    }
    // The file is closed on every path by its destructor.
    CaptureFile file;
    if (file.Open(file_name) != RC_OK) {
        return RC_INVALID_PARAM;
    }
    int32_t rc = Command(link, kSensitivity, time_limit_ms)
                     .payload([&](Payload& p) { p.u8(selector).u32(value); }).raw([](const Reply&) { return RC_OK; });
    // A capture that lost data to a failed file write is not reported as complete; the frames are
    // still taken to the last one so that none is left on the line.
    bool complete = true;
    while (rc == RC_OK) {
        const Reply r(link.proto);
        if (r.status() != kLast && r.status() != kMore) {
            return pelta::MapDeviceStatus(r.status());
        }
        if (r.length() == 0) {
            return RC_BAD_REPLY;
        }
        if (r.size() > 0 && !file.Write(r.bytes(), r.size())) {
            complete = false;
        }
        if (r.status() == kLast) {
            return complete ? RC_OK : RC_SYSTEM_ERROR;
        }
        rc = link.proto.NextFrame(link.handle, time_limit_ms, kSensitivity);
    }
    return rc;
}

PELTA_API Pelta_TEST_TestSensitivity(int32_t handle, uint8_t selector, uint32_t value, int32_t time_limit_ms,
                                     const pelta_char16_t* file_name)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_TestSensitivity, selector, value, time_limit_ms, file_name);
}
