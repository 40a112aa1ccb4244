#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/cancel.h"

namespace pelta {

bool CancelSignal::Open()
{
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    m_wake[0] = fds[0];
    m_wake[1] = fds[1];
    m_raised.store(false, std::memory_order_release);
    return true;
}

void CancelSignal::Close()
{
    for (intptr_t& fd : m_wake) {
        if (fd != -1) {
            close(static_cast<int>(fd));
            fd = -1;
        }
    }
}

void CancelSignal::Raise()
{
    if (m_raised.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // One byte keeps the read end readable until Clear drains it; a full pipe is readable too.
    const char byte = 1;
    ssize_t n = 0;
    do {
        n = write(static_cast<int>(m_wake[1]), &byte, 1);
    } while (n < 0 && errno == EINTR);
}

void CancelSignal::Clear()
{
    if (m_raised.exchange(false, std::memory_order_acq_rel)) {
        DropStaleWake();
    }
}

void CancelSignal::DropStaleWake() const
{
    char sink[16];
    while (read(static_cast<int>(m_wake[0]), sink, sizeof sink) > 0) {
    }
}

bool CancelSignal::WaitForWake(uint32_t ms) const
{
    pollfd p{static_cast<int>(m_wake[0]), POLLIN, 0};
    return poll(&p, 1, static_cast<int>(ms > 60000 ? 60000 : ms)) > 0;
}

}  // namespace pelta
