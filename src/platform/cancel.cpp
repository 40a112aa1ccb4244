#include "platform/cancel.h"

#include "platform/clock.h"

namespace pelta {

bool CancelSignal::Pause(uint32_t ms) const
{
    const Deadline limit = Deadline::InMs(ms);
    for (;;) {
        if (Raised()) {
            return false;
        }
        const uint32_t left = limit.LeftMs();
        if (left == 0) {
            return true;
        }
        if (WaitForWake(left) && !Raised()) {
            DropStaleWake();
        }
    }
}

}  // namespace pelta
