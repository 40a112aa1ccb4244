// The RF parameter exchange of commands 0x0083 and 0x0084: a selector byte that the reader
// echoes as reply data 0, and one value byte. The Multi and ISO families both use it.
#pragma once

#include <cstdint>

#include "protocol/command.h"

namespace pelta {

// Sends the selector, the value and four zero bytes; the reply is the status and the echo.
inline int32_t SetRFParam(Link link, uint8_t selector, uint8_t value)
{
    return Command(link, 0x0083, 10000)
        .payload([&](Payload& p) { p.u8(selector).u8(value).zeros(4); })
        .length(2)
        .echo(0, selector)
        .run();
}

// The reply carries the echo, the value and four bytes that nobody reads.
inline int32_t GetRFParam(Link link, uint8_t selector, uint8_t* value)
{
    return Command(link, 0x0084, 800)
        .early(value != nullptr)
        .payload([&](Payload& p) { p.u8(selector); })
        .length(7)
        .echo(0, selector)
        .run([&](const Reply& r) { *value = r.data(1); });
}

}  // namespace pelta
