// ISO/IEC 18000-63 tag access: starters that only write their request, and collectors that take
// one reply frame per call. The GB tag access shares these starters and both collectors.
#include <cstring>

#include "api/iso/tag_ops.h"
#include "pelta.h"
#include "protocol/command.h"

namespace pelta::tags {

namespace {

// Access reply: six-byte block, UII length n, n UII bytes; read reply: then w and 2w word bytes.
constexpr size_t kOffUiiLength = 6;
constexpr uint32_t kAccessFixed = 8;  // status byte and data 0 to 6
constexpr uint32_t kReadFixed = 9;    // the same and the word count

void FillRecord(const Reply& r, TagRespRecord* record)
{
    const uint8_t n = r.data(kOffUiiLength);
    std::memcpy(record->block, r.bytes(0), sizeof record->block);
    record->uii_len = n;
    std::memcpy(record->uii, r.bytes(kOffUiiLength + 1), n);
}

}  // namespace

int32_t StartWordAccess(int32_t handle, uint16_t code, uint8_t option, const uint8_t* password, uint8_t bank,
                        uint16_t address, uint8_t count)
{
    return Command(handle, code)
        .early(password != nullptr)
        .payload([&](Payload& p) { p.u8(option).bytes(password, kPasswordSize).u8(bank).u16(address).u8(count); })
        .send();
}

int32_t StartWrite(int32_t handle, uint16_t code, uint8_t option, const uint8_t* password, uint8_t bank,
                   uint16_t address, uint8_t count, const uint8_t* data)
{
    return Command(handle, code)
        .early(data != nullptr)
        .early(password != nullptr)
        .late(count != 0 && count <= kMaxWriteWords)
        .payload([&](Payload& p) {
            p.u8(option).bytes(password, kPasswordSize).u8(bank).u16(address).u8(count).bytes(data, 2u * count);
        })
        .send();
}

int32_t StartKill(int32_t handle, uint16_t code, const uint8_t* password)
{
    return Command(handle, code)
        .early(password != nullptr)
        .payload([&](Payload& p) { p.bytes(password, kPasswordSize); })
        .send();
}

int32_t CollectReadResp(int32_t handle, uint16_t code, TagRespRecord* record, uint8_t* count, uint8_t* data,
                        uint16_t timeLimitMs)
{
    return Command(handle, code, timeLimitMs)
        .early(record != nullptr && count != nullptr && data != nullptr)
        .receive([&](const Reply& r) -> int32_t {
            if (IsStatusReport(r)) {
                return MapDeviceStatus(r.status());
            }
            if (r.status() != 0 || r.length() < kReadFixed) {
                return RejectFrame();
            }
            const uint8_t n = r.data(kOffUiiLength);
            // The word count sits behind the UII; a UII that runs past the frame has none.
            if (n + kReadFixed > r.length()) {
                return RejectFrame();
            }
            const uint8_t w = r.data(kOffUiiLength + 1 + n);
            if (r.length() != n + 2u * w + kReadFixed) {
                return RejectFrame();
            }
            FillRecord(r, record);
            *count = w;
            std::memcpy(data, r.bytes(kOffUiiLength + 2 + n), 2u * w);
            return RC_OK;
        });
}

namespace {

int32_t CollectTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t timeLimitMs)
{
    return Command(handle, code, timeLimitMs)
        .early(record != nullptr)
        .receive([&](const Reply& r) -> int32_t {
            if (IsStatusReport(r)) {
                return MapDeviceStatus(r.status());
            }
            if (r.status() != 0 || r.length() < kAccessFixed || r.length() != r.data(kOffUiiLength) + kAccessFixed) {
                return RejectFrame();
            }
            FillRecord(r, record);
            return RC_OK;
        });
}

}  // namespace

}  // namespace pelta::tags

using pelta::Command;
using pelta::Payload;

namespace {
constexpr uint16_t kRead = 0x005E;
constexpr uint16_t kWrite = 0x005F;
constexpr uint16_t kLock = 0x0060;
constexpr uint16_t kKill = 0x0061;
}  // namespace

PELTA_API Pelta_ISO_ReadTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                            uint8_t count)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::tags::StartWordAccess(handle, kRead, option, password, bank, address, count);
}

PELTA_API Pelta_ISO_WriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                             uint8_t count, const uint8_t* data)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::tags::StartWrite(handle, kWrite, option, password, bank, address, count, data);
}

PELTA_API Pelta_ISO_LockTag(int32_t handle, const uint8_t* password, uint8_t first, uint8_t second)
{
    const pelta::CallHold held(pelta::g_proto);
    return Command(handle, kLock)
        .early(password != nullptr)
        .payload([&](Payload& p) { p.bytes(password, pelta::tags::kPasswordSize).u8(first).u8(second); })
        .send();
}

PELTA_API Pelta_ISO_KillTag(int32_t handle, const uint8_t* password)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::tags::StartKill(handle, kKill, password);
}

PELTA_API Pelta_ISO_GetReadTagResp(int32_t handle, TagRespRecord* record, uint8_t* count, uint8_t* data,
                                   uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::tags::CollectReadResp(handle, kRead, record, count, data, time_limit_ms);
}

// One collector for the access replies of both families: the caller names the command code.
PELTA_API Pelta_ISO_GetTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    return pelta::tags::CollectTagResp(handle, code, record, time_limit_ms);
}

// The GB name of the same entry point (GCC makes the alias on ELF and PE).
PELTA_API Pelta_GB_GetTagResp(int32_t handle, uint16_t code, TagRespRecord* record, uint16_t time_limit_ms)
    __attribute__((alias("Pelta_ISO_GetTagResp")));
