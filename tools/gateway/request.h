// Remote commands: one request schema for every way a command arrives (MQTT now, HTTP later).
//
// A request is a JSON object of at most `max_bytes`, nested at most kMaxDepth deep:
//   {"cmd":"read","bank":3,"address":0,"count":4,        the command and its fields
//    "id":"r42",                                          echoed in the answer (string or integer)
//    "reply_to":"replies/operator/dock-1/r42",            the answer's topic, for brokers without
//                                                         the MQTT 5 response topic
//    "expires":"2027-01-03T12:00:00Z"}                    not executed after this (RFC 3339)
// The MQTT 5 response topic, correlation data and message expiry take precedence over reply_to
// and expires (the earlier expiry wins); without either expiry a request expires 30 s after it
// arrived. An answer topic must be replies/<operator>/<reader id>[/...] (the ACL lets each gateway
// write only below its own id there). A retained request is refused: it would run again at every
// connect. Every field is type-checked and range-checked; an unknown field is an error.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gw {

struct RequestLimits {
    size_t max_bytes = 64 * 1024;
    std::string reader_id;
    std::chrono::seconds default_expiry{30};
};

// A request as it arrived, before it is looked at.
struct Incoming {
    std::string_view payload;
    std::string response_topic; // the MQTT 5 property, empty when none
    std::string correlation;    // the MQTT 5 property
    bool retained = false;
    std::optional<uint32_t> expiry_s; // the MQTT 5 message expiry interval left
};

struct Request {
    enum class Cmd { Start, Stop, Power, Info, Read, Write } cmd = Cmd::Info;
    std::string name; // the command as given
    // start
    std::optional<uint8_t> option;
    std::optional<uint32_t> parameter;
    // power
    uint8_t first = 0, second = 0;
    // read and write
    uint8_t bank = 0;
    uint16_t address = 0;
    uint8_t count = 0;
    std::array<uint8_t, 4> password{};
    std::vector<uint8_t> data;
    // where and how to answer
    nlohmann::json id;        // null when none
    std::string reply_to;     // empty: not answered
    std::string correlation;
    std::chrono::system_clock::time_point expires{};
};

struct Parsed {
    bool ok = false;
    Request request;   // with ok false: the answer's topic, correlation and id as far as known
    std::string error; // with ok false: the reason, a sentence
    bool expired = false; // with ok false: the request had expired when it arrived
};

constexpr int kMaxDepth = 8;

// Never throws. `now` is the time of arrival.
Parsed ParseRequest(const Incoming& in, const RequestLimits& limits, std::chrono::system_clock::time_point now);

// Whether `topic` is an answer topic that this gateway may use: replies/<operator>/<reader id>[/...].
bool IsReplyTopic(std::string_view topic, std::string_view reader_id);

// An answer as JSON text: never throws (a string that is not UTF-8 is written with U+FFFD).
std::string AnswerText(const nlohmann::json& body);

} // namespace gw
