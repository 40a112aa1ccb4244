// The lock of one link: constant-initialised, nothing allocated, no code run before first use.
#pragma once

#include <cstdint>

namespace pelta {

class LinkLock {
public:
    constexpr LinkLock() = default;
    LinkLock(const LinkLock&) = delete;
    LinkLock& operator=(const LinkLock&) = delete;

    void Lock();
    void Unlock();

private:
    // The system's own lock, for which all-zero bytes are the unlocked state: a static POSIX
    // mutex (PTHREAD_MUTEX_INITIALIZER) or a Win32 slim reader/writer lock (SRWLOCK_INIT).
    alignas(8) unsigned char m_system[48] = {};
};

// Holds a lock for as long as it lives.
class LockHold {
public:
    explicit LockHold(LinkLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~LockHold() { m_lock.Unlock(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

private:
    LinkLock& m_lock;
};

}  // namespace pelta
