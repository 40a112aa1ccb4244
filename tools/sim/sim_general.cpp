// General reader commands of the reader model: identity, status, RF output, stored settings,
// network, select/sort and query rules, the RF parameter block and the firmware update.
#include <algorithm>
#include <cstring>

#include "sim_general.h"

namespace sim {
namespace {

// Sub-commands of the framed update command that this reader knows.
constexpr uint8_t kUpdateBegin = 0x01;  // data: block count (u16)
constexpr uint8_t kUpdateAbort = 0x02;
constexpr uint8_t kTransferRequest = 0x43;  // 'C'

// A text field of the identity record, padded with NUL bytes.
void PutText(Bytes& out, const std::string& text, size_t width)
{
    for (size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
}

template <size_t N>
bool Store(uint8_t (&field)[N], const Bytes& p)
{
    if (p.size() != N) {
        return false;
    }
    std::memcpy(field, p.data(), N);
    return true;
}

template <size_t N>
Bytes Load(const uint8_t (&field)[N])
{
    return Bytes(field, field + N);
}

// The default rule of a selector never set: no control bits, pointer 0x20, empty mask.
const Bytes kDefaultRule = {0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00};
const Bytes kDefaultQuery = {0x00, 0x00, 0x00};

}  // namespace

bool GeneralModel::Handle(uint16_t command, const Bytes& p)
{
    // A set that stores its payload and answers with the status alone.
    auto set = [&](bool stored) { Status(command, stored ? PELTA_STATUS_OK : PELTA_STATUS_BAD_REQUEST); };
    switch (command) {
    case 0x0001: {
        // Identity: model and serial number in two 32-byte blocks, then the firmware version.
        Bytes d;
        PutText(d, m_cfg.model, 32);
        PutText(d, m_cfg.serial, 32);
        PutText(d, m_cfg.firmware, 16);
        Reply(command, PELTA_STATUS_OK, d);
        return true;
    }
    case 0x0002:
        Reply(command, PELTA_STATUS_OK, {Hi(m_cfg.statusWord), Lo(m_cfg.statusWord)});
        return true;
    case 0x0003:
        // A reboot comes back with the stored settings and nothing running.
        m_host.StopStream();
        m_host.RestoreSettings();
        Status(command, PELTA_STATUS_OK);
        return true;
    case 0x0004:
        set(Store(m_set.power, p));
        return true;
    case 0x0005:
        Reply(command, PELTA_STATUS_OK, Load(m_set.power));
        return true;
    case 0x0006:
        set(Store(m_set.freq, p));
        return true;
    case 0x0007:
        Reply(command, PELTA_STATUS_OK, Load(m_set.freq));
        return true;
    case 0x0008:
        if (p.size() != 1) {
            Status(command, PELTA_STATUS_BAD_REQUEST);
        } else {
            m_set.antenna = p[0];
            Reply(command, PELTA_STATUS_OK, {m_set.antenna});
        }
        return true;
    case 0x0009:
        Reply(command, PELTA_STATUS_OK, {m_set.antenna});
        return true;
    case 0x000A:
    case 0x000B: {
        // One command each way: 01 value sets, 02 reads; the reader echoes the direction byte.
        uint8_t& value = command == 0x000A ? m_set.modulation : m_set.rfidType;
        if (p.size() == 2 && p[0] == 0x01) {
            value = p[1];
            Reply(command, PELTA_STATUS_OK, {0x01});
        } else if (p.size() == 1 && p[0] == 0x02) {
            Reply(command, PELTA_STATUS_OK, {0x02, value});
        } else {
            Status(command, PELTA_STATUS_BAD_REQUEST);
        }
        return true;
    }
    case 0x000E:
        m_host.SaveSettings();
        Status(command, PELTA_STATUS_OK);
        return true;
    case 0x000F:
        m_host.RestoreSettings();
        Status(command, PELTA_STATUS_OK);
        return true;
    case 0x0010:
        set(Store(m_set.duty, p));
        return true;
    case 0x0011:
        Reply(command, PELTA_STATUS_OK, Load(m_set.duty));
        return true;
    case 0x0012:
        Update(p);
        return true;
    case 0x0013:
        set(Store(m_set.temperature, p));
        return true;
    case 0x0014:
        Reply(command, PELTA_STATUS_OK, Load(m_set.temperature));
        return true;
    case 0x0019:
        set(Store(m_set.sleep, p));
        return true;
    case 0x001A:
        Reply(command, PELTA_STATUS_OK, {m_set.sleep[0], m_set.sleep[1]});
        return true;
    case 0x001B:
        set(Store(m_set.network, p));
        return true;
    case 0x001C:
        Reply(command, PELTA_STATUS_OK, Load(m_set.network));
        return true;
    case 0x0083:
        // Selector, value and four reserved bytes.
        if (p.size() != 6) {
            Status(command, PELTA_STATUS_BAD_REQUEST);
        } else {
            m_set.rfParam[p[0]] = p[1];
            Reply(command, PELTA_STATUS_OK, {p[0]});
        }
        return true;
    case 0x0084:
        if (p.size() != 1) {
            Status(command, PELTA_STATUS_BAD_REQUEST);
        } else {
            const auto it = m_set.rfParam.find(p[0]);
            Reply(command, PELTA_STATUS_OK, {p[0], it == m_set.rfParam.end() ? uint8_t{0} : it->second, 0, 0, 0, 0});
        }
        return true;
    case 0x0087: {
        // Selector, four control bytes, pointer, mask length in bits, the mask's whole bytes.
        if (p.size() < 8 || p.size() != 8 + (p[7] + 7u) / 8u) {
            Status(command, PELTA_STATUS_BAD_REQUEST);
        } else {
            m_set.selectSort[p[0]] = Bytes(p.begin() + 1, p.end());
            Reply(command, PELTA_STATUS_OK, {p[0]});
        }
        return true;
    }
    case 0x0088: {
        if (p.size() != 1) {
            Status(command, PELTA_STATUS_BAD_REQUEST);
            return true;
        }
        const auto it = m_set.selectSort.find(p[0]);
        const Bytes& rule = it == m_set.selectSort.end() ? kDefaultRule : it->second;
        Bytes d;
        d.reserve(1 + rule.size());
        d.push_back(p[0]);
        d.insert(d.end(), rule.begin(), rule.end());
        Reply(command, PELTA_STATUS_OK, d);
        return true;
    }
    case 0x0089:
        if (p.size() != 4) {
            Status(command, PELTA_STATUS_BAD_REQUEST);
        } else {
            m_set.queryCfg[p[0]] = Bytes(p.begin() + 1, p.end());
            Reply(command, PELTA_STATUS_OK, {p[0]});
        }
        return true;
    case 0x008A: {
        if (p.size() != 1) {
            Status(command, PELTA_STATUS_BAD_REQUEST);
            return true;
        }
        const auto it = m_set.queryCfg.find(p[0]);
        const Bytes& cfg = it == m_set.queryCfg.end() ? kDefaultQuery : it->second;
        Bytes d;
        d.reserve(1 + cfg.size());
        d.push_back(p[0]);
        d.insert(d.end(), cfg.begin(), cfg.end());
        Reply(command, PELTA_STATUS_OK, d);
        return true;
    }
    default:
        return false;
    }
}

// The framed update command. Begin answers, then asks for the transfer with 'C'; the blocks that
// follow travel raw (see Input) until the announced count has been taken.
void GeneralModel::Update(const Bytes& p)
{
    constexpr uint16_t kCommand = 0x0012;
    if (p.empty()) {
        Status(kCommand, PELTA_STATUS_BAD_REQUEST);
        return;
    }
    switch (p[0]) {
    case kUpdateBegin: {
        // The count is required: a bare 01 is also what a host's report rejection looks like.
        if (p.size() != 3) {
            Status(kCommand, PELTA_STATUS_BAD_REQUEST);
            return;
        }
        const uint16_t blocks = Be16(&p[1]);
        if (blocks == 0) {
            Status(kCommand, PELTA_STATUS_BAD_REQUEST);
            return;
        }
        m_host.BeginUpdate(blocks);
        Status(kCommand, PELTA_STATUS_OK);
        m_host.SendRaw({kTransferRequest});
        return;
    }
    case kUpdateAbort:
        m_host.AbortUpdate();
        Status(kCommand, PELTA_STATUS_OK);
        return;
    default:
        Status(kCommand, PELTA_STATUS_BAD_REQUEST);
        return;
    }
}

}  // namespace sim
