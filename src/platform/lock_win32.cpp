/*
 * Treats the lock's own bytes as a slim lock, taken in exclusive mode only.
 */
#include <windows.h>

#include "platform/lock.h"

namespace pelta {

namespace {

static_assert(sizeof(SRWLOCK) <= 48, "the slim lock fits the lock's bytes");

SRWLOCK* System(unsigned char* bytes)
{
    return reinterpret_cast<SRWLOCK*>(bytes);
}

}  // namespace

// Not recursive: a thread that locks again while holding it deadlocks.
void LinkLock::Lock()
{
    AcquireSRWLockExclusive(System(m_system));
}

void LinkLock::Unlock()
{
    ReleaseSRWLockExclusive(System(m_system));
}

}  // namespace pelta
