// Opening, closing and cancelling sessions, and the session library's own functions.
#include "session/session.h"

#include <cstddef>
#include <new>
#include <thread>

#include "channels/com_port.h"
#include "pelta.h"
#include "pelta/session.h"
#include "session/link_url.h"

namespace pelta {

namespace {

// The line settings an options record asks for, or false when one is out of range.
bool LineOf(const pelta_session_options& o, LineSettings* line)
{
    if (o.baud != 0) {
        line->baud = o.baud;
    }
    if (o.data_bits != 0) {
        if (o.data_bits < 5 || o.data_bits > 8) {
            return false;
        }
        line->dataBits = o.data_bits;
    }
    if (o.parity != 0) {
        if (o.parity != 'N' && o.parity != 'E' && o.parity != 'O') {
            return false;
        }
        line->parity = o.parity;
    }
    if (o.stop_bits != 0) {
        if (o.stop_bits != 1 && o.stop_bits != 2) {
            return false;
        }
        line->stopBits = o.stop_bits;
    }
    return o.reserved == 0;
}

int32_t OpenLink(pelta_session& s, const pelta_link_parts& link, uint32_t connectLimitMs, const LineSettings& line)
{
    CPeltaProto& proto = s.proto;
    if (link.kind == PELTA_LINK_TCP) {
        const int32_t rc = proto.Tcp().ConnectHost(link.host, link.port, connectLimitMs);
        if (rc != RC_OK) {
            return rc;
        }
        proto.Attach(&proto.Tcp());
        proto.OpenTrace("tcp");
        return RC_OK;
    }
    const int32_t rc = proto.Serial().Open(link.device, line);
    if (rc != RC_OK) {
        return rc;
    }
    proto.Attach(&proto.Serial());
    proto.OpenTrace("serial");
    return RC_OK;
}

}  // namespace

}  // namespace pelta

PELTA_SESSION_API pelta_link_parse(const char* text, pelta_link_parts* link)
{
    return pelta::ParseLinkUrl(text, link);
}

PELTA_SESSION_API pelta_session_open(const char* link, const pelta_session_options* options, pelta_session** session)
{
    if (link == nullptr || session == nullptr) {
        return RC_INVALID_PARAM;
    }
    pelta_link_parts parsed{};
    if (const int32_t rc = pelta::ParseLinkUrl(link, &parsed); rc != RC_OK) {
        return rc;
    }
    uint32_t connectLimitMs = PELTA_DEFAULT_CONNECT_LIMIT_MS;
    uint32_t receiveBufferBytes = 0;
    pelta::LineSettings line;
    if (options != nullptr) {
        // A record of an earlier, shorter layout ends before the fields added since.
        if (options->size < offsetof(pelta_session_options, receive_buffer_bytes) || !pelta::LineOf(*options, &line)) {
            return RC_INVALID_PARAM;
        }
        if (options->connect_limit_ms != 0) {
            connectLimitMs = options->connect_limit_ms;
        }
        if (options->size >= sizeof(pelta_session_options)) {
            receiveBufferBytes = options->receive_buffer_bytes;
        }
    }
    // The one allocation of the session's life.
    auto* s = new (std::nothrow) pelta_session;
    if (s == nullptr) {
        return RC_SYSTEM_ERROR;
    }
    if (!s->cancel.Open()) {
        delete s;
        return RC_SYSTEM_ERROR;
    }
    s->proto.WatchCancel(&s->cancel);
    s->proto.Tcp().SetReceiveBuffer(receiveBufferBytes);
    if (const int32_t rc = pelta::OpenLink(*s, parsed, connectLimitMs, line); rc != RC_OK) {
        delete s;
        return rc;
    }
    *session = s;
    return RC_OK;
}

PELTA_SESSION_API pelta_session_cancel(pelta_session* s)
{
    if (s == nullptr) {
        return RC_INVALID_HANDLE;
    }
    // Counted in like a call, so that a close that has already begun does not free the signal
    // under the raise.
    s->calls.fetch_add(1, std::memory_order_seq_cst);
    s->cancel.Raise();
    s->calls.fetch_sub(1, std::memory_order_seq_cst);
    return RC_OK;
}

PELTA_SESSION_API pelta_session_close(pelta_session* s)
{
    if (s == nullptr) {
        return RC_INVALID_HANDLE;
    }
    bool already = false;
    if (!s->closing.compare_exchange_strong(already, true, std::memory_order_seq_cst)) {
        return RC_INVALID_HANDLE;
    }
    // The call in progress ends at once; calls still to take the lock find the session closing.
    s->cancel.Raise();
    {
        const pelta::CallHold held(s->proto);
        if (pelta::IDevice* device = s->proto.Device()) {
            (void)device->Cancel();
            device->Close();
        }
    }
    // Nothing is freed under a call that is still on its way out.
    while (s->calls.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
    delete s;
    return RC_OK;
}

PELTA_SESSION_EXTERN const char* PELTA_CALL pelta_result_text(int32_t rc)
{
    if (rc == PELTA_CANCELLED) {
        return "the call was cancelled: pelta_session_cancel() or pelta_session_close() ended its wait";
    }
    return Pelta_ResultText(rc);
}
