// SJC calibration and the factory-test commands of the reader model: register batches, watches,
// the device log, RF tests and the sensitivity capture.
#include <algorithm>

#include "sim_diag.h"

namespace sim {
namespace {

constexpr uint8_t kMoreFrames = 0x01;  // sensitivity capture: more frames follow

constexpr uint16_t kAutoSjc = 0x00C9;
constexpr uint16_t kReadLog = 0x00DD;
constexpr uint16_t kSensitivity = 0x00E7;

// Register batch operation bits: bit 0 the long wire form, bit 1 a write.
constexpr uint8_t kLongForm = 0x01;
constexpr uint8_t kWrite = 0x02;

constexpr size_t kLogBytesPerFrame = 64;
constexpr size_t kSensBytesPerFrame = 32;
constexpr uint8_t kMaxWatchRecords = 4;
constexpr uint8_t kFifoBytes = 16;

// Measurement bytes that depend only on what was asked, so that runs repeat.
Bytes Measure(const Bytes& p, size_t n, uint8_t salt)
{
    Bytes d(n);
    uint32_t h = 0x811C9DC5u ^ salt;
    for (uint8_t b : p) {
        h = (h ^ b) * 0x01000193u;
    }
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ static_cast<uint32_t>(i)) * 0x01000193u;
        d[i] = static_cast<uint8_t>(h >> 13);
    }
    return d;
}

}  // namespace

