// Frame assembly, dispatch, fault injection and stream timing of the reader model.
#include "sim_model.h"

#include <algorithm>

#include "protocol/frame.h"

namespace sim {
namespace {

constexpr uint8_t kHeader = pelta::frame::kHeader;
constexpr uint16_t kUpdate = 0x0012;
constexpr uint8_t kStatusUnknownCommand = 0x01;
constexpr uint64_t kStaleInputMs = 500;
constexpr uint64_t kReportRepeatMs = 1000;

// Bytes that may sit between frames as line noise: never the frame header.
uint8_t NoiseByte(uint32_t i)
{
    const uint8_t b = static_cast<uint8_t>(0x5A + 37 * i);
    return b == kHeader ? 0x00 : b;
}

void Reseal(Bytes& frame)
{
    frame.back() = pelta::frame::Xor(frame.data(), frame.size() - 1);
}

}  // namespace

Reader::Reader(const Config& config) : m_cfg(config)
{
    m_iso = MakePopulation(m_cfg.isoTags, m_cfg.seed, m_cfg, false);
    m_gb = MakePopulation(m_cfg.gbTags, m_cfg.seed ^ 0x9E3779B9u, m_cfg, true);
    m_saved = m_set;
}

Bytes Reader::Frame(uint16_t command, uint8_t status, const Bytes& data)
{
    // A frame carries at most 255 bytes after the length byte: the status and 254 data bytes.
    const size_t n = std::min<size_t>(data.size(), pelta::frame::kMaxPayload - 1);
    Bytes f(pelta::frame::kOverhead + 1 + n);
    pelta::frame::PutHeader(f.data(), command, static_cast<uint8_t>(n + 1));
    f[pelta::frame::kOffStatus] = status;
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), f.begin() + pelta::frame::kOffData);
    Reseal(f);
    return f;
}

void Reader::Input(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<Chunk>& out)
{
    // A host sends each frame in one go: the rest of a frame that stalled this long never comes.
    if (!m_in.empty() && nowMs - m_inLastMs > kStaleInputMs) {
        m_in.clear();
    }
    m_inLastMs = nowMs;
    m_in.insert(m_in.end(), data, data + n);
    size_t pos = 0;
    for (;;) {
        if (m_updateBlocksLeft > 0) {
            // Firmware blocks travel raw, outside the frame format, one block size at a time.
            const size_t block = std::max<uint32_t>(m_cfg.updateBlock, 1);
            if (m_in.size() - pos < block) {
                break;
            }
            pos += block;
            RawBlock(nowMs, out);
            continue;
        }
        while (pos < m_in.size() && m_in[pos] != kHeader) {
            ++pos;
        }
        if (m_in.size() - pos < pelta::frame::kHeaderSize) {
            break;
        }
        const size_t len = pelta::frame::kOverhead + m_in[pos + pelta::frame::kOffLength];
        if (m_in.size() - pos < len) {
            break;
        }
        const Bytes frame(m_in.begin() + static_cast<std::ptrdiff_t>(pos),
                          m_in.begin() + static_cast<std::ptrdiff_t>(pos + len));
        pos += len;
        if (pelta::frame::Xor(frame.data(), frame.size()) != 0) {
            ++m_badFrames;
            continue;
        }
        Handle(frame, nowMs, out);
    }
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(pos));
}

void Reader::Handle(const Bytes& frame, uint64_t nowMs, std::vector<Chunk>& out)
{
    const uint16_t command = pelta::frame::Command(frame.data());
    const Bytes p(frame.begin() + pelta::frame::kOffPayload, frame.end() - 1);
    if (command == kUpdate && m_awaitAck && p.size() == 1 && p[0] <= 1) {
        // The host's answer to an update report: 00 accepts it and the next one follows; 01
        // rejects it and the same report goes out again.
        m_awaitAck = false;
        if (p[0] == 0) {
            ++m_acksOk;
            --m_reportsLeft;
        } else {
            ++m_acksBad;
        }
        if (m_reportsLeft == 0 && m_stream == Stream::UpdateReports) {
            StopStream();
        }
        m_nextDue = nowMs;
        return;
    }
    if (HandleGeneral(command, p, out) || HandleDiag(command, p, nowMs, out) ||
        HandleAir(command, p, nowMs, out)) {
        return;
    }
    Status(command, kStatusUnknownCommand, out);
}

void Reader::Reply(uint16_t command, uint8_t status, const Bytes& data, std::vector<Chunk>& out, uint32_t delayMs)
{
    Emit(Frame(command, status, data), out, delayMs);
}

