// The air interface of the emulated reader: GB and ISO link parameters, inventories, tag access,
// block operations and the security and link tests, all against the tag populations.
//
// Tag memory follows the ISO/IEC 18000-63 plan for both air interfaces: bank 0 holds the kill
// password (words 0-1) and the access password (words 2-3), bank 1 the stored CRC (word 0), the PC
// word (word 1) and the UII from word 2, bank 2 the TID and bank 3 the user memory. One block is
// one word; a permalock mask word covers sixteen blocks, its most significant bit the first.
//
// Status bytes this reader sends for its air commands:
//   0x01  the request is malformed (length, bank, count or field out of range)
//   0x12  no tag answered (no live tag matches the select or sort mask)
//   0x14  wrong access or kill password, or the command needs the secured state
//   0x15  the address or count runs past the end of the bank
//   0x16  the memory is locked or permalocked against this access
//   0x17  the tag refuses to be killed (its kill password is zero)
//   0x22  a finite inventory has run all its rounds
// The ISO block commands report the tag's verdict in a tag error byte instead: 0xFF none, 0x01
// not supported, 0x02 insufficient privileges, 0x03 memory overrun, 0x04 memory locked.
//
// Lock bytes: the first names the area (0 kill password, 1 access password, 2 UII bank, 3 TID
// bank, 4 user bank), the second the action (0 unlock, 1 lock, 2 permalock). The third lock byte
// of the GB command, its security-mode configuration, has no effect here.
//
// Access rules: an area that is open can be read and written; a locked area can be written, and
// for the password areas also read, only in the secured state; a permalocked area is never
// written, and a permalocked password never read. A tag is secured when the access password sent
// equals its own; a tag whose access password is zero is secured by a zero password. A non-zero
// password that does not match fails the access.
#include "sim_air.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

constexpr uint8_t kBadRequest = PELTA_STATUS_BAD_REQUEST;
constexpr uint8_t kNoTag = PELTA_STATUS_NO_TAG;
constexpr uint8_t kBadPassword = PELTA_STATUS_ACCESS_DENIED;
constexpr uint8_t kOverrun = PELTA_STATUS_OVERRUN;
constexpr uint8_t kLocked = PELTA_STATUS_LOCKED;
constexpr uint8_t kRefused = PELTA_STATUS_KILL_REFUSED;

constexpr uint8_t kTagNone = 0xFF;
constexpr uint8_t kTagNotSupported = 0x01;
constexpr uint8_t kTagPrivileges = 0x02;
constexpr uint8_t kTagOverrun = 0x03;
constexpr uint8_t kTagLocked = 0x04;

constexpr uint32_t kMaxUiiBytes = 62;  // the PC word's length field counts up to 31 words

enum class Verdict { Ok, BadRequest, BadPassword, Overrun, Locked };

uint8_t StatusOf(Verdict v)
{
    switch (v) {
    case Verdict::Ok: return PELTA_STATUS_OK;
    case Verdict::BadRequest: return kBadRequest;
    case Verdict::BadPassword: return kBadPassword;
    case Verdict::Overrun: return kOverrun;
    case Verdict::Locked: return kLocked;
    }
    return kBadRequest;
}

uint8_t TagErrorOf(Verdict v)
{
    switch (v) {
    case Verdict::Ok: return kTagNone;
    case Verdict::BadRequest: return kTagNotSupported;
    case Verdict::BadPassword: return kTagPrivileges;
    case Verdict::Overrun: return kTagOverrun;
    case Verdict::Locked: return kTagLocked;
    }
    return kTagNotSupported;
}

