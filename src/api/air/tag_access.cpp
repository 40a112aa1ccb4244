// The tag access exchanges that the ISO and GB families share under their own command codes:
// starters that only write their request, and collectors that take one reply frame per call.
#include <cstring>

#include "api/air/tags.h"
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
    frame::CopyShort(record->uii, r.bytes(kOffUiiLength + 1), n);
}

}  // namespace

int32_t StartWordAccess(Link link, uint16_t code, uint8_t option, const uint8_t* password, uint8_t bank,
                        uint16_t address, uint8_t count)
{
    return Command(link, code)
        .early(password != nullptr)
        .payload([&](Payload& p) { p.u8(option).bytes(password, kPasswordSize).u8(bank).u16(address).u8(count); })
        .send();
}

int32_t StartWrite(Link link, uint16_t code, uint8_t option, const uint8_t* password, uint8_t bank,
                   uint16_t address, uint8_t count, const uint8_t* data)
{
    return Command(link, code)
        .early(data != nullptr)
        .early(password != nullptr)
        .late(count != 0 && count <= kMaxWriteWords)
        .payload([&](Payload& p) {
            p.u8(option).bytes(password, kPasswordSize).u8(bank).u16(address).u8(count).bytes(data, 2u * count);
        })
        .send();
}

int32_t StartKill(Link link, uint16_t code, const uint8_t* password)
{
    return Command(link, code)
        .early(password != nullptr)
        .payload([&](Payload& p) { p.bytes(password, kPasswordSize); })
        .send();
}

int32_t CollectReadResp(Link link, uint16_t code, TagRespRecord* record, uint8_t* count, uint8_t* data,
                        uint16_t timeLimitMs)
{
    return Command(link, code, timeLimitMs)
        .early(record != nullptr && count != nullptr && data != nullptr)
        .receive([&](const Reply& r) -> int32_t {
            if (IsStatusReport(r)) {
                return MapDeviceStatus(r.status());
            }
            if (r.status() != 0 || r.length() < kReadFixed) {
                return r.reject();
            }
            const uint8_t n = r.data(kOffUiiLength);
            // The word count sits behind the UII; a UII that runs past the frame has none.
            if (n + kReadFixed > r.length()) {
                return r.reject();
            }
            const uint8_t w = r.data(kOffUiiLength + 1 + n);
            if (r.length() != n + 2u * w + kReadFixed) {
                return r.reject();
            }
            FillRecord(r, record);
            *count = w;
            std::memcpy(data, r.bytes(kOffUiiLength + 2 + n), 2u * w);
            return RC_OK;
        });
}

int32_t CollectTagResp(Link link, uint16_t code, TagRespRecord* record, uint16_t timeLimitMs)
{
    return Command(link, code, timeLimitMs)
        .early(record != nullptr)
        .receive([&](const Reply& r) -> int32_t {
            if (IsStatusReport(r)) {
                return MapDeviceStatus(r.status());
            }
            if (r.status() != 0 || r.length() < kAccessFixed || r.length() != r.data(kOffUiiLength) + kAccessFixed) {
                return r.reject();
            }
            FillRecord(r, record);
            return RC_OK;
        });
}

}  // namespace pelta::tags
