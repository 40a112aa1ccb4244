#pragma once

#include <cstdint>

namespace pelta {

// Turns the tag error byte of a block operation reply into a result code: 0xFF (no error) gives
// RC_OK, an unknown byte comes back as its own positive value.
int32_t MapTagError(uint8_t tagError);

}  // namespace pelta
