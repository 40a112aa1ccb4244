// The link's output queue and the helpers both platforms' loops share.
#include "sim_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace sim {

uint64_t NowUs()
{
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t).count());
}

void LogHex(const char* dir, const uint8_t* bytes, size_t n)
{
    std::string line = dir;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
        line += buf;
    }
    std::cerr << line << '\n';
}

void Output::Add(std::vector<Chunk>& chunks, uint64_t nowUs)
{
    for (Chunk& c : chunks) {
        // A chunk's delay runs from the moment it becomes the head, not from when it was queued.
        // One added behind others gets its start time from Flush, when the chunk ahead of it is
        // popped.
        if (m_queue.empty()) {
            m_headSince = nowUs;
        }
        m_bytes += c.bytes.size();
        m_queue.push_back(std::move(c));
    }
    chunks.clear();
}

void Output::Clear()
{
    m_queue.clear();
    m_bytes = 0;
    m_sent = 0;
}

int64_t Output::WaitUs(uint64_t nowUs) const
{
    if (m_queue.empty()) {
        return -1;
    }
    uint64_t due = m_headSince + uint64_t{m_queue.front().delayMs} * 1000u;
    // The later limit wins: a head since 1000 us with a 5 ms delay is due at 6000, but a line busy
    // until 6500 holds it until then.
    if (m_lineRate && m_lineFreeUs > due) {
        due = m_lineFreeUs;
    }
    return due > nowUs ? static_cast<int64_t>(due - nowUs) : 0;
}

bool Output::Flush(const Writer& write, bool verbose, uint64_t nowUs)
{
    while (!m_queue.empty() && WaitUs(nowUs) == 0) {
        Chunk& head = m_queue.front();
        size_t n = head.bytes.size() - m_sent;
        if (m_lineRate) {
            n = std::min<size_t>(n, kPaceSlice);
        }
        std::ptrdiff_t w = 0;
        if (n > 0) {
            w = write(head.bytes.data() + m_sent, n);
            // Both error codes are negative, so kWouldBlock has to be told apart before the
            // general test. The chunk stays queued and m_sent still marks where to resume.
            if (w == kWouldBlock) {
                m_blocked = true;
                return true;
            }
            if (w < 0) {
                return false;
            }
            if (verbose) {
                LogHex(">", head.bytes.data() + m_sent, static_cast<size_t>(w));
            }
        }
        m_blocked = false;
        m_sent += static_cast<size_t>(w);
        if (m_lineRate) {
            // A line that fell behind by a wake-up's lateness catches up; an idle one starts now.
            const uint64_t from = nowUs > kCatchUpUs ? std::max(m_lineFreeUs, nowUs - kCatchUpUs) : m_lineFreeUs;
            // The sum is kept in nanoseconds: 8 bytes take 763888 ns, and cutting that to 763 us
            // on each slice would let the line run slightly fast.
            m_lineFreeNs = std::max(m_lineFreeNs, from * 1000u) + static_cast<uint64_t>(w) * kByteNs;
            m_lineFreeUs = m_lineFreeNs / 1000u;
        }
        if (m_sent < head.bytes.size()) {
            continue;
        }
        // The reference head dies with the pop, so the flag is copied first.
        const bool drop = head.drop;
        m_bytes -= head.bytes.size();
        m_queue.pop_front();
        m_sent = 0;
        m_headSince = nowUs;
        if (drop) {
            return false;
        }
    }
    return true;
}

int64_t LoopWaitUs(const Output& output, const Reader& reader, bool linked, uint64_t nowUs, uint64_t nowMs)
{
    int64_t waitUs = 200000;
    if (linked) {
        const int64_t out = output.WaitUs(nowUs);
        // A refused write leaves WaitUs at 0, and using that here would make the loop spin, so a
        // blocked link falls back to the 200 ms limit.
        if (out >= 0 && !output.Blocked()) {
            waitUs = std::min(waitUs, out);
        } else if (output.Empty()) {
            const int64_t due = reader.NextDueMs(nowMs);
            if (due >= 0) {
                waitUs = std::min<int64_t>(waitUs, due * 1000 + 500);
            }
        }
    }
    return waitUs;
}

}  // namespace sim
