// Frame assembly, dispatch, fault injection and stream timing of the reader model.
#include "sim_model.h"

#include <algorithm>

#include "protocol/frame.h"

namespace sim {
namespace {

constexpr uint8_t kHeader = pelta::frame::kHeader;
constexpr uint16_t kUpdate = 0x0012;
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

Bytes BuildFrame(uint16_t command, uint8_t status, const Bytes& data)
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

Reader::Reader(const Config& config)
    : m_cfg(config), m_general(*this, m_cfg), m_air(*this, m_cfg), m_diag(*this, m_cfg)
{
    SaveSettings();
}

Family* Reader::Route(uint16_t command)
{
    // The command families by code range; codes between the ranges belong to none.
    struct Range {
        uint16_t first;
        uint16_t last;
        Family* family;
    };
    const Range ranges[] = {
        {0x0001, 0x001C, &m_general},  // general reader commands and the firmware update
        {0x0031, 0x006B, &m_air},      // GB/T 29768 (0x0031-0x004B) and ISO/IEC 18000-63 (0x0053-0x006B)
        {0x0081, 0x008A, &m_general},  // RF parameters, select/sort and query rules
        {0x00C1, 0x00FA, &m_diag},     // SJC calibration (0x00C1-0x00C9) and factory tests (0x00D1-0x00FA)
    };
    for (const Range& r : ranges) {
        if (command >= r.first && command <= r.last) {
            return r.family;
        }
    }
    return nullptr;
}

void Reader::Input(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<Chunk>& out)
{
    m_out = &out;
    m_nowMs = nowMs;
    // A host sends each frame in one go: the rest of a frame that stalled this long never comes.
    if (!m_in.empty() && nowMs - m_inLastMs > kStaleInputMs) {
        m_in.clear();
    }
    m_inLastMs = nowMs;
    m_in.insert(m_in.end(), data, data + n);
    size_t pos = 0;
    for (;;) {
        if (m_updateBlocksLeft > 0) {
            // A host that gives up sends the framed abort where a block would begin. Taken for
            // block bytes it would never be answered; a block that begins with those six bytes,
            // check byte included, is not worth guarding against.
            constexpr uint8_t kAbortSub = 0x02;
            constexpr uint8_t kHigh = kUpdate >> 8, kLow = kUpdate & 0xFF;
            static constexpr uint8_t kAbort[] = {kHeader, kHigh, kLow, 0x01, kAbortSub,
                                                 kHeader ^ kHigh ^ kLow ^ 0x01 ^ kAbortSub};
            const auto at = m_in.begin() + static_cast<std::ptrdiff_t>(pos);
            if (m_in.size() - pos >= sizeof kAbort && std::equal(std::begin(kAbort), std::end(kAbort), at)) {
                Handle(Bytes(std::begin(kAbort), std::end(kAbort)));
                pos += sizeof kAbort;
                continue;
            }
            // Firmware blocks travel outside the frame format, one block size at a time.
            const size_t block = m_cfg.updateFormat.WireBytes();
            if (m_in.size() - pos < block) {
                break;
            }
            RawBlock(m_in.data() + pos, block);
            pos += block;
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
        Handle(frame);
    }
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(pos));
}

void Reader::Handle(const Bytes& frame)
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
        m_nextDueUs = m_nowMs * 1000u;
        return;
    }
    Family* family = Route(command);
    if (family == nullptr || !family->Handle(command, p)) {
        // An unknown command is a request the reader refuses.
        Send(command, PELTA_STATUS_BAD_REQUEST, {}, 0);
    }
}

void Reader::Send(uint16_t command, uint8_t status, const Bytes& data, uint32_t delayMs)
{
    Emit(BuildFrame(command, status, data), delayMs);
}

void Reader::SendRaw(const Bytes& bytes)
{
    m_out->push_back(Chunk{bytes, 0, false});
}

void Reader::SaveSettings()
{
    m_general.Save();
    m_air.Save();
    m_diag.Save();
}

void Reader::RestoreSettings()
{
    m_general.Restore();
    m_air.Restore();
    m_diag.Restore();
}

void Reader::BeginUpdate(uint16_t blocks)
{
    StopStream();
    m_updateBlocksLeft = blocks;
    m_blockAttempts = 0;
    m_blocksTaken = 0;
    m_badBlocks = 0;
    m_reportsLeft = 0;
    m_awaitAck = false;
}

void Reader::AbortUpdate()
{
    m_updateBlocksLeft = 0;
    m_reportsLeft = 0;
    m_awaitAck = false;
}

