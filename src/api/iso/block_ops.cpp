// ISO/IEC 18000-63 block write, block erase and block permalock: ordinary exchanges whose reply
// carries a tag error byte besides the device status.
#include <cstring>

#include "api/iso/tag_error.h"
#include "api/air/tags.h"
#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

namespace pelta {

int32_t MapTagError(uint8_t tagError)
{
    switch (tagError) {
    case 0x00: return RC_TAG_OTHER_ERROR;
    case 0x01: return RC_TAG_NOT_SUPPORTED;
    case 0x02: return RC_TAG_INSUFFICIENT_PRIVILEGES;
    case 0x03: return RC_TAG_MEMORY_OVERRUN;
    case 0x04: return RC_TAG_MEMORY_LOCKED;
    case 0x05: return RC_TAG_CRYPTO_SUITE_ERROR;
    case 0x06: return RC_TAG_COMMAND_NOT_ENCAPSULATED;
    case 0x07: return RC_TAG_RESPONSE_BUFFER_OVERFLOW;
    case 0x08: return RC_TAG_SECURITY_TIMEOUT;
    case 0x0B: return RC_TAG_INSUFFICIENT_POWER;
    case 0x88: return RC_TAG_ERROR_88;
    case 0x81: return RC_TAG_ERROR_81;
    case 0x82: return RC_TAG_ERROR_82;
    case 0x83: return RC_TAG_ERROR_83;
    case 0xFF: return RC_OK;
    default: return tagError;
    }
}

}  // namespace pelta

using pelta::Link;
using pelta::Command;
using pelta::MapDeviceStatus;
using pelta::MapTagError;
using pelta::Payload;
using pelta::Reply;
using pelta::tags::kPasswordSize;

namespace {

constexpr uint16_t kBlockWrite = 0x0062;
constexpr uint16_t kBlockErase = 0x0063;
constexpr uint16_t kPermalock = 0x0064;

constexpr int32_t kBlockLimitMs = 1500;
constexpr int32_t kBlockWritePerWordMs = 20;

// Block write: 10 fixed payload bytes and 2 a word must fit the one-byte length field.
constexpr uint16_t kMaxBlockWords = 122;
// Permalock: 8 fixed payload bytes and 2 mask bytes a block; PermalockParam::mask holds as many.
constexpr uint8_t kMaxPermalockBlocks = 123;
static_assert(sizeof(PermalockParam::mask) == 2u * kMaxPermalockBlocks);

// Block write and erase replies: the word count the reader reports, then the tag error byte.
int32_t WordCountVerdict(const Reply& r, uint16_t& reported)
{
    reported = r.u16(0);
    if (r.status() != 0) {
        return MapDeviceStatus(r.status());
    }
    return MapTagError(r.data(2));
}

}  // namespace

int32_t pelta::cmd::ISO_BlockWriteTag(pelta::Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint16_t* count, const uint8_t* data)
{
    Command cmd(link, kBlockWrite, count != nullptr ? kBlockWritePerWordMs * *count + kBlockLimitMs : 0);
    cmd.early(count != nullptr).early(data != nullptr).early(password != nullptr);
    cmd.late(cmd.ok() && *count != 0 && *count <= kMaxBlockWords);
    cmd.payload([&](Payload& p) {
        p.u8(option).bytes(password, kPasswordSize).u8(bank).u16(address).u16(*count).bytes(data, 2u * *count);
    });
    const bool sent = cmd.ok();
    uint16_t reported = 0;  // what the caller finds when the exchange or the reply fails
    const int32_t rc = cmd.raw([&](const Reply& r) -> int32_t {
        // A failure reply carries only the count, a success reply the tag error byte too.
        if (r.length() != (r.status() != 0 ? 3 : 4)) {
            return RC_BAD_REPLY;
        }
        return WordCountVerdict(r, reported);
    });
    if (sent) {
        *count = reported;
    }
    return rc;
}

PELTA_API Pelta_ISO_BlockWriteTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                                  uint16_t address, uint16_t* count, const uint8_t* data)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_BlockWriteTag, option, password, bank, address, count, data);
}

int32_t pelta::cmd::ISO_BlockEraseTag(pelta::Link link, uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint16_t* count)
{
    Command cmd(link, kBlockErase, kBlockLimitMs);
    cmd.early(count != nullptr).early(password != nullptr);
    cmd.late(cmd.ok() && *count != 0);
    cmd.payload([&](Payload& p) { p.u8(option).bytes(password, kPasswordSize).u8(bank).u16(address).u16(*count); });
    const bool sent = cmd.ok();
    uint16_t reported = 0;
    const int32_t rc = cmd.raw([&](const Reply& r) -> int32_t {
        // The erase reply has the same length whatever its status.
        if (r.length() != 4) {
            return RC_BAD_REPLY;
        }
        return WordCountVerdict(r, reported);
    });
    if (sent) {
        *count = reported;
    }
    return rc;
}

PELTA_API Pelta_ISO_BlockEraseTag(int32_t handle, uint8_t option, const uint8_t* password, uint8_t bank,
                                  uint16_t address, uint16_t* count)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_BlockEraseTag, option, password, bank, address, count);
}

int32_t pelta::cmd::ISO_BlockPermalock(pelta::Link link, const uint8_t* password, const PermalockParam* param, uint8_t* out_byte, uint8_t* out_data)
{
    const bool outputs = out_byte != nullptr && out_data != nullptr;
    Command cmd(link, kPermalock, kBlockLimitMs);
    cmd.early(password != nullptr && param != nullptr);
    // Reading the lock bits needs the outputs before anything else; setting them tests them late.
    cmd.early(param == nullptr || param->flag != 0 || outputs);
    cmd.late(outputs);
    // The mask travels only when the flag byte is non-zero.
    const uint8_t blocks = (param != nullptr && param->flag != 0) ? param->range : 0;
    cmd.late(blocks <= kMaxPermalockBlocks);
    cmd.payload([&](Payload& p) {
        p.bytes(password, kPasswordSize)
            .u8((param->flag & 1u) * 4u + (param->bank & 3u))
            .u16(param->pointer)
            .u8(param->range)
            .bytes(param->mask, 2u * blocks);
    });
    const bool sent = cmd.ok();
    uint8_t reported = 0;  // the output byte is cleared once the request has gone out
    const int32_t rc = cmd.raw([&](const Reply& r) -> int32_t {
        // A success reply without data has no tag error byte: the byte there is the check byte.
        if (r.length() < 2 && r.status() == 0) {
            return RC_BAD_REPLY;
        }
        if (r.length() >= 3) {
            // Data 1 is always 0 in a sound reply; the lock bits follow it.
            if (r.data(1) != 0) {
                return RC_INVALID_PARAM;
            }
            std::memcpy(out_data, r.bytes(2), r.length() - 3u);
            reported = r.data(1);
        }
        if (r.status() != 0) {
            return MapDeviceStatus(r.status());
        }
        return MapTagError(r.data(0));
    });
    if (sent) {
        *out_byte = reported;
    }
    return rc;
}

PELTA_API Pelta_ISO_BlockPermalock(int32_t handle, const uint8_t* password, const PermalockParam* param,
                                   uint8_t* out_byte, uint8_t* out_data)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_BlockPermalock, password, param, out_byte, out_data);
}
