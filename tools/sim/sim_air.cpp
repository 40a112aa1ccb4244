// Air interface of the reader model: populations; the command handlers come with the GB and ISO
// families.
#include "sim_model.h"

namespace sim {

uint32_t NextRandom(uint32_t& state)
{
    if (state == 0) {
        state = 0x2545F491u;
    }
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

uint32_t Tag::KillPassword() const
{
    const Bytes& b = banks[0];
    return b.size() < 4 ? 0 : (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

uint32_t Tag::AccessPassword() const
{
    const Bytes& b = banks[0];
    return b.size() < 8 ? 0 : (uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) | b[7];
}

std::vector<Tag> MakePopulation(uint32_t count, uint32_t seed, const Config& config, bool gb)
{
    uint32_t state = seed ^ (gb ? 0xA5A5A5A5u : 0x5A5A5A5Au);
    std::vector<Tag> tags(count);
    const uint32_t uiiBytes = (config.uiiBytes + 1) & ~1u;
    for (Tag& t : tags) {
        t.uii.resize(uiiBytes);
        for (uint8_t& b : t.uii) {
            b = static_cast<uint8_t>(NextRandom(state));
        }
        t.banks[0].assign(8, 0);
        const uint16_t pc = static_cast<uint16_t>((uiiBytes / 2) << 11);
        t.banks[1] = {0x00, 0x00, static_cast<uint8_t>(pc >> 8), static_cast<uint8_t>(pc)};
        t.banks[1].insert(t.banks[1].end(), t.uii.begin(), t.uii.end());
        t.banks[2] = {0xE2, 0x80, 0x11, 0x05, 0x20, 0x00};
        for (int i = 0; i < 6; ++i) {
            t.banks[2].push_back(static_cast<uint8_t>(NextRandom(state)));
        }
        t.banks[3].assign(size_t{config.userWords} * 2, 0);
        t.rssi = static_cast<uint16_t>(0x0100 + NextRandom(state) % 0x0200);
    }
    return tags;
}

bool Reader::HandleAir(uint16_t, const Bytes&, uint64_t, std::vector<Chunk>&)
{
    return false;
}

bool Reader::AirStreamFrame(Bytes&)
{
    return false;
}

}  // namespace sim