void Reader::Emit(Bytes frame, std::vector<Chunk>& out, uint32_t delayMs)
{
    const uint16_t command = pelta::frame::Command(frame.data());
    Bytes before;           // noise or an extra frame ahead of this one
    size_t split = 0;       // gap or drop position, 0 for none
    uint32_t gapMs = 0;
    bool drop = false;
    for (FaultRule& rule : m_cfg.faults) {
        if (rule.command >= 0 && static_cast<uint16_t>(rule.command) != command) {
            continue;
        }
        ++rule.seen;
        if (rule.seen < rule.nth || (rule.count != 0 && rule.seen >= rule.nth + rule.count)) {
            continue;
        }
        switch (rule.kind) {
        case FaultRule::Kind::Noise:
            for (uint32_t i = 0; i < rule.value; ++i) {
                before.push_back(NoiseByte(i));
            }
            break;
        case FaultRule::Kind::BadCheck:
            frame.back() = static_cast<uint8_t>(frame.back() ^ 0xFF);
            break;
        case FaultRule::Kind::Gap:
            split = rule.offset;
            gapMs = rule.value;
            break;
        case FaultRule::Kind::Delay:
            delayMs += rule.value;
            break;
        case FaultRule::Kind::Status:
            // A reader that fails a command answers with the status alone.
            frame = Frame(command, static_cast<uint8_t>(rule.value),
                          rule.value == 0 ? Bytes(frame.begin() + pelta::frame::kOffData, frame.end() - 1) : Bytes{});
            break;
        case FaultRule::Kind::StatusFrame: {
            const Bytes extra = Frame(command, static_cast<uint8_t>(rule.value), {});
            before.insert(before.end(), extra.begin(), extra.end());
            break;
        }
        case FaultRule::Kind::Drop:
            split = rule.offset;
            drop = true;
            break;
        }
    }
    if (!before.empty()) {
        out.push_back(Chunk{before, delayMs, false});
        delayMs = 0;
    }
    if (split == 0 || split >= frame.size()) {
        out.push_back(Chunk{frame, delayMs, drop});
        return;
    }
    const auto mid = frame.begin() + static_cast<std::ptrdiff_t>(split);
    out.push_back(Chunk{Bytes(frame.begin(), mid), delayMs, drop});
    if (!drop) {
        out.push_back(Chunk{Bytes(mid, frame.end()), gapMs, false});
    }
}

void Reader::StartStream(Stream s, uint16_t command, uint64_t nowMs)
{
    m_stream = s;
    m_streamCmd = command;
    m_streamIndex = 0;
    m_streamTotal = 0;
    m_seq = 0;
    m_nextDue = nowMs;
}

void Reader::Poll(uint64_t nowMs, std::vector<Chunk>& out)
{
    if (m_stream == Stream::None || nowMs < m_nextDue) {
        return;
    }
    Bytes frame;
    bool more = false;
    switch (m_stream) {
    case Stream::None:
        return;
    case Stream::IsoInventory:
    case Stream::GbInventory:
        more = AirStreamFrame(frame);
        break;
    case Stream::AutoSjc:
    case Stream::Log:
    case Stream::Sens:
        more = DiagStreamFrame(frame);
        break;
    case Stream::UpdateReports:
        if (m_reportsLeft == 0) {
            return;
        }
        // Progress reports without a value, then the final report with its result value. A
        // report that no acknowledgement answers (a garbled frame, say) is sent again.
        frame = m_reportsLeft > 1 ? Frame(kUpdate, 0x10, {}) : Frame(kUpdate, 0x11, {0x00});
        m_awaitAck = true;
        Emit(frame, out, 0);
        m_nextDue = nowMs + kReportRepeatMs;
        return;
    }
    if (!more) {
        StopStream();
        return;
    }
    Emit(frame, out, 0);
    const uint64_t interval = m_cfg.rate == 0 ? 0 : std::max<uint64_t>(1000 / m_cfg.rate, 1);
    m_nextDue = nowMs + interval;
}

int64_t Reader::NextDueMs(uint64_t nowMs) const
{
    if (m_stream == Stream::None || (m_stream == Stream::UpdateReports && m_reportsLeft == 0)) {
        return -1;
    }
    return m_nextDue > nowMs ? static_cast<int64_t>(m_nextDue - nowMs) : 0;
}

void Reader::LinkReset()
{
    m_in.clear();
    StopStream();
    m_updateBlocksLeft = 0;
    m_reportsLeft = 0;
    m_awaitAck = false;
}

void Reader::RawBlock(uint64_t nowMs, std::vector<Chunk>& out)
{
    constexpr uint8_t kAck = 0x06;
    constexpr uint8_t kNak = 0x15;
    ++m_blockAttempts;
    const auto& naks = m_cfg.nakPattern;
    if (std::find(naks.begin(), naks.end(), m_blockAttempts) != naks.end()) {
        out.push_back(Chunk{{kNak}, 0, false});
        return;
    }
    ++m_blocksTaken;
    --m_updateBlocksLeft;
    out.push_back(Chunk{{kAck}, 0, false});
    if (m_updateBlocksLeft == 0) {
        StartStream(Stream::UpdateReports, kUpdate, nowMs);
        m_reportsLeft = 2;
        m_awaitAck = false;
    }
}

}  // namespace sim
