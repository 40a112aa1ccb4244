// A reader session opened from a link of the grammar: the one way the tools open a reader.
#pragma once

#include <cstdint>
#include <memory>

#include "client_link.h"
#include "pelta/session.h"

namespace client {

struct SessionClose {
    void operator()(pelta_session* s) const noexcept
    {
        if (s != nullptr) {
            (void)pelta_session_close(s);
        }
    }
};
// Owns a session; closing it frees everything the session holds.
using SessionPtr = std::unique_ptr<pelta_session, SessionClose>;

struct SessionSettings {
    uint32_t connectLimitMs = 0;      // TCP: every address of the name together; 0: the library's 3000 ms
    uint32_t receiveBufferBytes = 0;  // TCP: the socket's receive buffer, set before connecting; 0: the system's
};

// Opens a TCP or serial link (an emulator of a sim link is started by its tool, which then opens
// the link the emulator serves). Returns the library's result; on RC_OK `out` holds the session.
int32_t OpenSession(const Link& link, const SessionSettings& settings, SessionPtr& out);

}  // namespace client
