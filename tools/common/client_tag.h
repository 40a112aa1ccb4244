// Tag access on one tag among many, by its UII: the reader's select rule (ISO) or sort rule (GB)
// is set so that only the tag whose UII bank from bit 0x20 equals the UII answers, the access runs,
// and the rule that was in force before is put back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client_air.h"

namespace client {

constexpr uint16_t kUiiPointer = 0x20;  // the UII after the stored CRC and the PC word
constexpr uint8_t kUiiBank = 1;
constexpr size_t kMostSelectUii = 31;  // a mask holds 255 bits

// The answer of an access: the result, the tag that answered and, for a read, its words.
struct TagAnswer {
    int32_t rc = 0;
    std::string step;  // the step that failed
    TagRespRecord tag{};
    std::vector<uint8_t> data;  // read: 2 bytes a word
};

class TagSelection {
public:
    // Reads the rule in force and sets it to `uii` (1 to 31 bytes). rc() says whether that worked.
    // An empty `uii` selects nothing: the accesses go to whichever tag answers.
    TagSelection(pelta_session* s, const Air& air, const std::vector<uint8_t>& uii);
    // Puts the earlier rule back.
    ~TagSelection();
    TagSelection(const TagSelection&) = delete;
    TagSelection& operator=(const TagSelection&) = delete;

    int32_t rc() const { return m_rc; }
    const std::string& step() const { return m_step; }

    // Each access waits up to limitMs for the tag's answer, and fails with RC_BAD_REPLY when a tag
    // other than the selected one answered (a mask matches a longer UII that begins with it too).
    // Write, Lock and Kill first read the selected tag's PC word, so that they change nothing on
    // another tag.
    TagAnswer Read(uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count,
                   uint16_t limitMs);
    TagAnswer Write(uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                    const std::vector<uint8_t>& data, uint16_t limitMs);
    TagAnswer Lock(const uint8_t* password, const uint8_t* lockBytes, uint16_t limitMs);
    TagAnswer Kill(const uint8_t* password, uint16_t limitMs);

private:
    TagAnswer Checked(TagAnswer a) const;
    TagAnswer Verify(uint16_t limitMs);
    // A write, lock or kill: the check of the tag, the start, the tag's answer.
    TagAnswer Change(const std::function<int32_t()>& start, uint16_t code, const char* what, uint16_t limitMs);
    int32_t Put(bool selected);

    pelta_session* m_h;
    const Air& m_air;
    std::vector<uint8_t> m_uii;
    IsoSelectParam m_isoBefore{};
    GbSortParam m_gbBefore{};
    bool m_set = false;
    int32_t m_rc = 0;
    std::string m_step;
};

}  // namespace client
