#include "http_reader.h"

#include "shared.h"

#include "client_tag.h"

#include <pelta.h>
#include <pelta/session.h>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstring>

namespace gw::web {
namespace {

using nlohmann::json;

const json* Field(const json& body, const char* name)
{
    const auto it = body.find(name);
    return it == body.end() ? nullptr : &*it;
}

uint32_t UInt(const json& body, const char* name, uint32_t hi, std::optional<uint32_t> def)
{
    const json* f = Field(body, name);
    if (!f) {
        if (!def) {
            throw std::invalid_argument(fmt::format("'{}' is missing", name));
        }
        return *def;
    }
    if (!f->is_number_integer() || f->get<int64_t>() < 0 || f->get<int64_t>() > static_cast<int64_t>(hi)) {
        throw std::invalid_argument(fmt::format("'{}' must be an integer from 0 to {}", name, hi));
    }
    return f->get<uint32_t>();
}

std::vector<uint8_t> Bytes(const json& body, const char* name, size_t lo, size_t hi, const char* def)
{
    const json* f = Field(body, name);
    std::string text = def ? def : "";
    if (f) {
        if (!f->is_string()) {
            throw std::invalid_argument(fmt::format("'{}' must be a hex string", name));
        }
        text = f->get<std::string>();
    } else if (!def) {
        throw std::invalid_argument(fmt::format("'{}' is missing", name));
    }
    std::vector<uint8_t> out;
    bool parsed = true;
    try {
        out = client::ParseHex(text, fmt::format("'{}'", name));
    } catch (const client::ParseError&) {
        parsed = false;  // (assigning a literal to `text` here trips GCC 12's -Wrestrict at -O2)
    }
    if (!parsed || out.size() < lo || out.size() > hi) {
        throw std::invalid_argument(fmt::format("'{}' must be hex of {} to {} bytes", name, lo, hi));
    }
    return out;
}

json Fail(int32_t rc, const std::string& what)
{
    json j = Result(rc);
    j["error"] = fmt::format("{}: {}", what, Pelta_ResultText(rc));
    return j;
}

// The answer of an access on the selected tag, or the library's result with the step that failed.
json Answered(const client::TagAnswer& a, const std::vector<uint8_t>& uii)
{
    if (a.rc != RC_OK) {
        return Fail(a.rc, a.step);
    }
    return json{{"ok", true}, {"uii", Hex(uii.data(), uii.size())}};
}

} // namespace

json Result(int32_t rc)
{
    return json{{"ok", rc == RC_OK}, {"code", rc}, {"name", Pelta_ResultName(rc)}, {"error", Pelta_ResultText(rc)}};
}

Exchange PrepareTagAction(const Config& config, const std::string& action, const std::string& uiiText,
                          const json& body)
{
    std::vector<uint8_t> uii;
    try {
        uii = client::ParseHex(uiiText, "the UII");
    } catch (const client::ParseError&) {
        uii.clear();
    }
    if (uii.empty() || uii.size() > client::kMostSelectUii || uiiText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw std::invalid_argument("the UII in the path must be hex of 1 to 31 bytes");
    }
    const bool gb = config.air == "gb";
    const uint16_t ms = config.command_ms;
    const client::Air& air = client::AirOf(gb);
    if (action == "read") {
        const auto pw = Bytes(body, "password", 4, 4, "00000000");
        const auto bank = static_cast<uint8_t>(UInt(body, "bank", 3, std::nullopt));
        const auto address = static_cast<uint16_t>(UInt(body, "address", 0xFFFF, std::nullopt));
        const auto count = static_cast<uint8_t>(UInt(body, "count", 123, std::nullopt));
        return [=, &air](pelta_session* h) -> json {
            client::TagSelection sel(h, air, uii);
            const client::TagAnswer a = sel.Read(0, pw.data(), bank, address, count, ms);
            json out = Answered(a, uii);
            if (a.rc == RC_OK) {
                out["bank"] = bank;
                out["address"] = address;
                out["data"] = Hex(a.data.data(), a.data.size());
            }
            return out;
        };
    }
    if (action == "write") {
        const auto pw = Bytes(body, "password", 4, 4, "00000000");
        const auto bank = static_cast<uint8_t>(UInt(body, "bank", 3, std::nullopt));
        const auto address = static_cast<uint16_t>(UInt(body, "address", 0xFFFF, std::nullopt));
        const auto data = Bytes(body, "data", 2, 246, nullptr);
        if (data.size() % 2 != 0) {
            throw std::invalid_argument("'data' must hold whole 16-bit words (an even number of bytes)");
        }
        return [=, &air](pelta_session* h) -> json {
            client::TagSelection sel(h, air, uii);
            return Answered(sel.Write(0, pw.data(), bank, address, data, ms), uii);
        };
    }
    if (action == "lock") {
        const auto pw = Bytes(body, "password", 4, 4, "00000000");
        const uint8_t bytes[3] = {static_cast<uint8_t>(UInt(body, "first", 255, std::nullopt)),
                                  static_cast<uint8_t>(UInt(body, "second", 255, std::nullopt)),
                                  static_cast<uint8_t>(UInt(body, "third", 255, 0))};
        const std::array<uint8_t, 3> lock{bytes[0], bytes[1], bytes[2]};
        return [=, &air](pelta_session* h) -> json {
            client::TagSelection sel(h, air, uii);
            return Answered(sel.Lock(pw.data(), lock.data(), ms), uii);
        };
    }
    if (action == "kill") {
        const auto pw = Bytes(body, "password", 4, 4, nullptr);
        return [=, &air](pelta_session* h) -> json {
            client::TagSelection sel(h, air, uii);
            return Answered(sel.Kill(pw.data(), ms), uii);
        };
    }
    if (action == "permalock") {
        if (gb) {
            throw std::invalid_argument("permalock is an ISO operation; this reader runs the GB air interface");
        }
        const auto pw = Bytes(body, "password", 4, 4, "00000000");
        PermalockParam p{};
        p.flag = 1;
        p.bank = static_cast<uint8_t>(UInt(body, "bank", 3, std::nullopt));
        p.pointer = static_cast<uint16_t>(UInt(body, "block", 0xFFFF, std::nullopt));
        const auto mask = Bytes(body, "mask", 2, 246, nullptr);
        if (mask.size() % 2 != 0) {
            throw std::invalid_argument("'mask' holds two bytes a block");
        }
        p.range = static_cast<uint8_t>(mask.size() / 2);
        std::memcpy(p.mask, mask.data(), mask.size());
        return [=, &air](pelta_session* h) -> json {
            client::TagSelection sel(h, air, uii);
            if (sel.rc() != RC_OK) {
                return Fail(sel.rc(), sel.step());
            }
            uint8_t outByte = 0;
            uint8_t outData[252]{};
            const int32_t rc = pelta_iso_block_permalock(h, pw.data(), &p, &outByte, outData);
            return rc == RC_OK ? json{{"ok", true}, {"uii", Hex(uii.data(), uii.size())}}
                               : Fail(rc, "permalocking the blocks");
        };
    }
    throw std::invalid_argument(
        fmt::format("unknown tag action '{}'; known: read, write, lock, kill, permalock", action));
}

Exchange PrepareLog()
{
    return [](pelta_session* h) -> json {
        const int32_t rc = pelta_test_read_log(h);
        if (rc != RC_OK) {
            return Fail(rc, "starting the log read-out");
        }
        // The read-out has no length: frames are taken until the reader is quiet for 300 ms.
        std::string bytes;
        for (int frames = 0; frames < 4096; ++frames) {
            uint8_t count = 0;
            uint8_t buf[256]{};
            if (pelta_test_get_read_log_resp(h, &count, buf, 300) != RC_OK) {
                break;
            }
            bytes.append(reinterpret_cast<const char*>(buf), count);
        }
        std::string text;
        for (const char c : bytes) {
            text.push_back((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' ? c : (c == '\r' ? '\n' : '.'));
        }
        return json{{"ok", true},
                    {"bytes", bytes.size()},
                    {"text", text},
                    {"hex", Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())}};
    };
}

} // namespace gw::web
