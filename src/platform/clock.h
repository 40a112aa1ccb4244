// The millisecond tick counter and the pause behind every time limit; tests replace both.
#pragma once

#include <cstdint>

namespace pelta {

struct Clock {
    uint32_t (*now_ms)();           // free-running 32-bit millisecond counter
    void (*pause_ms)(uint32_t ms);  // blocks the caller for ms milliseconds
};

uint32_t SystemTickMs();
void SystemPauseMs(uint32_t ms);

inline constinit Clock g_clock{&SystemTickMs, &SystemPauseMs};

inline uint32_t TickMs() { return g_clock.now_ms(); }
inline void PauseMs(uint32_t ms) { g_clock.pause_ms(ms); }

// Milliseconds since start, by unsigned difference, so a wrap of the counter is harmless.
inline uint32_t ElapsedMs(uint32_t start) { return TickMs() - start; }

}  // namespace pelta
