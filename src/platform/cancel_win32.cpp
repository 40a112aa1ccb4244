#include <windows.h>

#include "platform/cancel.h"

namespace pelta {

namespace {

HANDLE AsEvent(intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

bool CancelSignal::Open()
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        return false;
    }
    m_wake[0] = reinterpret_cast<intptr_t>(event);
    m_raised.store(false, std::memory_order_release);
    return true;
}

void CancelSignal::Close()
{
    if (m_wake[0] != -1) {
        CloseHandle(AsEvent(m_wake[0]));
        m_wake[0] = -1;
    }
}

void CancelSignal::Raise()
{
    if (!m_raised.exchange(true, std::memory_order_acq_rel)) {
        SetEvent(AsEvent(m_wake[0]));
    }
}

void CancelSignal::Clear()
{
    if (m_raised.exchange(false, std::memory_order_acq_rel)) {
        DropStaleWake();
    }
}

void CancelSignal::DropStaleWake() const
{
    ResetEvent(AsEvent(m_wake[0]));
}

bool CancelSignal::WaitForWake(uint32_t ms) const
{
    return WaitForSingleObject(AsEvent(m_wake[0]), ms) == WAIT_OBJECT_0;
}

}  // namespace pelta
