// The cancel of one session: raised from any thread, it ends the wait of the call in progress on
// that session. Each wait that a channel or the engine makes also watches its wake object, so the
// call returns at once instead of at the end of its wait. The compatible link has none.
#pragma once

#include <atomic>
#include <cstdint>

namespace pelta {

// The result of a call whose wait a cancel ended: PELTA_CANCELLED of the session API.
constexpr int32_t kCancelled = -232;

class CancelSignal {
public:
    CancelSignal() = default;
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;
    ~CancelSignal() { Close(); }

    // Creates the wake object; false when the system has none to give.
    bool Open();
    void Close();

    // Ends the wait in progress and every wait after it until Clear. Any thread.
    void Raise();
    // Takes the signal down again, on the thread of the call that it ended.
    void Clear();
    bool Raised() const { return m_raised.load(std::memory_order_acquire); }
    // For a wait that found the wake object set and the signal down: a raise and a clear that
    // crossed left it so. Drops that stale wake; a raise that comes meanwhile shows in Raised.
    void DropStaleWake() const;

    // What a wait watches beside its own object: a descriptor that turns readable (POSIX) or an
    // event that turns signalled (Win32) while the signal is raised.
    intptr_t WaitObject() const { return m_wake[0]; }

    // Pauses ms milliseconds; false when the signal was raised before they passed.
    bool Pause(uint32_t ms) const;

private:
    // Waits up to ms for the wake object to turn set; true when it did.
    bool WaitForWake(uint32_t ms) const;

    std::atomic<bool> m_raised{false};
    // POSIX: the read and write ends of a pipe. Win32: a manual-reset event in [0].
    intptr_t m_wake[2] = {-1, -1};
};

}  // namespace pelta
