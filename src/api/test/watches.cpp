// The reader's CR, Int and FIFO watches: a set, a switch and a read command each.
#include <cstring>

#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;
using pelta::Reply;

namespace {

constexpr int32_t kWatchLimitMs = 800;
// The CR and Int readers take at most this many records in one reply.
constexpr uint8_t kMaxRecords = 62;
// CR and Int replies: a 16-bit header value and the record count come before the records.
constexpr uint32_t kRecordsAt = 3;
// FIFO replies: a 32-bit header value and the byte count come before the bytes.
constexpr uint32_t kFifoBytesAt = 5;

int32_t SetWatch(Link link, uint16_t code, uint16_t setting)
{
    return Command(link, code, kWatchLimitMs).payload([&](Payload& p) { p.u16(setting); }).run();
}

int32_t SwitchWatch(Link link, uint16_t code, uint8_t on)
{
    return Command(link, code, kWatchLimitMs).early(on <= 1).payload([&](Payload& p) { p.u8(on); }).run();
}

// Reads `wireSize`-byte records into the caller's array. The reported count is checked against
// the caller's capacity and against the bytes the reply actually carries before anything is
// written.
template <class Record, class Decode>
int32_t ReadRecords(Link link, uint16_t code, uint16_t* header, uint8_t* count, Record* records,
                    uint32_t wireSize, Decode decode)
{
    const uint8_t capacity = count != nullptr ? *count : 0;
    return Command(link, code, kWatchLimitMs)
        .early(header != nullptr && count != nullptr && records != nullptr)
        .early(capacity <= kMaxRecords)
        .payload([&](Payload& p) { p.u8(capacity); })
        .run([&](const Reply& r) -> int32_t {
            if (r.size() < kRecordsAt) {
                return RC_BAD_REPLY;
            }
            const uint8_t reported = r.data(2);
            if (reported > capacity) {
                return RC_BUFFER_TOO_SMALL;
            }
            if (r.size() < kRecordsAt + reported * wireSize) {
                return RC_BAD_REPLY;
            }
            *header = r.u16(0);
            *count = reported;
            for (uint32_t i = 0; i < reported; ++i) {
                decode(r, kRecordsAt + i * wireSize, records[i]);
            }
            return RC_OK;
        });
}

}  // namespace

int32_t pelta::cmd::TEST_SetWatchCR(pelta::Link link, uint16_t setting)
{
    return SetWatch(link, 0x00D3, setting);
}

PELTA_API Pelta_TEST_SetWatchCR(int32_t handle, uint16_t setting)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SetWatchCR, setting);
}

// The CR watch's switch carries the watch setting too.
int32_t pelta::cmd::TEST_SwitchWatchCR(pelta::Link link, uint16_t setting, uint8_t on)
{
    return Command(link, 0x00D4, kWatchLimitMs)
        .early(on <= 1)
        .payload([&](Payload& p) { p.u16(setting).u8(on); })
        .run();
}

PELTA_API Pelta_TEST_SwitchWatchCR(int32_t handle, uint16_t setting, uint8_t on)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SwitchWatchCR, setting, on);
}

int32_t pelta::cmd::TEST_ReadCRLog(pelta::Link link, uint16_t* header, uint8_t* count, CrLogRecord* records)
{
    return ReadRecords(link, 0x00D5, header, count, records, 6,
                       [](const Reply& r, uint32_t at, CrLogRecord& rec) {
                           rec.first = r.u16(at);
                           rec.second = r.data(at + 2);
                           rec.third = r.u24(at + 3);
                       });
}

PELTA_API Pelta_TEST_ReadCRLog(int32_t handle, uint16_t* header, uint8_t* count, CrLogRecord* records)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_ReadCRLog, header, count, records);
}

int32_t pelta::cmd::TEST_SetWatchInt(pelta::Link link, uint16_t setting)
{
    return SetWatch(link, 0x00D6, setting);
}

PELTA_API Pelta_TEST_SetWatchInt(int32_t handle, uint16_t setting)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SetWatchInt, setting);
}

int32_t pelta::cmd::TEST_SwitchWatchInt(pelta::Link link, uint8_t on)
{
    return SwitchWatch(link, 0x00D7, on);
}

PELTA_API Pelta_TEST_SwitchWatchInt(int32_t handle, uint8_t on)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SwitchWatchInt, on);
}

int32_t pelta::cmd::TEST_ReadIntStatus(pelta::Link link, uint16_t* header, uint8_t* count, IntStatusRecord* records)
{
    return ReadRecords(link, 0x00D8, header, count, records, 4,
                       [](const Reply& r, uint32_t at, IntStatusRecord& rec) {
                           rec.first = r.data(at);
                           rec.second = r.u24(at + 1);
                       });
}

PELTA_API Pelta_TEST_ReadIntStatus(int32_t handle, uint16_t* header, uint8_t* count, IntStatusRecord* records)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_ReadIntStatus, header, count, records);
}

int32_t pelta::cmd::TEST_SetWatchFifo(pelta::Link link, uint16_t setting)
{
    return SetWatch(link, 0x00D9, setting);
}

PELTA_API Pelta_TEST_SetWatchFifo(int32_t handle, uint16_t setting)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SetWatchFifo, setting);
}

int32_t pelta::cmd::TEST_SwitchWatchFifo(pelta::Link link, uint8_t on)
{
    return SwitchWatch(link, 0x00DA, on);
}

PELTA_API Pelta_TEST_SwitchWatchFifo(int32_t handle, uint8_t on)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_SwitchWatchFifo, on);
}

int32_t pelta::cmd::TEST_ReadFifo(pelta::Link link, uint32_t* header, uint8_t* count, uint8_t* data)
{
    const uint8_t capacity = count != nullptr ? *count : 0;
    return Command(link, 0x00DB, kWatchLimitMs)
        .early(header != nullptr && count != nullptr && data != nullptr)
        .payload([&](Payload& p) { p.u8(capacity); })
        .run([&](const Reply& r) -> int32_t {
            if (r.size() < kFifoBytesAt) {
                return RC_BAD_REPLY;
            }
            const uint8_t reported = r.data(4);
            if (reported > capacity) {
                return RC_BUFFER_TOO_SMALL;
            }
            if (r.size() < kFifoBytesAt + reported) {
                return RC_BAD_REPLY;
            }
            // The one header value of the protocol that travels least significant byte first.
            *header = static_cast<uint32_t>(r.data(0)) | (static_cast<uint32_t>(r.data(1)) << 8) |
                      (static_cast<uint32_t>(r.data(2)) << 16) | (static_cast<uint32_t>(r.data(3)) << 24);
            *count = reported;
            std::memcpy(data, r.bytes(kFifoBytesAt), reported);
            return RC_OK;
        });
}

PELTA_API Pelta_TEST_ReadFifo(int32_t handle, uint32_t* header, uint8_t* count, uint8_t* data)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_ReadFifo, header, count, data);
}
