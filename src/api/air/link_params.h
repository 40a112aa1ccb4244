// What the ISO and GB link parameters share: the query byte and the mask command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pelta.h"
#include "protocol/command.h"

namespace pelta {

constexpr bool QueryInRange(const QueryParam& q)
{
    return q.sel <= 3 && q.session <= 3 && q.target <= 1;
}

// One wire byte: Sel in bits 4-3, the inventoried-flag set in bits 2-1, the target in bit 0.
constexpr uint32_t PackQuery(const QueryParam& q)
{
    return static_cast<uint32_t>(q.sel) * 8 + static_cast<uint32_t>(q.session) * 2 + q.target;
}

constexpr QueryParam UnpackQuery(uint8_t b)
{
    return QueryParam{static_cast<uint8_t>((b >> 3) & 0x03), static_cast<uint8_t>((b >> 1) & 0x03),
                      static_cast<uint8_t>(b & 0x01)};
}

// Reads the query byte; bits 7 to 5 are ignored.
inline int32_t GetQuery(Link link, uint16_t code, QueryParam* q)
{
    return Command(link, code, 800)
        .early(q != nullptr)
        .length(2)
        .run([&](const Reply& r) { *q = UnpackQuery(r.data(0)); });
}

// A pointer, a mask length in bits and the mask, without the other select or sort fields.
// The reply is not tested beyond its status.
inline int32_t SetMask(Link link, uint16_t code, int32_t limitMs, uint16_t pointer, uint8_t bits,
                       const uint8_t* mask)
{
    return Command(link, code, limitMs)
        .early(mask != nullptr)
        .payload([&](Payload& p) { p.u16(pointer).u8(bits).bytes(mask, MaskBytes(bits)); })
        .run();
}

}  // namespace pelta
