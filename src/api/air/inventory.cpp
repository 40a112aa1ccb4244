// The inventory exchanges that the ISO and GB families share under their own command codes: a
// starter, a collector of one tag report per call, and the stop.
#include <cstring>

#include "api/air/tags.h"
#include "pelta.h"
#include "protocol/command.h"

namespace pelta::tags {

namespace {

// A tag report: two words, a six-byte block, the UII length n and n UII bytes after the status.
constexpr uint32_t kReportFixed = 12;  // status byte and data 0 to 10
constexpr size_t kOffUiiLength = 10;

}  // namespace

int32_t StartInventory(Link link, uint16_t code, uint8_t option, uint32_t parameter)
{
    return Command(link, code).payload([&](Payload& p) { p.u8(option).u32(parameter); }).send();
}

int32_t CollectTagUii(Link link, uint16_t code, TagUiiRecord* record, uint16_t timeLimitMs)
{
    return Command(link, code, timeLimitMs)
        .late(record != nullptr)
        .receive([&](const Reply& r) -> int32_t {
            if (IsStatusReport(r)) {
                return MapDeviceStatus(r.status());
            }
            if (r.status() != 0 || r.length() < kReportFixed || r.length() != r.data(kOffUiiLength) + kReportFixed) {
                return r.reject();
            }
            const uint8_t n = r.data(kOffUiiLength);
            record->first = r.u16(0);
            record->second = r.u16(2);
            std::memcpy(record->block, r.bytes(4), sizeof record->block);
            record->uii_len = n;
            frame::CopyShort(record->uii, r.bytes(kOffUiiLength + 1), n);
            return RC_OK;
        });
}

namespace {

// True when the input at hand begins with a whole, intact tag report of `code`, which
// CollectTagUii then takes without waiting and without failing. Anything else (a status report, a
// damaged frame, noise, a part of a frame) is left to a call of its own.
bool ReportAtHand(Link link, uint16_t code)
{
    const IDevice* device = link.proto.Device();
    if (device == nullptr) {
        return false;
    }
    const InputAtHand hand = device->Peek();
    const uint8_t* p = hand.bytes;
    if (hand.count <= frame::kOffLength || p[0] != frame::kHeader || frame::Command(p) != code) {
        return false;
    }
    const uint32_t length = p[frame::kOffLength];
    const uint32_t n = length + static_cast<uint32_t>(frame::kOverhead);
    if (hand.count < n || length < kReportFixed || p[frame::kOffStatus] != 0 ||
        length != p[frame::kOffData + kOffUiiLength] + kReportFixed) {
        return false;
    }
    return frame::XorWords(p, n) == 0;
}

}  // namespace

int32_t CollectTagUiis(Link link, uint16_t code, TagUiiRecord* records, uint32_t max, uint32_t* count,
                       uint16_t timeLimitMs)
{
    if (count == nullptr) {
        return RC_INVALID_PARAM;
    }
    *count = 0;
    if (records == nullptr || max == 0) {
        return RC_INVALID_PARAM;
    }
    const int32_t rc = CollectTagUii(link, code, &records[0], timeLimitMs);
    if (rc != RC_OK) {
        return rc;
    }
    uint32_t n = 1;
    while (n < max && ReportAtHand(link, code) && CollectTagUii(link, code, &records[n], timeLimitMs) == RC_OK) {
        ++n;
    }
    *count = n;
    return RC_OK;
}

int32_t StopInventory(Link link, uint16_t code, uint16_t timeLimitMs)
{
    // The stop reply's status is all that counts; whatever data it carries is not looked at.
    return Command(link, code, timeLimitMs).raw([](const Reply& r) { return MapDeviceStatus(r.status()); });
}

}  // namespace pelta::tags