void Reader::Emit(Bytes frame, uint32_t delayMs)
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
            frame = BuildFrame(command, static_cast<uint8_t>(rule.value),
                          rule.value == 0 ? Bytes(frame.begin() + pelta::frame::kOffData, frame.end() - 1) : Bytes{});
            break;
        case FaultRule::Kind::StatusFrame: {
            const Bytes extra = BuildFrame(command, static_cast<uint8_t>(rule.value), {});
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
        m_out->push_back(Chunk{before, delayMs, false});
        delayMs = 0;
    }
    if (split == 0 || split >= frame.size()) {
        m_out->push_back(Chunk{frame, delayMs, drop});
        return;
    }
    const auto mid = frame.begin() + static_cast<std::ptrdiff_t>(split);
    m_out->push_back(Chunk{Bytes(frame.begin(), mid), delayMs, drop});
    if (!drop) {
        m_out->push_back(Chunk{Bytes(mid, frame.end()), gapMs, false});
    }
}

void Reader::StartStream(Family& owner)
{
    // One stream at a time: a new one ends whatever ran, the update's reports included.
    m_streamOwner = &owner;
    m_reportsLeft = 0;
    m_awaitAck = false;
    m_nextDueUs = m_nowMs * 1000u;
}

void Reader::StopStream()
{
    m_streamOwner = nullptr;
    m_reportsLeft = 0;
    m_awaitAck = false;
}

void Reader::Poll(uint64_t nowMs, std::vector<Chunk>& out)
{
    m_out = &out;
    m_nowMs = nowMs;
    if (!Streaming() || nowMs * 1000u < m_nextDueUs) {
        return;
    }
    if (m_reportsLeft > 0) {
        // Progress reports without a value, then the final report with its result value. A
        // report that no acknowledgement answers (a garbled frame, say) is sent again.
        m_awaitAck = true;
        Emit(m_reportsLeft > 1 ? BuildFrame(kUpdate, 0x10, {}) : BuildFrame(kUpdate, 0x11, {static_cast<uint8_t>(m_cfg.updateResult)}), 0);
        m_nextDueUs = (nowMs + kReportRepeatMs) * 1000u;
        return;
    }
    Bytes frame;
    if (!m_streamOwner->StreamFrame(frame)) {
        StopStream();
        return;
    }
    Emit(frame, 0);
    if (m_cfg.rate == 0) {
        m_nextDueUs = nowMs * 1000u;
        return;
    }
    // A stream that fell behind by more than a moment (a client that does not read, holding the
    // output back) starts its schedule again rather than catching up in a burst.
    constexpr uint64_t kMaxLagUs = 100000;
    m_nextDueUs += 1000000u / m_cfg.rate;
    if (m_nextDueUs + kMaxLagUs < nowMs * 1000u) {
        m_nextDueUs = nowMs * 1000u;
    }
}

int64_t Reader::NextDueMs(uint64_t nowMs) const
{
    if (!Streaming()) {
        return -1;
    }
    const uint64_t nowUs = nowMs * 1000u;
    return m_nextDueUs > nowUs ? static_cast<int64_t>((m_nextDueUs - nowUs + 999u) / 1000u) : 0;
}

void Reader::LinkReset()
{
    m_in.clear();
    StopStream();
    m_updateBlocksLeft = 0;
}

void Reader::RawBlock(const uint8_t* block, size_t n)
{
    constexpr uint8_t kAck = 0x06;
    constexpr uint8_t kNak = 0x15;
    ++m_blockAttempts;
    const auto& naks = m_cfg.nakPattern;
    if (std::find(naks.begin(), naks.end(), m_blockAttempts) != naks.end()) {
        m_out->push_back(Chunk{{kNak}, 0, false});
        return;
    }
    if (m_cfg.updateFormat.kind == client::UpdateFormat::Kind::Xmodem1k) {
        const auto due = static_cast<uint8_t>((m_blocksTaken + 1) & 0xFF);
        if (m_blocksTaken > 0 && client::XmodemProblem(block, n, static_cast<uint8_t>(due - 1)).empty()) {
            // The last block again: its ACK was lost. Taken once, acknowledged again.
            m_out->push_back(Chunk{{kAck}, 0, false});
            return;
        }
        if (!client::XmodemProblem(block, n, due).empty()) {
            ++m_badBlocks;
            m_out->push_back(Chunk{{kNak}, 0, false});
            return;
        }
    }
    ++m_blocksTaken;
    --m_updateBlocksLeft;
    m_out->push_back(Chunk{{kAck}, 0, false});
    if (m_updateBlocksLeft == 0) {
        // The two reports follow as a stream of their own.
        m_streamOwner = nullptr;
        m_reportsLeft = 2;
        m_awaitAck = false;
        m_nextDueUs = m_nowMs * 1000u;
    }
}

}  // namespace sim
