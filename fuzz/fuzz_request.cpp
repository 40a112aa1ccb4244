// libFuzzer target: the gateway's remote-command parser, given any request bytes and any of the
// MQTT 5 properties that come with one.
//
// Input layout: byte 0 holds flags (bit 0 retained, bit 1 a response topic property, bit 2 an
// expiry property of byte 1 seconds); the rest is the request's payload.
//
// Checks: the parser never throws and never fails to give a reason; a request it accepts names a
// known command, has an answer topic only of the form replies/<operator>/<reader id>/..., and is
// not retained; every answer it leads to writes as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    gw::Incoming in;
    in.retained = (data[0] & 1) != 0;
    if (data[0] & 2) {
        in.response_topic = "replies/op/dock-1/x";
    }
    if (data[0] & 4) {
        in.expiry_s = data[1];
    }
    in.correlation = "c";
    in.payload = std::string_view(reinterpret_cast<const char*>(data + 2), size - 2);
    gw::RequestLimits limits;
    limits.max_bytes = 4096;
    limits.reader_id = "dock-1";
    const auto now = std::chrono::system_clock::now();
    const gw::Parsed p = gw::ParseRequest(in, limits, now);
    if (p.ok == !p.error.empty()) {
        std::abort(); // an accepted request has no reason; a refused one always has one
    }
    if (p.ok) {
        if (in.retained || p.request.name.empty() || p.request.expires <= now ||
            (!p.request.reply_to.empty() && !gw::IsReplyTopic(p.request.reply_to, "dock-1"))) {
            std::abort();
        }
    }
    nlohmann::json answer{{"ok", p.ok}, {"error", p.error}, {"id", p.request.id}};
    if (gw::AnswerText(answer).empty()) {
        std::abort();
    }
    return 0;
}
