#include "request.h"

#include "client_parse.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>

namespace gw {
namespace {

using nlohmann::json;

struct Bad : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Nesting deeper than kMaxDepth is refused before the parser sees it (strings skipped).
bool TooDeep(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

uint64_t UInt(const json& req, const char* name, uint64_t hi)
{
    const auto it = req.find(name);
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<int64_t>() >= 0)) {
        throw Bad(fmt::format("'{}' must be an integer from 0 to {}", name, hi));
    }
    const uint64_t v = it->get<uint64_t>();
    if (v > hi) {
        throw Bad(fmt::format("'{}' must be an integer from 0 to {}", name, hi));
    }
    return v;
}

std::optional<uint64_t> OptUInt(const json& req, const char* name, uint64_t hi)
{
    if (!req.contains(name)) {
        return std::nullopt;
    }
    return UInt(req, name, hi);
}

uint64_t NeedUInt(const json& req, const char* name, uint64_t hi)
{
    if (!req.contains(name)) {
        throw Bad(fmt::format("'{}' is missing", name));
    }
    return UInt(req, name, hi);
}

std::vector<uint8_t> HexField(const json& req, const char* name, size_t minLen, size_t maxLen)
{
    const json& f = req.at(name);
    if (!f.is_string()) {
        throw Bad(fmt::format("'{}' must be a hex string", name));
    }
    std::vector<uint8_t> out;
    try {
        out = client::ParseHex(f.get_ref<const std::string&>(), name);
    } catch (const client::ParseError&) {
        throw Bad(fmt::format("'{}' must be hex of {} to {} bytes", name, minLen, maxLen));
    }
    if (out.size() < minLen || out.size() > maxLen) {
        throw Bad(fmt::format("'{}' must be hex of {} to {} bytes", name, minLen, maxLen));
    }
    return out;
}

// RFC 3339: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM).
std::optional<std::chrono::system_clock::time_point> Rfc3339Time(const std::string& s)
{
    int y, mo, d, h, mi, sec, n = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6 || n != 19) {
        return std::nullopt;
    }
    size_t at = 19;
    int64_t micros = 0;
    if (at < s.size() && s[at] == '.') {
        int64_t scale = 100000;
        ++at;
        const size_t start = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            micros += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
    }
    int offset = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at + 6 == s.size() && (s[at] == '+' || s[at] == '-') && s[at + 3] == ':') {
        int oh, om;
        if (std::sscanf(s.c_str() + at + 1, "%2d:%2d", &oh, &om) != 2 || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (s[at] == '+' ? 1 : -1) * (oh * 60 + om) * 60;
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) {
        return std::nullopt;
    }
    // The clock's range is about 1678 to 2262: a time beyond it is taken as its nearest end of
    // 1970 to 2200 (long expired, or never).
    y = std::clamp(y, 1970, 2200);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    const time_t t = timegm(&tm);
    return std::chrono::system_clock::from_time_t(t - offset) + std::chrono::microseconds(micros);
}

const std::map<std::string, std::pair<Request::Cmd, std::set<std::string>>>& Commands()
{
    static const std::map<std::string, std::pair<Request::Cmd, std::set<std::string>>> table = {
        {"start", {Request::Cmd::Start, {"option", "parameter"}}},
        {"stop", {Request::Cmd::Stop, {}}},
        {"power", {Request::Cmd::Power, {"first", "second"}}},
        {"info", {Request::Cmd::Info, {}}},
        {"read", {Request::Cmd::Read, {"option", "password", "bank", "address", "count"}}},
        {"write", {Request::Cmd::Write, {"option", "password", "bank", "address", "data"}}},
    };
    return table;
}

void Fields(const json& req, Request& r)
{
    const auto& [cmd, allowed] = Commands().at(r.name);
    r.cmd = cmd;
    for (const auto& [key, value] : req.items()) {
        if (key != "cmd" && key != "id" && key != "reply_to" && key != "expires" && allowed.count(key) == 0) {
            throw Bad(fmt::format("'{}' is not a field of '{}'", key, r.name));
        }
    }
    switch (cmd) {
    case Request::Cmd::Start:
        if (const auto v = OptUInt(req, "option", 255)) {
            r.option = static_cast<uint8_t>(*v);
        }
        if (const auto v = OptUInt(req, "parameter", 0xFFFFFFFFu)) {
            r.parameter = static_cast<uint32_t>(*v);
        }
        break;
    case Request::Cmd::Stop:
    case Request::Cmd::Info:
        break;
    case Request::Cmd::Power:
        r.first = static_cast<uint8_t>(NeedUInt(req, "first", 255));
        r.second = static_cast<uint8_t>(OptUInt(req, "second", 255).value_or(r.first));
        break;
    case Request::Cmd::Read:
    case Request::Cmd::Write:
        r.option = static_cast<uint8_t>(OptUInt(req, "option", 255).value_or(0));
        if (req.contains("password")) {
            const auto pw = HexField(req, "password", 4, 4);
            std::copy(pw.begin(), pw.end(), r.password.begin());
        }
        r.bank = static_cast<uint8_t>(NeedUInt(req, "bank", 255));
        r.address = static_cast<uint16_t>(NeedUInt(req, "address", 0xFFFF));
        if (cmd == Request::Cmd::Read) {
            r.count = static_cast<uint8_t>(NeedUInt(req, "count", 123));
        } else {
            if (!req.contains("data")) {
                throw Bad("'data' is missing");
            }
            r.data = HexField(req, "data", 2, 246);
            if (r.data.size() % 2 != 0) {
                throw Bad("'data' must hold whole 16-bit words (an even number of bytes)");
            }
        }
        break;
    }
}

} // namespace

