#include "client_tag.h"

#include <algorithm>
#include <cstring>

namespace client {

namespace {
bool IsGb(const Air& air) { return &air == &kGb; }
}  // namespace

TagSelection::TagSelection(pelta_session* s, const Air& air, const std::vector<uint8_t>& uii)
    : m_h(s), m_air(air), m_uii(uii)
{
    if (uii.empty()) {
        return;  // no UII: whichever tag answers, the rule in force untouched
    }
    if (uii.size() > kMostSelectUii) {
        m_rc = RC_INVALID_PARAM;
        m_step = "selecting the tag (a UII of 1 to 31 bytes)";
        return;
    }
    m_rc = IsGb(air) ? pelta_gb_get_sort_prm(m_h, &m_gbBefore) : pelta_iso_get_select_prm(m_h, &m_isoBefore);
    if (m_rc != RC_OK) {
        m_step = IsGb(air) ? "reading the sort rule" : "reading the select rule";
        return;
    }
    m_rc = Put(true);
    if (m_rc != RC_OK) {
        m_step = IsGb(air) ? "setting the sort rule to the tag's UII" : "setting the select rule to the tag's UII";
        return;
    }
    m_set = true;
}

TagSelection::~TagSelection()
{
    if (m_set) {
        (void)Put(false);
    }
}

int32_t TagSelection::Put(bool selected)
{
    // ISO's select record and GB's sort record name the bank, pointer and mask alike.
    auto aim = [this, selected](auto p) {
        if (selected) {
            p.bank = kUiiBank;
            p.pointer = kUiiPointer;
            p.mask_bits = static_cast<uint8_t>(8 * m_uii.size());
            std::memset(p.mask, 0, sizeof p.mask);
            std::copy(m_uii.begin(), m_uii.end(), p.mask);
        }
        return p;
    };
    if (IsGb(m_air)) {
        const GbSortParam p = aim(m_gbBefore);
        return pelta_gb_set_sort_prm(m_h, &p);
    }
    const IsoSelectParam p = aim(m_isoBefore);
    return pelta_iso_set_select_prm(m_h, &p);
}

TagAnswer TagSelection::Checked(TagAnswer a) const
{
    if (a.rc == RC_OK && !m_uii.empty() && !std::equal(m_uii.begin(), m_uii.end(), a.tag.uii, a.tag.uii + a.tag.uii_len)) {
        a.rc = RC_BAD_REPLY;
        a.step = "checking that the selected tag answered (another tag, whose UII begins with it, did)";
    }
    return a;
}

TagAnswer TagSelection::Read(uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address, uint8_t count,
                             uint16_t limitMs)
{
    TagAnswer a;
    if ((a.rc = m_rc) != RC_OK || (a.rc = m_air.read(m_h, option, password, bank, address, count)) != RC_OK) {
        a.step = m_rc != RC_OK ? m_step : "starting the read";
        return a;
    }
    uint8_t words = 0;
    uint8_t data[256];
    if ((a.rc = m_air.read_resp(m_h, &a.tag, &words, data, limitMs)) != RC_OK) {
        a.step = "reading the tag";
        return a;
    }
    a.data.assign(data, data + 2u * words);
    return Checked(a);
}

TagAnswer TagSelection::Verify(uint16_t limitMs)
{
    // The PC word of the UII bank: which tag answers to the rule. A mask matches every UII that
    // begins with it, so a tag with a longer UII could answer; it is found here, before anything
    // is changed, and not after.
    static const uint8_t kNoPassword[4] = {};
    if (m_uii.empty()) {
        return {};
    }
    return Read(0, kNoPassword, kUiiBank, 1, 1, limitMs);
}

TagAnswer TagSelection::Change(const std::function<int32_t()>& start, uint16_t code, const char* what,
                               uint16_t limitMs)
{
    if (auto v = Verify(limitMs); v.rc != RC_OK) {
        return v;
    }
    TagAnswer a;
    if ((a.rc = m_rc) != RC_OK || (a.rc = start()) != RC_OK) {
        a.step = m_rc != RC_OK ? m_step : std::string("starting the ") + what;
        return a;
    }
    if ((a.rc = m_air.tag_resp(m_h, code, &a.tag, limitMs)) != RC_OK) {
        a.step = std::string("the tag's answer to the ") + what;
        return a;
    }
    return Checked(a);
}

TagAnswer TagSelection::Write(uint8_t option, const uint8_t* password, uint8_t bank, uint16_t address,
                              const std::vector<uint8_t>& data, uint16_t limitMs)
{
    const auto words = static_cast<uint8_t>(data.size() / 2);
    return Change([&] { return m_air.write(m_h, option, password, bank, address, words, data.data()); },
                  m_air.write_code, "write", limitMs);
}

TagAnswer TagSelection::Lock(const uint8_t* password, const uint8_t* lockBytes, uint16_t limitMs)
{
    return Change([&] { return m_air.lock(m_h, password, lockBytes); }, m_air.lock_code, "lock", limitMs);
}

TagAnswer TagSelection::Kill(const uint8_t* password, uint16_t limitMs)
{
    return Change([&] { return m_air.kill(m_h, password); }, m_air.kill_code, "kill", limitMs);
}

}  // namespace client
