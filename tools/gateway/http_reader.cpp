#include "http_reader.h"

#include "shared.h"

#include <pelta.h>

#include <fmt/format.h>

#include <chrono>
#include <cstring>

namespace gw::web {
namespace {

using nlohmann::json;

constexpr uint16_t kUiiPointer = 0x20; // the UII starts after the CRC and PC words of bank 1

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

// Singles out the tag with `uii` for the next exchange, and puts the reader's rule back after.
class Select {
public:
    Select(int32_t h, bool gb, const std::vector<uint8_t>& uii) : m_h(h), m_gb(gb)
    {
        if (gb) {
            m_rc = Pelta_GB_GetSortPRM(h, &m_gbSaved);
            if (m_rc == RC_OK) {
                GbSortParam p = m_gbSaved;
                p.bank = 1;
                p.pointer = kUiiPointer;
                p.mask_bits = static_cast<uint8_t>(8 * uii.size());
                std::memcpy(p.mask, uii.data(), uii.size());
                m_rc = Pelta_GB_SetSortPRM(h, &p);
            }
        } else {
            m_rc = Pelta_ISO_GetSelectPRM(h, &m_isoSaved);
            if (m_rc == RC_OK) {
                IsoSelectParam p = m_isoSaved;
                p.bank = 1;
                p.pointer = kUiiPointer;
                p.mask_bits = static_cast<uint8_t>(8 * uii.size());
                std::memcpy(p.mask, uii.data(), uii.size());
                m_rc = Pelta_ISO_SetSelectPRM(h, &p);
            }
        }
        m_set = m_rc == RC_OK;
    }
    ~Select()
    {
        if (m_set) {
            if (m_gb) {
                Pelta_GB_SetSortPRM(m_h, &m_gbSaved);
            } else {
                Pelta_ISO_SetSelectPRM(m_h, &m_isoSaved);
            }
        }
    }
    int32_t rc() const { return m_rc; }

private:
    int32_t m_h;
    bool m_gb;
    bool m_set = false;
    int32_t m_rc = RC_OK;
    IsoSelectParam m_isoSaved{};
    GbSortParam m_gbSaved{};
};

// The answer of a tag exchange, with a check that the tag that answered is the one asked for.
json TagAnswer(const TagRespRecord& rec, const std::vector<uint8_t>& uii)
{
    const std::string got = Hex(rec.uii, rec.uii_len);
    if (got != Hex(uii.data(), uii.size())) {
        return json{{"ok", false}, {"error", fmt::format("another tag answered ({})", got)}};
    }
    return json{{"ok", true}, {"uii", got}};
}

// A tag access that the reader answers with a tag reply of command `code` (ISO or GB): the tag is
// selected, `start` sends the request, and the reply must come from that tag.
Exchange Access(bool gb, std::vector<uint8_t> uii, uint16_t ms, uint16_t isoCode, uint16_t gbCode, std::string what,
                std::function<int32_t(int32_t)> start)
{
    return [=](int32_t h) -> json {
        Select sel(h, gb, uii);
        if (sel.rc() != RC_OK) {
            return Fail(sel.rc(), "selecting the tag");
        }
        int32_t rc = start(h);
        TagRespRecord rec{};
        if (rc == RC_OK) {
            rc = gb ? Pelta_GB_GetTagResp(h, gbCode, &rec, ms) : Pelta_ISO_GetTagResp(h, isoCode, &rec, ms);
        }
        return rc == RC_OK ? TagAnswer(rec, uii) : Fail(rc, what);
    };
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
    if (uii.empty() || uii.size() > 31 || uiiText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw std::invalid_argument("the UII in the path must be hex of 1 to 31 bytes");
    }
    const bool gb = config.air == "gb";
    const uint16_t ms = config.command_ms;
    if (action == "read") {
        const auto pw = Bytes(body, "password", 4, 4, "00000000");
        const auto bank = static_cast<uint8_t>(UInt(body, "bank", 3, std::nullopt));
        const auto address = static_cast<uint16_t>(UInt(body, "address", 0xFFFF, std::nullopt));
        const auto count = static_cast<uint8_t>(UInt(body, "count", 123, std::nullopt));
        return [=](int32_t h) -> json {
            Select sel(h, gb, uii);
            if (sel.rc() != RC_OK) {
                return Fail(sel.rc(), "selecting the tag");
            }
            int32_t rc = gb ? Pelta_GB_ReadTag(h, 0, pw.data(), bank, address, count)
                            : Pelta_ISO_ReadTag(h, 0, pw.data(), bank, address, count);
            if (rc != RC_OK) {
                return Fail(rc, "reading the tag");
            }
            TagRespRecord rec{};
            uint8_t words = 0;
            uint8_t data[256]{};
            rc = gb ? Pelta_GB_GetReadTagResp(h, &rec, &words, data, ms) : Pelta_ISO_GetReadTagResp(h, &rec, &words, data, ms);
            if (rc != RC_OK) {
                return Fail(rc, "reading the tag");
            }
            json out = TagAnswer(rec, uii);
            if (out["ok"]) {
                out["bank"] = bank;
                out["address"] = address;
                out["data"] = Hex(data, 2u * words);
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
        const auto words = static_cast<uint8_t>(data.size() / 2);
        return Access(gb, uii, ms, PELTA_CMD_ISO_WRITE, PELTA_CMD_GB_WRITE, "writing the tag", [=](int32_t h) {
            return gb ? Pelta_GB_WriteTag(h, 0, pw.data(), bank, address, words, data.data())
                      : Pelta_ISO_WriteTag(h, 0, pw.data(), bank, address, words, data.data());
        });
    }
    if (action == "lock") {
        const auto pw = Bytes(body, "password", 4, 4, "00000000");
        const auto first = static_cast<uint8_t>(UInt(body, "first", 255, std::nullopt));
        const auto second = static_cast<uint8_t>(UInt(body, "second", 255, std::nullopt));
        const auto third = static_cast<uint8_t>(UInt(body, "third", 255, 0));
        return Access(gb, uii, ms, PELTA_CMD_ISO_LOCK, PELTA_CMD_GB_LOCK, "locking the tag", [=](int32_t h) {
            return gb ? Pelta_GB_LockTag(h, pw.data(), first, second, third) : Pelta_ISO_LockTag(h, pw.data(), first, second);
        });
    }
    if (action == "kill") {
        const auto pw = Bytes(body, "password", 4, 4, nullptr);
        return Access(gb, uii, ms, PELTA_CMD_ISO_KILL, PELTA_CMD_GB_KILL, "killing the tag", [=](int32_t h) {
            return gb ? Pelta_GB_KillTag(h, pw.data()) : Pelta_ISO_KillTag(h, pw.data());
        });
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
        return [=](int32_t h) -> json {
            Select sel(h, gb, uii);
            if (sel.rc() != RC_OK) {
                return Fail(sel.rc(), "selecting the tag");
            }
            uint8_t outByte = 0;
            uint8_t outData[252]{};
            const int32_t rc = Pelta_ISO_BlockPermalock(h, pw.data(), &p, &outByte, outData);
            return rc == RC_OK ? json{{"ok", true}, {"uii", Hex(uii.data(), uii.size())}}
                               : Fail(rc, "permalocking the blocks");
        };
    }
    throw std::invalid_argument(
        fmt::format("unknown tag action '{}'; known: read, write, lock, kill, permalock", action));
}

Exchange PrepareLog()
{
    return [](int32_t h) -> json {
        const int32_t rc = Pelta_TEST_ReadLog(h);
        if (rc != RC_OK) {
            return Fail(rc, "starting the log read-out");
        }
        // The read-out has no length: frames are taken until the reader is quiet for 300 ms.
        std::string bytes;
        for (int frames = 0; frames < 4096; ++frames) {
            uint8_t count = 0;
            uint8_t buf[256]{};
            if (Pelta_TEST_GetReadLogResp(h, &count, buf, 300) != RC_OK) {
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
