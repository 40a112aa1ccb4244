// The general reader commands (codes 0x0001 to 0x001C and 0x0081 to 0x008A): identity, status,
// RF output, stored settings, network, select/sort and query rules, the RF parameter block and the
// framed steps of the firmware update.
#pragma once

#include <map>

#include "sim_family.h"

namespace sim {

class GeneralModel final : public Family {
public:
    GeneralModel(Host& host, const Config& config) : Family(host), m_cfg(config) {}

    bool Handle(uint16_t command, const Bytes& p) override;
    bool StreamFrame(Bytes&) override { return false; }
    void Save() override { m_saved = m_set; }
    void Restore() override { m_set = m_saved; }

    uint8_t Antenna() const { return m_set.antenna; }

private:
    // Settings that a Set stores and its Get returns.
    struct Settings {
        uint8_t power[2] = {0x1E, 0x1E};
        uint8_t freq[8] = {0x01, 0x03, 0x84, 0x00, 0x7D, 0x00, 0x32, 0x00};
        uint8_t antenna = 1;
        uint8_t modulation = 0;
        uint8_t rfidType = 0;
        uint8_t duty[5] = {0, 0, 0, 0x03, 0xE8};
        uint8_t temperature[2] = {0x50, 0x46};
        uint8_t sleep[3] = {0, 0, 0};
        uint8_t network[14] = {0x7F, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x13, 0x88};
        std::map<uint8_t, Bytes> selectSort;  // by selector: control 4, pointer 2, mask length, mask
        std::map<uint8_t, Bytes> queryCfg;    // by selector: 3 bytes
        std::map<uint8_t, uint8_t> rfParam;   // commands 0x0083/0x0084, by selector
    };

    void Update(const Bytes& p);

    const Config& m_cfg;
    Settings m_set;
    Settings m_saved;
};

}  // namespace sim
