// The security and link-test commands, which the GB and ISO families carry under their own
// command codes with the same payloads, time limits and reply tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "protocol/command.h"

namespace pelta {

// The request carries six fixed bytes before the data, and its length byte holds at most 255.
inline constexpr uint16_t kMaxTestTransData = 249;

// Eighteen parameter bytes, handed over as a block of six and a block of twelve.
inline int32_t Sparm(Link link, uint16_t code, uint8_t* first, uint8_t* second)
{
    return Command(link, code, 2000)
        .early(first != nullptr && second != nullptr)
        .length(19)
        .run([&](const Reply& r) {
            std::memcpy(first, r.bytes(0), 6);
            std::memcpy(second, r.bytes(6), 12);
        });
}

// A command with no data either way.
inline int32_t MSAuth(Link link, uint16_t code)
{
    return Command(link, code, 1500).length(1).run();
}

// Sends two parameter bytes, the caller's 16-bit value and n data bytes; the reply gives back a
// 16-bit value and length byte - 3 data bytes. A reply too short to hold the value is refused.
inline int32_t TestTrans(Link link, uint16_t code, uint8_t first, uint8_t second, uint16_t n,
                         const uint8_t* data, uint16_t* value, uint8_t* out)
{
    return Command(link, code, 800)
        .early(data != nullptr)
        .early(value != nullptr)
        .early(out != nullptr)
        .early(n <= kMaxTestTransData)
        .payload([&](Payload& p) { p.u8(first).u8(second).u16(*value).u16(n).bytes(data, n); })
        .min_length(3)
        .run([&](const Reply& r) {
            *value = r.u16(0);
            std::memcpy(out, r.bytes(2), r.size() - 2);
        });
}

}  // namespace pelta
