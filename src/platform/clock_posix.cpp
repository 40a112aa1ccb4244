/*
 * Takes ticks from the monotonic clock, which setting the system time does not move, and pauses
 * with nanosleep.
 */
#include <ctime>

#include "platform/clock.h"

namespace pelta {

uint32_t SystemTickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SystemPauseMs(uint32_t ms)
{
    timespec req{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0) {
        // After a signal only the remainder is slept, so the pause keeps its length.
        req = rem;
    }
}

}  // namespace pelta
