#include <pthread.h>

#include "platform/lock.h"

namespace pelta {

namespace {

static_assert(sizeof(pthread_mutex_t) <= 48 && alignof(pthread_mutex_t) <= 8, "the mutex fits the lock's bytes");

pthread_mutex_t* System(unsigned char* bytes)
{
    // The bytes are aligned for the mutex (lock.h); through void*, so that the cast says so.
    return static_cast<pthread_mutex_t*>(static_cast<void*>(bytes));
}

}  // namespace

// Not recursive: a thread that holds the lock must not take it again.
void LinkLock::Lock()
{
    (void)pthread_mutex_lock(System(m_system));
}

void LinkLock::Unlock()
{
    (void)pthread_mutex_unlock(System(m_system));
}

}  // namespace pelta
