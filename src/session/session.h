// A session: a protocol object of its own, its cancel, and the count of calls inside it, all in
// the one allocation of pelta_session_open.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "pelta/session.h"
#include "platform/cancel.h"
#include "protocol/proto.h"

struct pelta_session {
    pelta::CPeltaProto proto;
    pelta::CancelSignal cancel;
    // Calls that have entered and not yet left; the close frees the session once none is left.
    std::atomic<uint32_t> calls{0};
    std::atomic<bool> closing{false};
};

namespace pelta {

static_assert(kCancelled == PELTA_CANCELLED, "the engine's cancel result is the session API's");

// One call on a session: counted in for its whole life, and holding the session's lock once it
// has found the session open. The cancel is taken down as the call begins and as it ends, so that
// a cancel reaches the call in progress only.
class SessionCall {
public:
    explicit SessionCall(pelta_session& s) : m_s(s)
    {
        m_s.calls.fetch_add(1, std::memory_order_seq_cst);
        if (m_s.closing.load(std::memory_order_seq_cst)) {
            return;
        }
        m_s.proto.Lock().Lock();
        if (m_s.closing.load(std::memory_order_seq_cst)) {
            m_s.proto.Lock().Unlock();
            return;
        }
        m_s.cancel.Clear();
        m_open = true;
    }
    ~SessionCall()
    {
        if (m_open) {
            if (!m_s.closing.load(std::memory_order_seq_cst)) {
                m_s.cancel.Clear();
            }
            m_s.proto.Lock().Unlock();
        }
        m_s.calls.fetch_sub(1, std::memory_order_seq_cst);
    }
    SessionCall(const SessionCall&) = delete;
    SessionCall& operator=(const SessionCall&) = delete;

    bool Open() const { return m_open; }
    Link GetLink() const
    {
        const IDevice* device = m_s.proto.Device();
        return Link{m_s.proto, device != nullptr ? device->GetHandle() : -1};
    }

private:
    pelta_session& m_s;
    bool m_open = false;
};

// Runs a command on a session's link under its lock: the whole body of a session function.
template <class... P>
int32_t OnSession(pelta_session* s, int32_t (*command)(Link, P...), std::type_identity_t<P>... args)
{
    if (s == nullptr) {
        return RC_INVALID_HANDLE;
    }
    const SessionCall call(*s);
    if (!call.Open()) {
        return RC_INVALID_HANDLE;
    }
    return command(call.GetLink(), args...);
}

}  // namespace pelta
