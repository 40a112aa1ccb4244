// The split exchanges that the ISO and GB families share: the same starters and collectors with
// the family's command code as a parameter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pelta.h"
#include "protocol/command.h"

namespace pelta::tags {

// Every access request carries the caller's password as its 4 bytes lie in memory.
inline constexpr size_t kPasswordSize = 4;
// A write request carries 9 fixed bytes and 2 bytes a word in a one-byte length field.
inline constexpr uint8_t kMaxWriteWords = 123;

// A status-only frame with a non-zero status carries the reader's own verdict.
inline bool IsStatusReport(const Reply& r)
{
    return r.length() == 1 && r.status() != 0;
}

// Inventory: the starter writes option and parameter, each tag report arrives under the same code.
int32_t StartInventory(Link link, uint16_t code, uint8_t option, uint32_t parameter);
// Takes one tag report of `code`; the record is written only on success, 11 + UII length bytes.
int32_t CollectTagUii(Link link, uint16_t code, TagUiiRecord* record, uint16_t timeLimitMs);
// Takes up to max tag reports of `code`: waits for the first as CollectTagUii does, then takes
// the reports that are whole at hand behind it. *count gets the number written (0 on failure).
int32_t CollectTagUiis(Link link, uint16_t code, TagUiiRecord* records, uint32_t max, uint32_t* count,
                       uint16_t timeLimitMs);
// Stops an inventory; the reply's status is its only content.
int32_t StopInventory(Link link, uint16_t code, uint16_t timeLimitMs);

// Read (and GB erase): option, password, bank, word address, word count.
int32_t StartWordAccess(Link link, uint16_t code, uint8_t option, const uint8_t* password, uint8_t bank,
                        uint16_t address, uint8_t count);
// Write: the read layout followed by 2 bytes a word; 1 to kMaxWriteWords words.
int32_t StartWrite(Link link, uint16_t code, uint8_t option, const uint8_t* password, uint8_t bank,
                   uint16_t address, uint8_t count, const uint8_t* data);
// Kill: the password alone.
int32_t StartKill(Link link, uint16_t code, const uint8_t* password);
// Takes one access reply of `code` (write, erase, lock, kill): the tag part into the record.
int32_t CollectTagResp(Link link, uint16_t code, TagRespRecord* record, uint16_t timeLimitMs);
// Takes one read reply of `code`: the tag part into the record, the words into `data`.
int32_t CollectReadResp(Link link, uint16_t code, TagRespRecord* record, uint8_t* count, uint8_t* data,
                        uint16_t timeLimitMs);

}  // namespace pelta::tags