bool DiagModel::Handle(uint16_t command, const Bytes& p)
{
    auto sized = [&](size_t n) {
        if (p.size() == n) {
            return true;
        }
        Status(command, PELTA_STATUS_BAD_REQUEST);
        return false;
    };
    switch (command) {
    case 0x00C1:  // CP init
    case 0x00D1:  // test shell
        if (sized(0)) {
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case 0x00C2:
    case 0x00C3:
    case 0x00C4:
        // Sensitivity test: 14 settings bytes in mode 0, 12 in the others; 14 result bytes.
        if (sized(command == 0x00C2 ? 14 : 12)) {
            Reply(command, PELTA_STATUS_OK, Measure(p, 14, static_cast<uint8_t>(command)));
        }
        return true;
    case 0x00C5:
    case 0x00C6:
    case 0x00C7:
        if (sized(11)) {
            Reply(command, PELTA_STATUS_OK, Measure(p, command == 0x00C5 ? 3 : 5, static_cast<uint8_t>(command)));
        }
        return true;
    case 0x00C8:
        // A manual SJC run answers once with its result.
        if (sized(4)) {
            Reply(command, PELTA_STATUS_OK, Measure(p, 4, 0xC8));
        }
        return true;
    case kAutoSjc:
        // An automatic run streams its results, one 0x00C9 frame per step.
        if (sized(4)) {
            Start(Stream::AutoSjc, m_cfg.sjcFrames, p);
        }
        return true;
    case 0x00D2:
        Batch(p);
        return true;
    case 0x00D3:
    case 0x00D6:
    case 0x00D9:
        if (sized(2)) {
            m_watch[command == 0x00D3 ? 0 : command == 0x00D6 ? 1 : 2] = Be16(p.data());
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case 0x00D4:
        if (sized(3)) {
            if (p[2] > 1) {
                Status(command, PELTA_STATUS_BAD_REQUEST);
                return true;
            }
            m_watch[0] = Be16(p.data());
            m_watchOn[0] = p[2];
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case 0x00D7:
    case 0x00DA:
        if (sized(1)) {
            if (p[0] > 1) {
                Status(command, PELTA_STATUS_BAD_REQUEST);
                return true;
            }
            m_watchOn[command == 0x00D7 ? 1 : 2] = p[0];
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case 0x00D5:
    case 0x00D8: {
        // A watch that is switched on holds a few records; it never hands out more than asked.
        if (!sized(1)) {
            return true;
        }
        const size_t w = command == 0x00D5 ? 0 : 1;
        const size_t wire = command == 0x00D5 ? 6 : 4;
        const uint8_t c = m_watchOn[w] != 0 ? std::min(p[0], kMaxWatchRecords) : uint8_t{0};
        Bytes d = {Hi(m_watch[w]), Lo(m_watch[w]), c};
        const Bytes rec = Measure({Hi(m_watch[w]), Lo(m_watch[w])},
                                  wire * c, static_cast<uint8_t>(command));
        d.insert(d.end(), rec.begin(), rec.end());
        Reply(command, PELTA_STATUS_OK, d);
        return true;
    }
    case 0x00DB: {
        if (!sized(1)) {
            return true;
        }
        // The FIFO header value travels least significant byte first.
        const uint8_t c = m_watchOn[2] != 0 ? std::min(p[0], kFifoBytes) : uint8_t{0};
        const uint32_t header = 0xF1F00000u | m_watch[2];
        Bytes d = {static_cast<uint8_t>(header), static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header >> 16),
                   static_cast<uint8_t>(header >> 24), c};
        for (uint8_t i = 0; i < c; ++i) {
            d.push_back(i);
        }
        Reply(command, PELTA_STATUS_OK, d);
        return true;
    }
    case 0x00DC:
        if (sized(2)) {
            m_logLen = Be16(p.data());
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case kReadLog:
        if (sized(0)) {
            Start(Stream::Log, static_cast<uint32_t>(std::max<size_t>((m_logLen + kLogBytesPerFrame - 1) / kLogBytesPerFrame, 1)), {});
        }
        return true;
    case 0x00DE:  // select switch
        if (sized(1)) {
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case 0x00DF:
        // Continuous transmission answers when it has run for its duration.
        if (sized(4)) {
            Reply(command, PELTA_STATUS_OK, {}, Be16(p.data()));
        }
        return true;
    case 0x00E1:
        Status(command, PELTA_STATUS_OK);
        return true;
    case 0x00E2:
        // The raw test command hands its payload back.
        Reply(command, PELTA_STATUS_OK, p);
        return true;
    case 0x00E3:
        if (sized(1)) {
            Reply(command, PELTA_STATUS_OK, Measure(p, 1, 0xE3));
        }
        return true;
    case 0x00E4:
        if (sized(0)) {
            Reply(command, PELTA_STATUS_OK, Measure(p, 4, 0xE4));
        }
        return true;
    case 0x00E5:
        if (sized(4)) {
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case 0x00E6:
        if (sized(1)) {
            Reply(command, PELTA_STATUS_OK, Measure(p, 2, 0xE6));
        }
        return true;
    case kSensitivity:
        // Selector and a 32-bit value; the capture follows as a run of frames.
        if (sized(5)) {
            Start(Stream::Sens, std::max<uint32_t>(m_cfg.sensFrames, 1), p);
        }
        return true;
    case 0x00E8:
        if (sized(1)) {
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case 0x00F9:
        if (sized(6)) {
            std::copy(p.begin(), p.end(), m_scale);
            Status(command, PELTA_STATUS_OK);
        }
        return true;
    case 0x00FA:
        if (sized(0)) {
            Reply(command, PELTA_STATUS_OK, Bytes(m_scale, m_scale + 6));
        }
        return true;
    default:
        return false;
    }
}

void DiagModel::Start(Stream s, uint32_t frames, const Bytes& arg)
{
    m_stream = s;
    m_streamIndex = 0;
    m_streamTotal = frames;
    m_streamArg = arg;
    m_host.StartStream(*this);
}

bool DiagModel::StreamFrame(Bytes& frame)
{
    if (m_streamIndex >= m_streamTotal) {
        return false;
    }
    const uint32_t i = m_streamIndex++;
    switch (m_stream) {
    case Stream::AutoSjc: {
        // Step number, then the step's measurement.
        Bytes d = {static_cast<uint8_t>(i)};
        const Bytes m = Measure(m_streamArg, 6, static_cast<uint8_t>(i));
        d.insert(d.end(), m.begin(), m.end());
        frame = BuildFrame(kAutoSjc, PELTA_STATUS_OK, d);
        return true;
    }
    case Stream::Log: {
        // Count byte, then that many log bytes; the last frame carries the rest.
        const size_t from = i * kLogBytesPerFrame;
        const size_t n = std::min<size_t>(kLogBytesPerFrame, m_logLen > from ? m_logLen - from : 0);
        Bytes d = {static_cast<uint8_t>(n)};
        for (size_t k = 0; k < n; ++k) {
            d.push_back(static_cast<uint8_t>(from + k));
        }
        frame = BuildFrame(kReadLog, PELTA_STATUS_OK, d);
        return true;
    }
    case Stream::Sens: {
        const bool last = m_streamIndex == m_streamTotal;
        frame = BuildFrame(kSensitivity, last ? PELTA_STATUS_OK : kMoreFrames, Measure(m_streamArg, kSensBytesPerFrame, static_cast<uint8_t>(i)));
        return true;
    }
    default:
        return false;
    }
}

// Register batch: count, then per entry op, address and value (twice in the long form). The reply
// carries the count, an error count of 0 and each register's value after its operation.
void DiagModel::Batch(const Bytes& p)
{
    constexpr uint16_t kCommand = 0x00D2;
    if (p.empty()) {
        Status(kCommand, PELTA_STATUS_BAD_REQUEST);
        return;
    }
    const uint8_t count = p[0];
    Bytes d = {count, 0};
    size_t at = 1;
    std::map<uint16_t, uint16_t> regs = m_regs;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 5 > p.size()) {
            Status(kCommand, PELTA_STATUS_BAD_REQUEST);
            return;
        }
        const uint8_t op = p[at];
        const uint16_t address = Be16(&p[at + 1]);
        const uint16_t value = Be16(&p[at + 3]);
        at += (op & kLongForm) != 0 ? 7 : 5;
        if (at > p.size()) {
            Status(kCommand, PELTA_STATUS_BAD_REQUEST);
            return;
        }
        if ((op & kWrite) != 0) {
            regs[address] = value;
        }
        const auto it = regs.find(address);
        const uint16_t now = it == regs.end() ? uint16_t{0} : it->second;
        d.push_back(Hi(now));
        d.push_back(Lo(now));
    }
    if (at != p.size()) {
        Status(kCommand, PELTA_STATUS_BAD_REQUEST);
        return;
    }
    m_regs = regs;
    Reply(kCommand, PELTA_STATUS_OK, d);
}

}  // namespace sim
