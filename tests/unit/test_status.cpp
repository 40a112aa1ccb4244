/*
 * Pins down how a device status byte becomes a result code, and how a result code becomes a
 * constant name and a sentence. The tests share no fixture or state, so their order is free. The
 * name lookup serves as the yardstick for the text lookup: a code counts as known when its name is
 * not RC_UNKNOWN.
 */
#include <gtest/gtest.h>

#include <string>

#include "pelta.h"
#include "protocol/status.h"

namespace {

TEST(MapDeviceStatus, KnownStatusesAndPassThrough)
{
    struct Case {
        uint8_t status;
        int32_t rc;
    };
    // The last three rows have no constant of their own: such a status comes back as its own
    // positive value, so 0xFE gives 254.
    const Case cases[] = {
        {0x00, RC_OK},
        {0x01, RC_INVALID_PARAM},
        {0x02, RC_DEVICE_STATUS_02},
        {0x03, RC_DEVICE_STATUS_03},
        {0x12, RC_DEVICE_STATUS_12},
        {0x14, RC_DEVICE_STATUS_14},
        {0x15, RC_DEVICE_STATUS_15},
        {0x16, RC_DEVICE_STATUS_16},
        {0x17, RC_DEVICE_STATUS_17},
        {0x21, RC_DEVICE_STATUS_21},
        {0x22, RC_DEVICE_STATUS_22},
        {0xFF, RC_DEVICE_STATUS_FF},
        {0x04, 4},
        {0x13, 0x13},
        {0xFE, 254},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pelta::MapDeviceStatus(c.status), c.rc) << "status " << int(c.status);
    }
    // The two codes out of numeric order, and the gap at -246.
    EXPECT_EQ(RC_DEVICE_STATUS_02, -250);
    EXPECT_EQ(RC_DEVICE_STATUS_03, -251);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int s = 0; s < 256; ++s) {
        EXPECT_NE(pelta::MapDeviceStatus(static_cast<uint8_t>(s)), -246);
    }
}

TEST(ResultName, NamesEveryCode)
{
    EXPECT_STREQ(Pelta_ResultName(RC_OK), "RC_OK");
    EXPECT_STREQ(Pelta_ResultName(RC_CONNECTION_RESET), "RC_CONNECTION_RESET");
    EXPECT_STREQ(Pelta_ResultName(RC_TAG_ERROR_83), "RC_TAG_ERROR_83");
    EXPECT_STREQ(Pelta_ResultName(4), "RC_DEVICE_STATUS");
    EXPECT_STREQ(Pelta_ResultName(-246), "RC_UNKNOWN");
    EXPECT_STREQ(Pelta_ResultName(-1000), "RC_UNKNOWN");
}

TEST(ResultText, EveryNamedCodeHasItsOwnSentence)
{
    // Every code between the lowest tag code and the highest status: those with a name have a
    // sentence of their own, and the named status constants map to the codes they name.
    for (int32_t rc = -300; rc <= 0; ++rc) {
        const bool named = std::string(Pelta_ResultName(rc)) != "RC_UNKNOWN";
        // Comparing the two booleans catches both faults: a name without a sentence and a sentence
        // without a name.
        EXPECT_EQ(std::string(Pelta_ResultText(rc)) != "unknown result code", named) << rc;
    }
    EXPECT_STREQ(Pelta_ResultText(RC_TIMEOUT),
                 "no complete reply in time: check power, cable or address, the port mapping, and that no other "
                 "program holds the port");
    // A passed-through status is positive and so lies outside the loop above.
    EXPECT_NE(std::string(Pelta_ResultText(4)).find("status byte"), std::string::npos);
    EXPECT_EQ(pelta::MapDeviceStatus(PELTA_STATUS_NO_TAG), RC_DEVICE_STATUS_12);
    EXPECT_EQ(pelta::MapDeviceStatus(PELTA_STATUS_BAD_REQUEST), RC_INVALID_PARAM);
    EXPECT_EQ(pelta::MapDeviceStatus(PELTA_STATUS_INVENTORY_DONE), RC_DEVICE_STATUS_22);
}

}  // namespace
