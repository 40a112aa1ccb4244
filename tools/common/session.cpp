#include "client_session.h"

namespace client {

int32_t OpenSession(const Link& link, const SessionSettings& settings, SessionPtr& out)
{
    if (link.kind == Link::Kind::Sim) {
        return RC_INVALID_PARAM;
    }
    pelta_session_options options{};
    options.size = sizeof options;
    options.connect_limit_ms = settings.connectLimitMs;
    options.receive_buffer_bytes = settings.receiveBufferBytes;
    pelta_session* s = nullptr;
    const int32_t rc = pelta_session_open(link.Url().c_str(), &options, &s);
    if (rc == RC_OK) {
        out.reset(s);
    }
    return rc;
}

}  // namespace client
