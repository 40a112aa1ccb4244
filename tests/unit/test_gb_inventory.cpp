// GB and ISO inventories on one line: each collector takes only its own family's reports.
#include <gtest/gtest.h>

#include "pelta.h"
#include "tag_support.h"

namespace pelta::test {
namespace {

using GbInventory = TagTest;

TEST_F(GbInventory, CollectorsOfTheTwoFamiliesNeverTakeEachOthersReports)
{
    // Reports told apart by their UII length: ISO 1 and 3, GB 2 and 4.
    chan.Feed(Cat({Report(0x005C, 1), Report(0x003C, 2), Report(0x005C, 3), Report(0x003C, 4)}));
    TagUiiRecord rec{};

    ASSERT_EQ(Pelta_GB_GetTagUii(h(), &rec, 100), RC_OK);  // passes over ISO report 1
    EXPECT_EQ(rec.uii_len, 2);
    ASSERT_EQ(Pelta_ISO_GetTagUii(h(), &rec, 100), RC_OK);
    EXPECT_EQ(rec.uii_len, 3);
    ASSERT_EQ(Pelta_GB_GetTagUii(h(), &rec, 100), RC_OK);
    EXPECT_EQ(rec.uii_len, 4);
    EXPECT_EQ(chan.Pending(), 0u);
    EXPECT_TRUE(chan.written.empty());
}

TEST_F(GbInventory, IsoReportsAloneLeaveTheGbCollectorWaitingItsWholeLimit)
{
    chan.Feed(Cat({Report(0x005C, 12), Report(0x005C, 12)})).Gap(3).Feed(Report(0x005C, 12));
    TagUiiRecord rec;
    std::memset(&rec, kGuardByte, sizeof rec);
    const uint32_t t0 = FakeClock::now;
    EXPECT_EQ(Pelta_GB_GetTagUii(h(), &rec, 400), RC_TIMEOUT);
    EXPECT_GT(FakeClock::now - t0, 400u);
    EXPECT_EQ(rec.uii_len, kGuardByte);
    EXPECT_EQ(chan.discards, 0u);
}

}  // namespace
}  // namespace pelta::test
