/*
 * Backs the clock with GetTickCount, which wraps after about 49.7 days, and Sleep.
 */
#include <windows.h>

#include "platform/clock.h"

namespace pelta {

uint32_t SystemTickMs()
{
    return static_cast<uint32_t>(GetTickCount());
}

void SystemPauseMs(uint32_t ms)
{
    Sleep(static_cast<DWORD>(ms));
}

}  // namespace pelta
