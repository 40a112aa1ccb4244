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

// A time limit counted from a start tick on one counter. It has passed once more than limitMs
// have gone by, which is the rule every receive loop applies to its caller's limit. A deadline
// made Unstarted reads its counter only when first asked, so that a call served from input
// already at hand never reads the clock. A default deadline never passes.
class Deadline {
public:
    constexpr Deadline() = default;
    constexpr Deadline(uint32_t (*now)(), uint32_t start, uint32_t limitMs)
        : m_now(now), m_start(start), m_limit(limitMs), m_started(true)
    {
    }

    // A limit from now on the channels' own counter, for their waits.
    static Deadline InMs(uint32_t limitMs) { return Deadline(&SystemTickMs, SystemTickMs(), limitMs); }
    // A caller's limit on the replaceable clock, started by the first question asked of it.
    static Deadline Unstarted(uint32_t limitMs)
    {
        Deadline d;
        d.m_now = g_clock.now_ms;
        d.m_limit = limitMs;
        return d;
    }

    bool IsSet() const { return m_now != nullptr; }
    // Takes the start tick now, unless it has been taken.
    void Start() const
    {
        if (!m_started) {
            m_start = m_now();
            m_started = true;
        }
    }
    uint32_t SpentMs() const
    {
        Start();
        return m_now() - m_start;
    }
    bool Passed() const { return IsSet() && SpentMs() > m_limit; }
    // What a wait may take so that it ends just as the limit passes; 0 once it has passed.
    uint32_t LeftMs() const
    {
        if (!IsSet()) {
            return UINT32_MAX;
        }
        const uint32_t spent = SpentMs();
        if (spent > m_limit) {
            return 0;
        }
        // The longest limit leaves the longest wait, not a sum that wraps to none.
        const uint32_t left = m_limit - spent;
        return left == UINT32_MAX ? UINT32_MAX : left + 1;
    }
    // waitMs, shortened to what is left.
    uint32_t Cap(uint32_t waitMs) const
    {
        const uint32_t left = LeftMs();
        return left < waitMs ? left : waitMs;
    }

private:
    uint32_t (*m_now)() = nullptr;
    mutable uint32_t m_start = 0;
    uint32_t m_limit = 0;
    mutable bool m_started = false;
};

}  // namespace pelta
