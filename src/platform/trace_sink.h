// Where the frame trace goes: chosen by the environment variable PELTA_TRACE, read when a link
// opens (1 for standard error, anything else a file path that is appended to).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelta {

class TraceSink {
public:
    constexpr TraceSink() = default;
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    // Reads PELTA_TRACE again: closes what it named before and opens what it names now, or
    // nothing when it is unset or empty or the file cannot be opened.
    void Reopen();
    bool IsOpen() const { return m_handle != -1; }
    // One whole line, written at once.
    void Write(const char* line, size_t length);
    // Microseconds on the system's monotonic clock, for the lines' timestamps.
    static uint64_t NowUs();

private:
    intptr_t m_handle = -1;
    bool m_owned = false;  // a file of its own, closed on the next Reopen
};

}  // namespace pelta
