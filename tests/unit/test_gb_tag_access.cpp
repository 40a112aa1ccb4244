// GB tag access: the starters with their own codes and layouts, and the collectors among ISO replies.
#include <gtest/gtest.h>

#include "pelta.h"
#include "tag_support.h"

namespace pelta::test {
namespace {

using GbTagAccess = TagTest;

const uint8_t kWords[4] = {0x11, 0x22, 0x33, 0x44};

TEST_F(GbTagAccess, StartersWriteTheirFrameAndReadNothing)
{
    static const Bytes kMaxData = Sequence(246, 0x01);
    CheckStarters({
        {"read", [](int32_t hd) { return Pelta_GB_ReadTag(hd, 0x00, kPassword, 3, 2, 4); }, 0x003E,
         {0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x03, 0x00, 0x02, 0x04}},
        {"write two words", [](int32_t hd) { return Pelta_GB_WriteTag(hd, 0x02, kPassword, 1, 0x0102, 2, kWords); },
         0x003F, {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x01, 0x02, 0x02, 0x11, 0x22, 0x33, 0x44}},
        {"write 123 words", [](int32_t hd) { return Pelta_GB_WriteTag(hd, 0x00, kPassword, 3, 0, 123, kMaxData.data()); },
         0x003F, Cat({{0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x03, 0x00, 0x00, 123}, kMaxData})},
        // Erase has the read layout under its own code.
        {"erase", [](int32_t hd) { return Pelta_GB_EraseTag(hd, 0x00, kPassword, 3, 2, 4); }, 0x0040,
         {0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x03, 0x00, 0x02, 0x04}},
        {"erase, word count 0 sent as given", [](int32_t hd) { return Pelta_GB_EraseTag(hd, 0x7F, kPassword, 0, 0xFFFF, 0); },
         0x0040, {0x7F, 0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0xFF, 0xFF, 0x00}},
        {"lock, three lock bytes", [](int32_t hd) { return Pelta_GB_LockTag(hd, kPassword, 1, 2, 3); }, 0x0041,
         {0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x02, 0x03}},
        {"kill", [](int32_t hd) { return Pelta_GB_KillTag(hd, kPassword); }, 0x0042, {0xA1, 0xB2, 0xC3, 0xD4}},
    });
}

TEST_F(GbTagAccess, LockFrameIsExactlyTheseBytes)
{
    ASSERT_EQ(Pelta_GB_LockTag(h(), kPassword, 1, 2, 3), RC_OK);
    const uint8_t check = 0xBD ^ 0x41 ^ 0x07 ^ 0xA1 ^ 0xB2 ^ 0xC3 ^ 0xD4 ^ 0x01 ^ 0x02 ^ 0x03;
    EXPECT_EQ(chan.written, (Bytes{0xBD, 0x00, 0x41, 0x07, 0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x02, 0x03, check}));
}

TEST_F(GbTagAccess, ArgumentTestsSitInTheirPlace)
{
    static uint8_t big[300] = {};
    static TagRespRecord rec;
    static uint8_t count;
    CheckArguments({
        {"read, null password", [](int32_t hd) { return Pelta_GB_ReadTag(hd, 0, nullptr, 3, 2, 4); }, RC_INVALID_PARAM,
         RC_INVALID_PARAM},
        {"erase, null password", [](int32_t hd) { return Pelta_GB_EraseTag(hd, 0, nullptr, 3, 2, 4); }, RC_INVALID_PARAM,
         RC_INVALID_PARAM},
        {"lock, null password", [](int32_t hd) { return Pelta_GB_LockTag(hd, nullptr, 1, 2, 3); }, RC_INVALID_PARAM,
         RC_INVALID_PARAM},
        {"kill, null password", [](int32_t hd) { return Pelta_GB_KillTag(hd, nullptr); }, RC_INVALID_PARAM,
         RC_INVALID_PARAM},
        {"write, null data", [](int32_t hd) { return Pelta_GB_WriteTag(hd, 0, kPassword, 3, 2, 2, nullptr); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"write, null password", [](int32_t hd) { return Pelta_GB_WriteTag(hd, 0, nullptr, 3, 2, 2, kWords); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"write, no words", [](int32_t hd) { return Pelta_GB_WriteTag(hd, 0, kPassword, 3, 2, 0, kWords); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        {"write, 124 words", [](int32_t hd) { return Pelta_GB_WriteTag(hd, 0, kPassword, 3, 2, 124, big); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        {"read reply, null record", [](int32_t hd) { return Pelta_GB_GetReadTagResp(hd, nullptr, &count, big, 100); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"read reply, null count", [](int32_t hd) { return Pelta_GB_GetReadTagResp(hd, &rec, nullptr, big, 100); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"read reply, null data", [](int32_t hd) { return Pelta_GB_GetReadTagResp(hd, &rec, &count, nullptr, 100); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"access reply, null record", [](int32_t hd) { return Pelta_GB_GetTagResp(hd, 0x0040, nullptr, 100); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
    });
}

TEST_F(GbTagAccess, AccessCollectorUnderTheGbNameServesBothFamilies)
{
    // An ISO lock reply, then a GB erase reply, then a GB kill reply.
    chan.Feed(Cat({Reply(0x0060, 0, TagPart(1, 0x40)), Reply(0x0040, 0, TagPart(2, 0x40)),
                   Reply(0x0042, 0x12)}));
    TagRespRecord rec{};
    ASSERT_EQ(Pelta_GB_GetTagResp(h(), 0x0040, &rec, 100), RC_OK);  // the ISO lock reply is passed over
    EXPECT_EQ(rec.uii_len, 2);
    EXPECT_EQ(Pelta_GB_GetTagResp(h(), 0x0042, &rec, 100), RC_DEVICE_STATUS_12);
    EXPECT_EQ(rec.uii_len, 2);

    chan.Feed(Cat({Reply(0x0040, 0, TagPart(5, 0x40)), Reply(0x0060, 0, TagPart(6, 0x40))}));
    ASSERT_EQ(Pelta_GB_GetTagResp(h(), 0x0060, &rec, 100), RC_OK);
    EXPECT_EQ(rec.uii_len, 6);
}

TEST_F(GbTagAccess, ReadCollectorsOfTheTwoFamiliesNeverTakeEachOthersReplies)
{
    chan.Feed(Cat({ReadReply(0x005E, 1, 1), ReadReply(0x003E, 2, 2), ReadReply(0x005E, 3, 3)}));
    TagRespRecord rec{};
    uint8_t count = 0;
    uint8_t data[246] = {};
    ASSERT_EQ(Pelta_GB_GetReadTagResp(h(), &rec, &count, data, 100), RC_OK);
    EXPECT_EQ(rec.uii_len, 2);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(Pelta_ISO_GetReadTagResp(h(), &rec, &count, data, 100), RC_OK);
    EXPECT_EQ(rec.uii_len, 3);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Pelta_GB_GetReadTagResp(h(), &rec, &count, data, 100), RC_TIMEOUT);
}

}  // namespace
}  // namespace pelta::test
