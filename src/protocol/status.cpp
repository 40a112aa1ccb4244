/*
 * Maps a reply's status byte to a result code with one stateless switch, so calls need no lock.
 */
#include "protocol/status.h"

#include "pelta.h"

namespace pelta {

int32_t MapDeviceStatus(uint8_t status)
{
    switch (status) {
    case 0x00: return RC_OK;
    case 0x01: return RC_INVALID_PARAM;
    case 0x02: return RC_DEVICE_STATUS_02;
    case 0x03: return RC_DEVICE_STATUS_03;
    case 0x12: return RC_DEVICE_STATUS_12;
    case 0x14: return RC_DEVICE_STATUS_14;
    case 0x15: return RC_DEVICE_STATUS_15;
    case 0x16: return RC_DEVICE_STATUS_16;
    case 0x17: return RC_DEVICE_STATUS_17;
    case 0x21: return RC_DEVICE_STATUS_21;
    case 0x22: return RC_DEVICE_STATUS_22;
    case 0xFF: return RC_DEVICE_STATUS_FF;
    // Widening uint8_t keeps the value positive: 0x13 comes back as 19, which a test for negative
    // codes alone would miss.
    default: return status;
    }
}

}  // namespace pelta
