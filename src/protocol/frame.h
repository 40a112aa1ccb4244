// The reader's frame: 0xBD, command high, command low, L, L bytes, XOR check byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelta::frame {

inline constexpr uint8_t kHeader = 0xBD;
inline constexpr size_t kHeaderSize = 4;      // header, command (2), length byte
inline constexpr size_t kOverhead = 5;        // header fields and the check byte
inline constexpr size_t kMaxPayload = 255;
inline constexpr size_t kMaxFrame = kMaxPayload + kOverhead;

inline constexpr size_t kOffCmdHigh = 1;
inline constexpr size_t kOffCmdLow = 2;
inline constexpr size_t kOffLength = 3;
inline constexpr size_t kOffPayload = 4;  // request payload; in a reply, the status byte
inline constexpr size_t kOffStatus = 4;
inline constexpr size_t kOffData = 5;

// XOR of n bytes; a whole frame, check byte included, XORs to 0.
constexpr uint8_t Xor(const uint8_t* bytes, size_t n)
{
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i) {
        x = static_cast<uint8_t>(x ^ bytes[i]);
    }
    return x;
}

// The same XOR, eight bytes at a time: for frames at run time, where the byte loop's chain of
// one XOR a byte is the longest part of checking a short frame.
inline uint8_t XorWords(const uint8_t* bytes, size_t n)
{
    uint64_t wide = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        __builtin_memcpy(&word, bytes + i, sizeof word);
        wide ^= word;
    }
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    auto x = static_cast<uint8_t>(wide);
    for (; i < n; ++i) {
        x = static_cast<uint8_t>(x ^ bytes[i]);
    }
    return x;
}

constexpr uint16_t Command(const uint8_t* frame)
{
    return static_cast<uint16_t>((frame[kOffCmdHigh] << 8) | frame[kOffCmdLow]);
}

// Copies n bytes, eight at a time with a last word that may overlap the one before: frames and
// their fields are short, and a general copy of unknown length costs more to start than this.
inline void CopyShort(uint8_t* to, const uint8_t* from, size_t n)
{
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            to[i] = from[i];
        }
        return;
    }
    uint64_t word = 0;
    for (size_t i = 0; i + 8 < n; i += 8) {
        __builtin_memcpy(&word, from + i, sizeof word);
        __builtin_memcpy(to + i, &word, sizeof word);
    }
    __builtin_memcpy(&word, from + n - 8, sizeof word);
    __builtin_memcpy(to + n - 8, &word, sizeof word);
}

// Writes header, command and length at frame[0..3]; the payload follows at frame[4].
constexpr void PutHeader(uint8_t* frame, uint16_t command, uint8_t length)
{
    frame[0] = kHeader;
    frame[kOffCmdHigh] = static_cast<uint8_t>(command >> 8);
    frame[kOffCmdLow] = static_cast<uint8_t>(command & 0xFF);
    frame[kOffLength] = length;
}

// Appends the check byte after the payload and returns the whole frame's length.
constexpr size_t Seal(uint8_t* frame)
{
    const size_t n = kHeaderSize + frame[kOffLength];
    frame[n] = Xor(frame, n);
    return n + 1;
}

}  // namespace pelta::frame
