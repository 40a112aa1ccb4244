// Numbers, hex and passwords as the tools take them on command lines, in files and in requests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// Input that does not parse. what() is a whole sentence naming the value at fault.
struct ParseError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Decimal, or hex with 0x. A leading 0 is still decimal ("010" is 10): never octal. No sign, no
// blanks.
std::optional<uint64_t> ParseNumber(std::string_view text);

// A number from lo to hi; throws ParseError naming `what`.
uint64_t NumberIn(std::string_view text, uint64_t lo, uint64_t hi, std::string_view what);

// Why `text` is not a number from lo to hi, or empty when it is one.
std::string NumberProblem(std::string_view text, uint64_t lo, uint64_t hi);

// Hex digits in pairs; an optional 0x ahead, and ' ', ':' or '-' between pairs. Throws ParseError.
std::vector<uint8_t> ParseHex(std::string_view text, std::string_view what);

// Hex as the tools print it: upper case for people, lower case where a published format has it.
enum class HexCase { Upper, Lower };
std::string Hex(const uint8_t* p, size_t n, HexCase letters = HexCase::Upper);
// The same into out, which holds 2n characters; returns the end. No allocation.
char* HexTo(char* out, const uint8_t* p, size_t n, HexCase letters = HexCase::Upper);
inline std::string Hex(const std::vector<uint8_t>& v, HexCase letters = HexCase::Upper)
{
    return Hex(v.data(), v.size(), letters);
}

// A tag access password: four bytes, eight hex digits. Throws ParseError naming `what`.
std::array<uint8_t, 4> ParsePassword(std::string_view text, std::string_view what = "the password");

}  // namespace client
