#pragma once

#include <cstdint>

namespace pelta {

// Turns a reply's status byte into a result code; a status the map does not know comes back
// unchanged as a positive value.
int32_t MapDeviceStatus(uint8_t status);

}  // namespace pelta
