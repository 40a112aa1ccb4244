// The air-interface commands (codes 0x0031 to 0x006B): GB/T 29768 and ISO/IEC 18000-63 link
// parameters, inventories, tag access, block operations and the security and link tests, all
// against the two tag populations.
#pragma once

#include "sim_family.h"

namespace sim {

class AirModel final : public Family {
public:
    AirModel(Host& host, const Config& config);

    bool Handle(uint16_t command, const Bytes& p) override;
    // One tag report of the running inventory, or the frame that ends a finite one.
    bool StreamFrame(Bytes& frame) override;
    void Save() override { m_saved = m_set; }
    void Restore() override { m_set = m_saved; }

    std::vector<Tag>& IsoTags() { return m_iso; }
    std::vector<Tag>& GbTags() { return m_gb; }

private:
    struct Settings {
        Settings();
        uint8_t gbRf[5] = {0, 0, 0, 0, 0};
        Bytes gbSort;  // target*4+rule, bank, pointer, mask length, mask
        uint8_t gbQuery = 0;
        uint8_t gbCoil[3] = {0, 0, 0};
        Bytes isoSelect;  // lead, flags, bank, pointer, mask length, mask
        uint8_t isoQuery = 0;
        uint8_t isoCoil[2] = {0, 0};
    };

    void Access(uint16_t command, const Bytes& p);
    void BlockOp(uint16_t command, const Bytes& p);
    Tag* TargetTag(bool gb);
    Bytes AccessHead(const Tag& t) const;
    bool LinkParams(uint16_t command, const Bytes& p);
    bool Security(uint16_t command, const Bytes& p);
    void StartInventory(bool gb, const Bytes& p);
    bool Matches(const Tag& t, bool gb) const;

    const Config& m_cfg;
    Settings m_set;
    Settings m_saved;
    std::vector<Tag> m_iso;
    std::vector<Tag> m_gb;
    uint16_t m_invCmd = 0;         // the starter of the running inventory, which its reports carry
    bool m_invGb = false;          // the running inventory is of the GB population
    uint32_t m_invCursor = 0;      // next population index of the running inventory
    uint32_t m_invRoundsLeft = 0;  // rounds still to run, counting the current one; 0 until the stop command
    bool m_invFinite = false;      // the inventory ends by itself after its rounds
    bool m_invEnded = false;       // the frame that ends a finite inventory has gone out
    uint16_t m_invReads = 0;       // tag reports so far, carried in the report's block
};

}  // namespace sim