uint32_t Be32(const uint8_t* b)
{
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

uint16_t WordAt(const Bytes& bank, size_t word)
{
    return 2 * word + 1 < bank.size() ? Be16(&bank[2 * word]) : 0;
}

void PutWord(Bytes& bank, size_t word, uint16_t v)
{
    bank[2 * word] = Hi(v);
    bank[2 * word + 1] = Lo(v);
}

size_t MaskBytes(uint8_t bits) { return (static_cast<size_t>(bits) + 7) / 8; }

// CRC-16 of ISO/IEC 13239 (polynomial 0x1021, preset 0xFFFF, complemented), the tag's stored CRC.
uint16_t Crc16(const uint8_t* data, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return static_cast<uint16_t>(~crc);
}

// Brings the UII and the stored CRC in line with bank 1 after it changed: the PC word's top five
// bits give the UII length in words.
void SyncUii(Tag& t)
{
    Bytes& b = t.banks[1];
    if (b.size() < 4) {
        return;
    }
    const size_t room = b.size() / 2 - 2;
    const size_t words = std::min<size_t>(WordAt(b, 1) >> 11, room);
    t.uii.assign(b.begin() + 4, b.begin() + static_cast<std::ptrdiff_t>(4 + 2 * words));
    PutWord(b, 0, Crc16(&b[2], 2 + 2 * words));
}

// The lock area that holds a word of a bank.
size_t AreaOf(uint8_t bank, size_t word)
{
    if (bank == 0) {
        return word < 2 ? 0 : 1;
    }
    return static_cast<size_t>(bank) + 1;
}

// Whether count words from addr of the bank may be read or written in the given state.
Verdict CheckRange(const Tag& t, uint8_t bank, size_t addr, size_t count, bool write, bool secured)
{
    if (bank > 3) {
        return Verdict::BadRequest;
    }
    const size_t words = t.banks[bank].size() / 2;
    if (addr > words || count > words - addr) {
        return Verdict::Overrun;
    }
    for (size_t w = addr; w < addr + count; ++w) {
        const size_t area = AreaOf(bank, w);
        const uint8_t lock = t.lock[area];
        const bool password = area < 2;
        if (write || password) {
            if (lock == 2 || (lock == 1 && !secured)) {
                return Verdict::Locked;
            }
        }
        if (write) {
            const auto it = t.permalock[bank].find(static_cast<uint32_t>(w / 16));
            if (it != t.permalock[bank].end() && (it->second & (0x8000u >> (w % 16))) != 0) {
                return Verdict::Locked;
            }
        }
    }
    return Verdict::Ok;
}

// The state a tag reaches with the access password sent: secured, open, or a failed access.
Verdict OpenTag(const Tag& t, uint32_t password, bool& secured)
{
    const uint32_t own = t.AccessPassword();
    if (password != 0 && password != own) {
        return Verdict::BadPassword;
    }
    secured = password == own;
    return Verdict::Ok;
}

bool IsGbCommand(uint16_t command) { return command < 0x0050; }

}  // namespace

uint32_t Tag::KillPassword() const { return banks[0].size() >= 4 ? Be32(&banks[0][0]) : 0; }

uint32_t Tag::AccessPassword() const { return banks[0].size() >= 8 ? Be32(&banks[0][4]) : 0; }