bool IsReplyTopic(std::string_view topic, std::string_view reader_id)
{
    constexpr std::string_view root = "replies/";
    if (topic.size() > 512 || topic.substr(0, root.size()) != root ||
        topic.find_first_of("+#") != std::string_view::npos || topic.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string_view rest = topic.substr(root.size());
    const size_t slash = rest.find('/');
    if (slash == 0 || slash == std::string_view::npos) {
        return false;
    }
    const std::string_view after = rest.substr(slash + 1);
    const size_t end = after.find('/');
    return after.substr(0, end) == reader_id && !reader_id.empty();
}

std::string AnswerText(const json& body)
{
    try {
        return body.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (...) {
        return "{\"ok\":false,\"error\":\"the answer could not be written\"}";
    }
}

Parsed ParseRequest(const Incoming& in, const RequestLimits& limits, std::chrono::system_clock::time_point now)
{
    Parsed p;
    Request& r = p.request;
    r.reply_to = in.response_topic;
    r.correlation = in.correlation;
    try {
        if (in.payload.size() > limits.max_bytes) {
            throw Bad(fmt::format("the request is {} bytes; the limit is {}", in.payload.size(), limits.max_bytes));
        }
        if (TooDeep(in.payload)) {
            throw Bad(fmt::format("the request is nested more than {} deep", kMaxDepth));
        }
        const json req = json::parse(in.payload, nullptr, false);
        if (req.is_discarded() || !req.is_object()) {
            throw Bad("the request must be a JSON object such as {\"cmd\":\"info\"}");
        }
        // Where to answer comes first, so that every later fault can be answered.
        if (const auto it = req.find("id"); it != req.end()) {
            if ((it->is_string() && it->get_ref<const std::string&>().size() <= 128) || it->is_number_integer()) {
                r.id = *it;
            } else {
                throw Bad("'id' must be a string of up to 128 bytes or an integer");
            }
        }
        if (const auto it = req.find("reply_to"); it != req.end()) {
            if (!it->is_string()) {
                throw Bad("'reply_to' must be a topic string");
            }
            if (r.reply_to.empty()) {
                r.reply_to = it->get<std::string>();
            }
        }
        if (!r.reply_to.empty() && !IsReplyTopic(r.reply_to, limits.reader_id)) {
            const std::string topic = r.reply_to;
            r.reply_to.clear(); // not a topic this gateway answers on
            throw Bad(fmt::format("the answer topic '{}' is not replies/<operator>/{}/...", topic, limits.reader_id));
        }
        if (in.retained) {
            throw Bad("a command must not be retained (it would run again at every connect)");
        }
        r.expires = now + limits.default_expiry;
        bool given = false;
        if (in.expiry_s) {
            r.expires = now + std::chrono::seconds(*in.expiry_s);
            given = true;
        }
        if (const auto it = req.find("expires"); it != req.end()) {
            const auto t = it->is_string() ? Rfc3339Time(it->get<std::string>()) : std::nullopt;
            if (!t) {
                throw Bad("'expires' must be an RFC 3339 time such as \"2027-01-03T12:00:00Z\"");
            }
            r.expires = given ? std::min(r.expires, *t) : *t;
        }
        const auto cmd = req.find("cmd");
        if (cmd == req.end()) {
            throw Bad("the request needs a \"cmd\" field");
        }
        if (!cmd->is_string()) {
            throw Bad("'cmd' must be a string: start, stop, power, info, read or write");
        }
        r.name = cmd->get<std::string>();
        if (Commands().count(r.name) == 0) {
            throw Bad(fmt::format("unknown command '{}'; known: start, stop, power, info, read, write", r.name));
        }
        Fields(req, r);
        if (r.expires <= now) {
            p.expired = true;
            throw Bad("expired: the request had expired when it arrived");
        }
        p.ok = true;
    } catch (const std::exception& e) {
        p.error = e.what();
    } catch (...) {
        p.error = "the request could not be read";
    }
    return p;
}

} // namespace gw
