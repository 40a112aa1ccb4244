// Tag access: the ISO starters, and the read and access collectors that both families share.
#include <gtest/gtest.h>

#include "pelta.h"
#include "tag_support.h"

namespace pelta::test {
namespace {

using TagAccess = TagTest;

const uint8_t kWords[4] = {0x11, 0x22, 0x33, 0x44};

// A row gives a call, its command code and the exact payload. The password goes out as A1 B2 C3 D4
// and the 16-bit argument high byte first, so 0xABCD becomes AB CD. Replies are left to the
// collectors.
TEST_F(TagAccess, IsoStartersWriteTheirFrameAndReadNothing)
{
    // 123 words take 246 bytes, and the nine fixed bytes before them bring the payload to 255, the
    // most that one length byte can state. The array is static so that the lambda can use it
    // without a capture.
    static const Bytes kMaxData = Sequence(246, 0x01);
    CheckStarters({
        {"read", [](int32_t hd) { return Pelta_ISO_ReadTag(hd, 0x00, kPassword, 3, 2, 4); }, 0x005E,
         {0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x03, 0x00, 0x02, 0x04}},
        {"read, word count 0 sent as given", [](int32_t hd) { return Pelta_ISO_ReadTag(hd, 0x81, kPassword, 1, 0xABCD, 0); },
         0x005E, {0x81, 0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0xAB, 0xCD, 0x00}},
        {"write two words", [](int32_t hd) { return Pelta_ISO_WriteTag(hd, 0x02, kPassword, 1, 0x0102, 2, kWords); },
         0x005F, {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x01, 0x02, 0x02, 0x11, 0x22, 0x33, 0x44}},
        // 123 words fill the length byte exactly: a 260-byte frame.
        {"write 123 words", [](int32_t hd) { return Pelta_ISO_WriteTag(hd, 0x00, kPassword, 3, 0, 123, kMaxData.data()); },
         0x005F, Cat({{0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x03, 0x00, 0x00, 123}, kMaxData})},
        {"lock", [](int32_t hd) { return Pelta_ISO_LockTag(hd, kPassword, 0x0A, 0xB0); }, 0x0060,
         {0xA1, 0xB2, 0xC3, 0xD4, 0x0A, 0xB0}},
        {"kill", [](int32_t hd) { return Pelta_ISO_KillTag(hd, kPassword); }, 0x0061, {0xA1, 0xB2, 0xC3, 0xD4}},
    });
}

// The two codes of a row are for a valid and a wrong handle. Null pointers give RC_INVALID_PARAM
// in both, so they are tested ahead of the handle. Moving a test to the other side of the handle
// check changes which fault the caller sees.
TEST_F(TagAccess, IsoArgumentTestsSitInTheirPlace)
{
    // Static, since the lambdas capture nothing. The 255-word case would take 510 bytes, more than
    // the array holds, so the count has to be refused before the data is read.
    static uint8_t big[300] = {};
    static TagRespRecord rec;
    static uint8_t count;
    CheckArguments({
        {"read, null password", [](int32_t hd) { return Pelta_ISO_ReadTag(hd, 0, nullptr, 3, 2, 4); }, RC_INVALID_PARAM,
         RC_INVALID_PARAM},
        {"lock, null password", [](int32_t hd) { return Pelta_ISO_LockTag(hd, nullptr, 1, 2); }, RC_INVALID_PARAM,
         RC_INVALID_PARAM},
        {"kill, null password", [](int32_t hd) { return Pelta_ISO_KillTag(hd, nullptr); }, RC_INVALID_PARAM,
         RC_INVALID_PARAM},
        {"write, null data", [](int32_t hd) { return Pelta_ISO_WriteTag(hd, 0, kPassword, 3, 2, 2, nullptr); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"write, null password", [](int32_t hd) { return Pelta_ISO_WriteTag(hd, 0, nullptr, 3, 2, 2, kWords); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        // The word count is tested after the handle; above 123 words the frame cannot be built.
        {"write, no words", [](int32_t hd) { return Pelta_ISO_WriteTag(hd, 0, kPassword, 3, 2, 0, kWords); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        {"write, 124 words", [](int32_t hd) { return Pelta_ISO_WriteTag(hd, 0, kPassword, 3, 2, 124, big); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        {"write, 255 words", [](int32_t hd) { return Pelta_ISO_WriteTag(hd, 0, kPassword, 3, 2, 255, big); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        {"read reply, null record", [](int32_t hd) { return Pelta_ISO_GetReadTagResp(hd, nullptr, &count, big, 100); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"read reply, null count", [](int32_t hd) { return Pelta_ISO_GetReadTagResp(hd, &rec, nullptr, big, 100); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"read reply, null data", [](int32_t hd) { return Pelta_ISO_GetReadTagResp(hd, &rec, &count, nullptr, 100); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"access reply, null record", [](int32_t hd) { return Pelta_ISO_GetTagResp(hd, 0x005F, nullptr, 100); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
    });
}

struct ReadCollector {
    const char* name;
    uint16_t code;
    int32_t (*collect)(int32_t, TagRespRecord*, uint8_t*, uint8_t*, uint16_t);
};

const ReadCollector kReadCollectors[] = {
    {"ISO", 0x005E, &Pelta_ISO_GetReadTagResp},
    {"GB", 0x003E, &Pelta_GB_GetReadTagResp},
};

// The caller's three outputs of a read collector, guarded.
struct ReadOutputs {
    Guarded<sizeof(TagRespRecord)> rec;
    Guarded<1> count;
    // 246 bytes are the 123 words that fit when the UII is empty: status 1, record head 7, word
    // count 1 and words 246 add up to 255.
    Guarded<246> data;

    // Offset 0 takes in the whole buffer, so this holds when a refused reply has stored nothing,
    // not even the record part that precedes the fault.
    bool Untouched() const { return rec.UntouchedFrom(0) && count.UntouchedFrom(0) && data.UntouchedFrom(0); }
};

// After the status a reply carries six bytes, the UII length n, n UII bytes, the word count w and
// 2w bytes of words. The part up to the UII goes to the record, the count and the words to their
// own outputs, and the unused rest of a buffer keeps its fill.
TEST_F(TagAccess, ReadCollectorFillsRecordCountAndWords)
{
    struct Shape {
        uint8_t n;
        uint8_t w;
    };
    for (const auto& c : kReadCollectors) {
        // Shapes 0/123 and 246/0 both fill the length byte: 1 + 7 + 0 + 1 + 246 and 1 + 7 + 246 +
        // 1 + 0 are 255. Shape 0/0 has neither UII nor words.
        for (const Shape s : {Shape{12, 2}, Shape{0, 0}, Shape{0, 123}, Shape{246, 0}, Shape{8, 1}}) {
            SCOPED_TRACE(std::string(c.name) + " n=" + std::to_string(s.n) + " w=" + std::to_string(s.w));
            ReadOutputs o;
            // A second valid reply stands behind the first; if it is still pending whole
            // afterwards, the collector took exactly one frame.
            const Bytes next = ReadReply(c.code, 1, 1);
            const Seen seen = Collect(Cat({ReadReply(c.code, s.n, s.w), next}), [&](int32_t hd) {
                return c.collect(hd, o.rec.as<TagRespRecord>(), o.count.data(), o.data.data(), 100);
            });
            ASSERT_EQ(seen.rc, RC_OK);
            EXPECT_EQ(seen.pending, next.size());
            EXPECT_EQ(o.rec.Head(7u + s.n), TagPart(s.n, 0x40));
            EXPECT_TRUE(o.rec.UntouchedFrom(7u + s.n));
            EXPECT_EQ(o.count.raw[0], s.w);
            EXPECT_EQ(o.data.Head(2u * s.w), Sequence(2u * s.w, 0x80));
            EXPECT_TRUE(o.data.UntouchedFrom(2u * s.w));
        }
    }
}

TEST_F(TagAccess, ReadCollectorRefusesAnythingButAWholeReadReply)
{
    // A correct reply in spite of its name; the altered copies are made from it below. Start byte,
    // two code bytes, length and status are the five bytes cut off in front, and the check byte is
    // cut off at the end, which leaves 24 data bytes.
    Bytes wrongCount = ReadReply(0, 12, 2);
    const Bytes body(wrongCount.begin() + 5, wrongCount.end() - 1);  // the data after the status
    Bytes countThree = body;
    countThree[19] = 3;  // data 19 is the word count behind a 12-byte UII
    Bytes oneLong = body;
    oneLong.push_back(0x00);
    const Bytes accessData = TagPart(12, 0x40);
    struct Case {
        const char* what;
        uint8_t status;
        Bytes data;
        int32_t rc;
    };
    // A failure status is reported by its own code when it stands alone; together with tag data it
    // makes the reply malformed. In the last row the UII length says 200 while one byte follows.
    const Case cases[] = {
        {"status 0x01 alone", 0x01, {}, RC_INVALID_PARAM},
        {"status 0x12 alone", 0x12, {}, RC_DEVICE_STATUS_12},
        {"status 0 alone", 0x00, {}, RC_BAD_REPLY},
        {"word count does not match the length", 0x00, countThree, RC_BAD_REPLY},
        {"one byte past the words", 0x00, oneLong, RC_BAD_REPLY},
        {"an access reply: no word count", 0x00, accessData, RC_BAD_REPLY},
        {"whole read reply with a failure status", 0x12, body, RC_BAD_REPLY},
        {"UII runs past the frame", 0x00, Cat({Sequence(6, 0x10), {200}, {0x00}}), RC_BAD_REPLY},
    };
    for (const auto& c : kReadCollectors) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(c.name) + ": " + k.what);
            ReadOutputs o;
            const Bytes next = ReadReply(c.code, 1, 1);
            const Seen seen = Collect(Cat({Reply(c.code, k.status, k.data), next}), [&](int32_t hd) {
                return c.collect(hd, o.rec.as<TagRespRecord>(), o.count.data(), o.data.data(), 100);
            });
            EXPECT_EQ(seen.rc, k.rc);
            EXPECT_TRUE(o.Untouched());
            // A malformed reply makes the collector discard the input, and the good reply behind
            // it goes too. A lone failure status is a well-formed reply: nothing is discarded and
            // the next one can still be collected.
            const bool malformed = k.rc == RC_BAD_REPLY;
            EXPECT_EQ(seen.discards, malformed ? 1u : 0u);
            EXPECT_EQ(seen.pending, malformed ? 0u : next.size());
        }
    }
}

TEST_F(TagAccess, ReadCollectorWaitsOnlyWithinTheCallersLimit)
{
    for (const auto& c : kReadCollectors) {
        SCOPED_TRACE(c.name);
        ReadOutputs o;
        auto call = [&](uint16_t limit) {
            // The limit is copied because the parameter is gone once call returns; the outputs are
            // captured by reference and outlive the lambda.
            return [&, limit](int32_t hd) {
                return c.collect(hd, o.rec.as<TagRespRecord>(), o.count.data(), o.data.data(), limit);
            };
        };
        const uint32_t t0 = FakeClock::now;
        EXPECT_EQ(Collect({}, call(250)).rc, RC_TIMEOUT);
        // The limit of 250 ms must have passed before the timeout is reported, with at most 50 ms
        // on top.
        EXPECT_GT(FakeClock::now - t0, 250u);
        EXPECT_LE(FakeClock::now - t0, 300u);
        // A limit of 0 is an argument fault and does not mean a single look at the input: the
        // reply is already waiting, yet no read takes place.
        const Seen zero = Collect(ReadReply(c.code, 2, 2), call(0));
        EXPECT_EQ(zero.rc, RC_INVALID_PARAM);
        EXPECT_EQ(zero.reads, 0u);
        EXPECT_TRUE(o.Untouched());
    }
}

// The access collector serves every write, lock, kill and erase code of both families.
const uint16_t kAccessCodes[] = {0x005F, 0x0060, 0x0061, 0x003F, 0x0040, 0x0041, 0x0042};

// The longest UII is 247 bytes, one more than in a read reply, since no word count follows: 1 + 7
// + 247 = 255. GB codes go through the same ISO function, and the code argument tells it which
// reply to take.
TEST_F(TagAccess, AccessCollectorFillsOnlyTheRecordsLayout)
{
    for (const uint16_t code : kAccessCodes) {
        for (const uint8_t n : {uint8_t{12}, uint8_t{0}, uint8_t{247}}) {
            SCOPED_TRACE(testing::Message() << "code " << code << " n=" << int{n});
            Guarded<sizeof(TagRespRecord)> rec;
            const Bytes next = Reply(code, 0, TagPart(1, 0x70));
            const Seen seen = Collect(Cat({Reply(code, 0, TagPart(n, 0x40)), next}), [&](int32_t hd) {
                return Pelta_ISO_GetTagResp(hd, code, rec.as<TagRespRecord>(), 100);
            });
            ASSERT_EQ(seen.rc, RC_OK);
            EXPECT_EQ(seen.pending, next.size());
            EXPECT_EQ(rec.Head(7u + n), TagPart(n, 0x40));
            EXPECT_TRUE(rec.UntouchedFrom(7u + n));
        }
    }
}

TEST_F(TagAccess, AccessCollectorRefusesAnythingButAWholeAccessReply)
{
    // The five bytes behind the UII tell the two kinds apart: the length of an access reply is the
    // UII length plus 8, for the status and the seven bytes of the record head.
    const Bytes readData = Cat({TagPart(12, 0x40), {2}, Sequence(4, 0x80)});  // length byte 25
    struct Case {
        const char* what;
        uint8_t status;
        Bytes data;
        int32_t rc;
    };
    const Case cases[] = {
        {"status 0x01 alone", 0x01, {}, RC_INVALID_PARAM},
        {"status 0x22 alone", 0x22, {}, RC_DEVICE_STATUS_22},
        {"status 0 alone", 0x00, {}, RC_BAD_REPLY},
        {"a read reply: 25 is not 12 + 8", 0x00, readData, RC_BAD_REPLY},
        {"UII length one short", 0x00, Cat({Sequence(6, 0x10), {11}, Sequence(12, 0x40)}), RC_BAD_REPLY},
        {"no UII length byte", 0x00, Sequence(6, 0x10), RC_BAD_REPLY},
        {"whole access reply with a failure status", 0x12, TagPart(12, 0x40), RC_BAD_REPLY},
    };
    for (const uint16_t code : {uint16_t{0x005F}, uint16_t{0x0040}}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << "code " << code << ": " << k.what);
            Guarded<sizeof(TagRespRecord)> rec;
            const Bytes next = Reply(code, 0, TagPart(1, 0x70));
            const Seen seen = Collect(Cat({Reply(code, k.status, k.data), next}), [&](int32_t hd) {
                return Pelta_ISO_GetTagResp(hd, code, rec.as<TagRespRecord>(), 100);
            });
            EXPECT_EQ(seen.rc, k.rc);
            EXPECT_TRUE(rec.UntouchedFrom(0));
            const bool malformed = k.rc == RC_BAD_REPLY;
            EXPECT_EQ(seen.discards, malformed ? 1u : 0u);
            EXPECT_EQ(seen.pending, malformed ? 0u : next.size());
        }
    }
}

// Replies with another code are read and dropped on the way to the wanted one, so collecting out
// of order loses them. The UII lengths 1, 2 and 3 differ so that uii_len shows which reply was
// stored.
TEST_F(TagAccess, AccessCollectorTakesOnlyTheCodeItIsGiven)
{
    // A lock reply, a kill reply and a read reply queued; the kill collector takes only its own.
    chan.Feed(Cat({Reply(0x0060, 0, TagPart(1, 0x40)), ReadReply(0x005E, 2, 1), Reply(0x0061, 0, TagPart(3, 0x40))}));
    TagRespRecord rec{};
    ASSERT_EQ(Pelta_ISO_GetTagResp(h(), 0x0061, &rec, 100), RC_OK);
    EXPECT_EQ(rec.uii_len, 3);
    EXPECT_EQ(chan.Pending(), 0u);
    EXPECT_EQ(Pelta_ISO_GetTagResp(h(), 0x0061, &rec, 100), RC_TIMEOUT);
}

}  // namespace
}  // namespace pelta::test