uint32_t NextRandom(uint32_t& state)
{
    if (state == 0) {
        state = 0x9E3779B9u;
    }
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::vector<Tag> MakePopulation(uint32_t count, uint32_t seed, const Config& config, bool gb)
{
    uint32_t state = seed * 2654435761u ^ (gb ? 0x6B8B4567u : 0x327B23C6u);
    const auto byte = [&state] { return static_cast<uint8_t>(NextRandom(state) >> 24); };
    const uint32_t uiiBytes = std::min(kMaxUiiBytes, (config.uiiBytes + 1) & ~1u);

    const std::vector<Bytes>& given = gb ? config.gbUiis : config.isoUiis;
    count = std::max(count, static_cast<uint32_t>(given.size()));
    std::vector<Tag> tags(count);
    for (uint32_t i = 0; i < count; ++i) {
        Tag& t = tags[i];
        t.banks[0].assign(8, 0);  // factory passwords are zero

        // Bank 1 leaves room for a UII two words longer, at least eight words of it.
        const bool fixed = i < given.size();
        const uint32_t bytes = fixed ? std::min(kMaxUiiBytes, static_cast<uint32_t>(given[i].size()) & ~1u) : uiiBytes;
        const uint32_t words = bytes / 2;
        Bytes& b1 = t.banks[1];
        b1.assign(2 * (2 + std::max(words + 2, 8u)), 0);
        PutWord(b1, 1, static_cast<uint16_t>(words << 11));
        for (uint32_t k = 0; k < bytes; ++k) {
            b1[4 + k] = fixed ? given[i][k] : byte();
        }
        if (!fixed && bytes >= 2) {  // the last two UII bytes number the tag, so no two tags share a UII
            b1[4 + bytes - 2] = Hi(i);
            b1[4 + bytes - 1] = Lo(i);
        }
        SyncUii(t);

        // TID: class byte, maker and model, then a serial number.
        Bytes& tid = t.banks[2];
        tid = {static_cast<uint8_t>(gb ? 0xE8 : 0xE2), 0x80, 0x11, 0x05};
        for (int k = 0; k < 8; ++k) {
            tid.push_back(byte());
        }
        t.lock[3] = 2;  // the maker's TID cannot be written

        Bytes& user = t.banks[3];
        user.resize(2 * static_cast<size_t>(config.userWords));
        for (auto& v : user) {
            v = byte();
        }
        // RSSI in tenths of a dBm, -30.0 to -69.9 dBm, as a two's-complement word.
        t.rssi = static_cast<uint16_t>(-static_cast<int32_t>(300 + NextRandom(state) % 400));
    }
    return tags;
}

// The rules in force at power-up: the UII bank from word 2 (bit 0x20), with an empty mask.
AirModel::Settings::Settings()
{
    static constexpr uint8_t kGbSort[] = {0x00, 0x01, 0x00, 0x20, 0x00};
    static constexpr uint8_t kIsoSelect[] = {0x00, 0x00, 0x01, 0x00, 0x20, 0x00};
    gbSort.assign(std::begin(kGbSort), std::end(kGbSort));
    isoSelect.assign(std::begin(kIsoSelect), std::end(kIsoSelect));
}

AirModel::AirModel(Host& host, const Config& config) : Family(host), m_cfg(config)
{
    m_iso = MakePopulation(m_cfg.isoTags, m_cfg.seed, m_cfg, false);
    m_gb = MakePopulation(m_cfg.gbTags, m_cfg.seed ^ 0x9E3779B9u, m_cfg, true);
}

bool AirModel::Matches(const Tag& t, bool gb) const
{
    // ISO select: lead, flags, bank, pointer (2), mask length, mask. GB sort: target and rule,
    // bank, pointer (2), mask length, mask.
    const Bytes& s = gb ? m_set.gbSort : m_set.isoSelect;
    const size_t at = gb ? 1 : 2;
    if (s.size() < at + 4) {
        return true;
    }
    const uint8_t bank = s[at];
    const size_t pointer = Be16(&s[at + 1]);
    const uint8_t bits = s[at + 3];
    if (bits == 0) {
        return true;
    }
    if (bank > 3 || s.size() < at + 4 + MaskBytes(bits)) {
        return false;
    }
    const Bytes& mem = t.banks[bank];
    if (pointer + bits > 8 * mem.size()) {
        return false;
    }
    for (size_t k = 0; k < bits; ++k) {
        const size_t b = pointer + k;
        const bool tagBit = (mem[b / 8] >> (7 - b % 8)) & 1;
        const bool maskBit = (s[at + 4 + k / 8] >> (7 - k % 8)) & 1;
        if (tagBit != maskBit) {
            return false;
        }
    }
    return true;
}

Tag* AirModel::TargetTag(bool gb)
{
    for (Tag& t : gb ? m_gb : m_iso) {
        if (!t.killed && Matches(t, gb)) {
            return &t;
        }
    }
    return nullptr;
}

// Six-byte block (RSSI, antenna, channel, two bytes of read count), UII length and UII.
Bytes AirModel::AccessHead(const Tag& t) const
{
    const uint8_t head[] = {Hi(t.rssi), Lo(t.rssi), m_host.Antenna(), 0x00, 0x00, 0x00, static_cast<uint8_t>(t.uii.size())};
    Bytes h = t.uii;
    h.insert(h.begin(), std::begin(head), std::end(head));
    return h;
}

bool AirModel::Handle(uint16_t command, const Bytes& p)
{
    switch (command) {
    case 0x003C:
    case 0x005C:
        StartInventory(command == 0x003C, p);
        return true;
    case 0x003D:
    case 0x005D:
        // The stop answers with status 0 whether or not an inventory ran.
        if (m_host.Streaming(*this)) {
            m_host.StopStream();
        }
        Status(command, PELTA_STATUS_OK);
        return true;
    case 0x003E: case 0x003F: case 0x0040: case 0x0041: case 0x0042:
    case 0x005E: case 0x005F: case 0x0060: case 0x0061:
        Access(command, p);
        return true;
    case 0x0062: case 0x0063: case 0x0064:
        BlockOp(command, p);
        return true;
    default:
        return LinkParams(command, p) || Security(command, p);
    }
}

bool AirModel::LinkParams(uint16_t command, const Bytes& p)
{
    Settings& s = m_set;
    // Set commands take a payload of their own shape; get commands take none.
    const auto set = [&](bool wellFormed, auto store) {
        if (!wellFormed) {
            Status(command, kBadRequest);
            return;
        }
        store();
        Status(command, PELTA_STATUS_OK);
    };
    const auto get = [&](const Bytes& data) {
        if (!p.empty()) {
            Status(command, kBadRequest);
            return;
        }
        Reply(command, PELTA_STATUS_OK, data);
    };
    switch (command) {
    // GB/T 29768
    case 0x0031:
        set(p.size() == 5, [&] { std::copy(p.begin(), p.end(), s.gbRf); });
        return true;
    case 0x0032:
        get(Bytes(s.gbRf, s.gbRf + 5));
        return true;
    case 0x0033: {
        // target * 4 + rule, bank, pointer (2), mask length, mask
        const bool ok = p.size() >= 5 && p.size() == 5 + MaskBytes(p[4]) && ((p[0] >> 2) & 0x0F) <= 4;
        set(ok, [&] { s.gbSort = p; });
        return true;
    }
    case 0x0034:
        get(s.gbSort);
        return true;
    case 0x004B: {
        // pointer (2), mask length, mask: the target, rule and bank stay
        const bool ok = p.size() >= 3 && p.size() == 3 + MaskBytes(p[2]);
        set(ok, [&] {
            Bytes next(s.gbSort.begin(), s.gbSort.begin() + 2);
            next.insert(next.end(), p.begin(), p.end());
            s.gbSort = next;
        });
        return true;
    }
    case 0x0035:
        set(p.size() == 1, [&] { s.gbQuery = static_cast<uint8_t>(p[0] & 0x1F); });
        return true;
    case 0x0036:
        get({s.gbQuery});
        return true;
    case 0x0037:
        set(p.size() == 3, [&] { std::copy(p.begin(), p.end(), s.gbCoil); });
        return true;
    case 0x0038:
        get(Bytes(s.gbCoil, s.gbCoil + 3));
        return true;
    case 0x003B:
        set(p.size() == 0, [&] {
            std::copy(s.gbRf, s.gbRf + 5, m_saved.gbRf);
            m_saved.gbSort = s.gbSort;
            m_saved.gbQuery = s.gbQuery;
            std::copy(s.gbCoil, s.gbCoil + 3, m_saved.gbCoil);
        });
        return true;
    // ISO/IEC 18000-63
    case 0x0053: {
        // lead, flag * 64 + target * 8 + action, bank, pointer (2), mask length, mask
        const bool ok = p.size() >= 6 && p.size() == 6 + MaskBytes(p[5]);
        set(ok, [&] { s.isoSelect = p; });
        return true;
    }
    case 0x0054:
        get(s.isoSelect);
        return true;
    case 0x006B: {
        // pointer (2), mask length, mask: the lead, flags and bank stay
        const bool ok = p.size() >= 3 && p.size() == 3 + MaskBytes(p[2]);
        set(ok, [&] {
            Bytes next(s.isoSelect.begin(), s.isoSelect.begin() + 3);
            next.insert(next.end(), p.begin(), p.end());
            s.isoSelect = next;
        });
        return true;
    }
    case 0x0055:
        set(p.size() == 1, [&] { s.isoQuery = static_cast<uint8_t>(p[0] & 0x1F); });
        return true;
    case 0x0056:
        get({s.isoQuery});
        return true;
    case 0x0057:
        set(p.size() == 2, [&] { std::copy(p.begin(), p.end(), s.isoCoil); });
        return true;
    case 0x0058:
        get(Bytes(s.isoCoil, s.isoCoil + 2));
        return true;
    case 0x005B:
        set(p.size() == 0, [&] {
            m_saved.isoSelect = s.isoSelect;
            m_saved.isoQuery = s.isoQuery;
            std::copy(s.isoCoil, s.isoCoil + 2, m_saved.isoCoil);
        });
        return true;
    default:
        return false;
    }
}

bool AirModel::Security(uint16_t command, const Bytes& p)
{
    switch (command) {
    case 0x0046:
    case 0x0067: {
        if (!p.empty()) {
            Status(command, kBadRequest);
            return true;
        }
        // Eighteen security parameter bytes, fixed for a seed and an air interface.
        uint32_t state = m_cfg.seed ^ (command == 0x0046 ? 0x5A5A0046u : 0x5A5A0067u);
        Bytes data(18);
        for (auto& b : data) {
            b = static_cast<uint8_t>(NextRandom(state) >> 24);
        }
        Reply(command, PELTA_STATUS_OK, data);
        return true;
    }
    case 0x0047:
    case 0x0068:
        Status(command, p.empty() ? PELTA_STATUS_OK : kBadRequest);
        return true;
    case 0x004A:
    case 0x006A: {
        // Two parameter bytes, the 16-bit value, the data length, the data. The reader loops the
        // value and the data back.
        if (p.size() < 6 || p.size() != 6 + static_cast<size_t>(Be16(&p[4]))) {
            Status(command, kBadRequest);
            return true;
        }
        Bytes data;
        data.reserve(p.size() - 4);
        data.insert(data.end(), p.begin() + 2, p.begin() + 4);
        data.insert(data.end(), p.begin() + 6, p.end());
        Reply(command, PELTA_STATUS_OK, data);
        return true;
    }
    default:
        return false;
    }
}

void AirModel::StartInventory(bool gb, const Bytes& p)
{
    const uint16_t command = gb ? 0x003C : 0x005C;
    // Option byte, then the number of rounds (0 runs until the stop command).
    if (p.size() != 5) {
        Status(command, kBadRequest);
        return;
    }
    m_invRoundsLeft = Be32(&p[1]);
    m_invFinite = m_invRoundsLeft != 0;
    m_invCursor = 0;
    m_invEnded = false;
    m_invCmd = command;
    m_invGb = gb;
    m_host.StartStream(*this);
}

bool AirModel::StreamFrame(Bytes& frame)
{
    if (m_invEnded) {
        return false;
    }
    const bool gb = m_invGb;
    std::vector<Tag>& tags = gb ? m_gb : m_iso;
    const bool anyone = std::any_of(tags.begin(), tags.end(), [&](const Tag& t) { return !t.killed && Matches(t, gb); });
    const auto end = [&] {
        m_invEnded = true;
        frame = BuildFrame(m_invCmd, PELTA_STATUS_INVENTORY_DONE, {});
        return true;
    };
    if (!anyone) {
        // A continuous inventory over an empty field has nothing to send; a finite one ends.
        return m_invFinite ? end() : false;
    }
    for (;;) {
        if (m_invCursor >= tags.size()) {
            m_invCursor = 0;
            if (m_invFinite && --m_invRoundsLeft == 0) {
                return end();
            }
        }
        const Tag& t = tags[m_invCursor++];
        if (t.killed || !Matches(t, gb)) {
            continue;
        }
        // PC word, stored CRC, six-byte block, UII length, UII.
        const Bytes& b1 = t.banks[1];
        Bytes data = {Hi(WordAt(b1, 1)), Lo(WordAt(b1, 1)), Hi(WordAt(b1, 0)), Lo(WordAt(b1, 0))};
        Bytes head = AccessHead(t);
        ++m_invReads;
        head[4] = Hi(m_invReads);
        head[5] = Lo(m_invReads);
        data.insert(data.end(), head.begin(), head.end());
        frame = BuildFrame(m_invCmd, PELTA_STATUS_OK, data);
        return true;
    }
}

void AirModel::Access(uint16_t command, const Bytes& p)
{
    const bool gb = IsGbCommand(command);
    enum class Op { Read, Write, Erase, Lock, Kill };
    Op op = Op::Read;
    switch (command) {
    case 0x003E: case 0x005E: op = Op::Read; break;
    case 0x003F: case 0x005F: op = Op::Write; break;
    case 0x0040: op = Op::Erase; break;
    case 0x0041: case 0x0060: op = Op::Lock; break;
    default: op = Op::Kill; break;
    }

    // Payloads: option, password (4), bank, address (2), count[, data] for read, write and erase;
    // password (4) and the lock bytes for lock; password (4) for kill.
    bool wellFormed = false;
    switch (op) {
    case Op::Read: wellFormed = p.size() == 9; break;
    case Op::Erase: wellFormed = p.size() == 9 && p[8] != 0; break;
    case Op::Write: wellFormed = p.size() >= 9 && p[8] != 0 && p.size() == 9 + 2 * static_cast<size_t>(p[8]); break;
    case Op::Lock: wellFormed = p.size() == (gb ? 7u : 6u); break;
    case Op::Kill: wellFormed = p.size() == 4; break;
    }
    if (!wellFormed) {
        Status(command, kBadRequest);
        return;
    }
    Tag* tag = TargetTag(gb);
    if (tag == nullptr) {
        Status(command, kNoTag);
        return;
    }
    Tag& t = *tag;
    const Bytes head = AccessHead(t);  // the tag answers with the UII it was singled out by

    if (op == Op::Kill) {
        const uint32_t password = Be32(&p[0]);
        if (t.KillPassword() == 0) {
            Status(command, kRefused);
        } else if (password != t.KillPassword()) {
            Status(command, kBadPassword);
        } else {
            t.killed = true;
            Reply(command, PELTA_STATUS_OK, head);
        }
        return;
    }

    const size_t pwdAt = op == Op::Lock ? 0 : 1;
    bool secured = false;
    if (OpenTag(t, Be32(&p[pwdAt]), secured) != Verdict::Ok) {
        Status(command, kBadPassword);
        return;
    }

    if (op == Op::Lock) {
        const uint8_t area = p[4];
        const uint8_t action = p[5];
        if (area > 4 || action > 2) {
            Status(command, kBadRequest);
        } else if (!secured) {
            Status(command, kBadPassword);
        } else if (t.lock[area] == 2) {
            Status(command, kLocked);
        } else {
            t.lock[area] = action;
            Reply(command, PELTA_STATUS_OK, head);
        }
        return;
    }

    const uint8_t bank = p[5];
    const size_t addr = Be16(&p[6]);
    size_t count = p[8];
    if (bank > 3) {
        Status(command, kBadRequest);
        return;
    }
    // A read reply carries n + 2w + 9 bytes after the length byte's count: w is bounded by that.
    const size_t maxWords = (246 - t.uii.size()) / 2;
    if (op == Op::Read && count == 0) {  // a count of 0 reads to the end of the bank
        const size_t words = t.banks[bank].size() / 2;
        if (addr >= words) {
            Status(command, kOverrun);
            return;
        }
        count = std::min(words - addr, maxWords);
    }
    const Verdict v = CheckRange(t, bank, addr, count, op != Op::Read, secured);
    if (v != Verdict::Ok) {
        Status(command, StatusOf(v));
        return;
    }
    Bytes& mem = t.banks[bank];
    if (op == Op::Read) {
        if (count > maxWords) {
            Status(command, kBadRequest);
            return;
        }
        Bytes data = head;
        data.push_back(static_cast<uint8_t>(count));
        data.insert(data.end(), mem.begin() + static_cast<std::ptrdiff_t>(2 * addr),
                    mem.begin() + static_cast<std::ptrdiff_t>(2 * (addr + count)));
        Reply(command, PELTA_STATUS_OK, data);
        return;
    }
    for (size_t k = 0; k < 2 * count; ++k) {
        mem[2 * addr + k] = op == Op::Write ? p[9 + k] : 0;
    }
    if (bank == 1) {
        SyncUii(t);
    }
    Reply(command, PELTA_STATUS_OK, head);
}

void AirModel::BlockOp(uint16_t command, const Bytes& p)
{
    if (command == 0x0064) {
        // Password (4), read/lock flag * 4 + bank, block pointer in mask words (2), range R, and
        // in the lock mode the 2R mask bytes. Reply: tag error byte, 0, then in the read mode the
        // R lock words.
        const bool lockMode = p.size() >= 5 && (p[4] & 0x04) != 0;
        const size_t range = p.size() >= 8 ? p[7] : 0;
        if (p.size() < 8 || (p[4] & 0xF8) != 0 || range == 0 || p.size() != 8 + (lockMode ? 2 * range : 0) ||
            (!lockMode && 2 * range + 3 > 255)) {
            Status(command, kBadRequest);
            return;
        }
        Tag* tag = TargetTag(false);
        if (tag == nullptr) {
            Status(command, kNoTag);
            return;
        }
        Tag& t = *tag;
        const uint8_t bank = p[4] & 0x03;
        const size_t pointer = Be16(&p[5]);
        bool secured = false;
        Verdict v = OpenTag(t, Be32(&p[0]), secured);
        if (v == Verdict::Ok && !secured) {
            v = Verdict::BadPassword;
        }
        if (v == Verdict::Ok && bank != 3) {
            v = Verdict::BadRequest;  // only the user bank has permalock bits
        }
        const size_t maskWords = (t.banks[bank].size() / 2 + 15) / 16;
        if (v == Verdict::Ok && (pointer > maskWords || range > maskWords - pointer)) {
            v = Verdict::Overrun;
        }
        if (v != Verdict::Ok) {
            Reply(command, PELTA_STATUS_OK, {TagErrorOf(v), 0x00});
            return;
        }
        auto& bits = t.permalock[bank];
        Bytes data = {kTagNone, 0x00};
        for (size_t k = 0; k < range; ++k) {
            const auto key = static_cast<uint32_t>(pointer + k);
            if (lockMode) {  // permalock bits are only ever set
                const uint16_t add = Be16(&p[8 + 2 * k]);
                if (add != 0) {
                    bits[key] = static_cast<uint16_t>(bits[key] | add);
                }
            } else {
                const auto it = bits.find(key);
                const uint16_t w = it == bits.end() ? 0 : it->second;
                data.push_back(Hi(w));
                data.push_back(Lo(w));
            }
        }
        Reply(command, PELTA_STATUS_OK, data);
        return;
    }

    // Block write and block erase: option, password (4), bank, address (2), count (2)[, data].
    // Block write replies carry the count and the tag error byte on success and the count alone
    // with a non-zero status; block erase replies carry all three either way.
    const bool write = command == 0x0062;
    const auto fail = [&](uint8_t status) {
        Reply(command, status, write ? Bytes{0x00, 0x00} : Bytes{0x00, 0x00, kTagNone});
    };
    const size_t count = p.size() >= 10 ? Be16(&p[8]) : 0;
    if (p.size() < 10 || count == 0 || p.size() != 10 + (write ? 2 * count : 0)) {
        fail(kBadRequest);
        return;
    }
    const uint8_t bank = p[5];
    if (bank > 3) {
        fail(kBadRequest);
        return;
    }
    Tag* tag = TargetTag(false);
    if (tag == nullptr) {
        fail(kNoTag);
        return;
    }
    Tag& t = *tag;
    const size_t addr = Be16(&p[6]);
    bool secured = false;
    Verdict v = OpenTag(t, Be32(&p[1]), secured);
    if (v == Verdict::Ok) {
        v = CheckRange(t, bank, addr, count, true, secured);
    }
    if (v != Verdict::Ok) {
        Reply(command, PELTA_STATUS_OK, {0x00, 0x00, TagErrorOf(v)});
        return;
    }
    Bytes& mem = t.banks[bank];
    for (size_t k = 0; k < 2 * count; ++k) {
        mem[2 * addr + k] = write ? p[10 + k] : 0;
    }
    if (bank == 1) {
        SyncUii(t);
    }
    Reply(command, PELTA_STATUS_OK, {Hi(static_cast<uint32_t>(count)), Lo(static_cast<uint32_t>(count)), kTagNone});
}

}  // namespace sim
