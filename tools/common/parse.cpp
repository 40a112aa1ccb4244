#include "client_parse.h"

#include <charconv>

namespace client {

namespace {

bool HasHexPrefix(std::string_view text)
{
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

std::string Quoted(std::string_view text)
{
    std::string s;
    s.reserve(text.size() + 2);
    s.push_back('\'');
    s.append(text);
    s.push_back('\'');
    return s;
}

}  // namespace

std::optional<uint64_t> ParseNumber(std::string_view text)
{
    int base = 10;
    if (HasHexPrefix(text)) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars takes neither a sign nor blanks, but a '-' ahead of digits it does take.
    if (text.empty() || text[0] == '+' || text[0] == '-') {
        return std::nullopt;
    }
    uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return v;
}

std::string NumberProblem(std::string_view text, uint64_t lo, uint64_t hi)
{
    const auto v = ParseNumber(text);
    if (!v) {
        return Quoted(text) + " is not a number (decimal, or hex with 0x)";
    }
    if (*v < lo || *v > hi) {
        return std::string(text) + " is out of range " + std::to_string(lo) + ".." + std::to_string(hi);
    }
    return {};
}

uint64_t NumberIn(std::string_view text, uint64_t lo, uint64_t hi, std::string_view what)
{
    const auto v = ParseNumber(text);
    if (!v || *v < lo || *v > hi) {
        throw ParseError(std::string(what) + " must be a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + " (decimal, or hex with 0x), not " + Quoted(text));
    }
    return *v;
}

std::vector<uint8_t> ParseHex(std::string_view text, std::string_view what)
{
    std::string digits;
    for (const char c : text) {
        if (c != ' ' && c != ':' && c != '-') {
            digits += c;
        }
    }
    if (HasHexPrefix(digits)) {
        digits.erase(0, 2);
    }
    if (digits.size() % 2 != 0) {
        throw ParseError(std::string(what) + " must be hex digits in pairs, not " + Quoted(text));
    }
    std::vector<uint8_t> out;
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t b = 0;
        const char* first = digits.data() + i;
        const auto [end, ec] = std::from_chars(first, first + 2, b, 16);
        if (ec != std::errc{} || end != first + 2) {
            throw ParseError(std::string(what) + " must be hex digits, not " + Quoted(text));
        }
        out.push_back(b);
    }
    return out;
}

char* HexTo(char* out, const uint8_t* p, size_t n, HexCase letters)
{
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        *out++ = digits[p[i] >> 4];
        *out++ = digits[p[i] & 0x0F];
    }
    return out;
}

std::string Hex(const uint8_t* p, size_t n, HexCase letters)
{
    std::string s(2 * n, '0');
    HexTo(s.data(), p, n, letters);
    return s;
}

std::array<uint8_t, 4> ParsePassword(std::string_view text, std::string_view what)
{
    const auto bytes = ParseHex(text, what);
    if (bytes.size() != 4) {
        throw ParseError(std::string(what) + " takes 8 hex digits, such as 00000000, not " + Quoted(text));
    }
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

}  // namespace client
