#include "protocol/trace.h"

#include <cstdio>

namespace pelta {

void FrameTrace::Line(const char* direction, const uint8_t* bytes, uint32_t shown, uint32_t total)
{
    // Seconds and microseconds, direction, channel, byte count, then the bytes: 260 bytes at three
    // characters each fit with room to spare.
    char line[64 + 3 * 260 + 32];
    const uint64_t us = TraceSink::NowUs();
    int at = std::snprintf(line, sizeof line, "%llu.%06llu %s %s %u:", static_cast<unsigned long long>(us / 1000000u),
                           static_cast<unsigned long long>(us % 1000000u), direction, m_channel, total);
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < shown && at + 4 < static_cast<int>(sizeof line); ++i) {
        line[at++] = ' ';
        line[at++] = kHex[bytes[i] >> 4];
        line[at++] = kHex[bytes[i] & 0x0F];
    }
    if (shown < total) {
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), " ...");
    }
    line[at++] = '\n';
    m_sink.Write(line, static_cast<size_t>(at));
}

}  // namespace pelta
