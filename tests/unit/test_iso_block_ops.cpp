// Block write, block erase and block permalock: requests and time limits, the word count and output
// byte reset, the length tests, the device status before the tag error byte, and the tag error map.
#include <gtest/gtest.h>

#include <map>

#include "api/iso/tag_error.h"
#include "pelta.h"
#include "tag_support.h"

namespace pelta::test {
namespace {

using BlockOps = TagTest;

// Two 16-bit words. The tests that pass this array with a valid count use 2, which matches its
// four bytes.
const uint8_t kWords[4] = {0x11, 0x22, 0x33, 0x44};

// Builds a record for the permalock calls. The fill has to come first because it covers the whole
// record, fields included. The mask takes two bytes for each block of the range, and its size is
// not tested here, so callers must keep it within p.mask. Without a mask the fill pattern stays in
// place.
PermalockParam Permalock(uint8_t flag, uint8_t bank, uint16_t pointer, uint8_t range, const Bytes& mask = {})
{
    PermalockParam p;
    std::memset(&p, 0x5A, sizeof p);  // mask bytes past the range must not travel
    p.flag = flag;
    p.bank = bank;
    p.pointer = pointer;
    p.range = range;
    if (!mask.empty()) {
        std::memcpy(p.mask, mask.data(), mask.size());
    }
    return p;
}

// Every call runs against a silent line and must end in RC_TIMEOUT. One call thus shows both the
// exact request and the time limit that the function chose by itself.
TEST_F(BlockOps, RequestsAndTimeLimits)
{
    // Static, so that the lambdas below can use them without a capture. 244 bytes are 122 words,
    // and 246 bytes are the masks of 123 blocks.
    static const Bytes kMaxData = Sequence(244, 0x01);
    static const Bytes kMaxMask = Sequence(246, 0x01);
    struct Case {
        const char* what;
        std::function<int32_t(int32_t)> call;
        uint16_t code;
        Bytes payload;
        uint32_t limitMs;
    };
    // The block write limit grows with the word count by 20 ms a word over 1500 ms: 2 words give
    // 1540 and 122 words give 3940. Erase and permalock stay at 1500 ms whatever their count or
    // range.
    const Case cases[] = {
        {"block write, 2 words",
         [](int32_t hd) {
             uint16_t c = 2;
             return Pelta_ISO_BlockWriteTag(hd, 0x01, kPassword, 3, 0x0102, &c, kWords);
         },
         0x0062, {0x01, 0xA1, 0xB2, 0xC3, 0xD4, 0x03, 0x01, 0x02, 0x00, 0x02, 0x11, 0x22, 0x33, 0x44}, 1540},
        // 122 words fill the length byte: 254.
        {"block write, 122 words",
         [](int32_t hd) {
             uint16_t c = 122;
             return Pelta_ISO_BlockWriteTag(hd, 0x00, kPassword, 1, 0, &c, kMaxData.data());
         },
         0x0062, Cat({{0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x00, 0x00, 0x00, 122}, kMaxData}), 3940},
        {"block erase",
         [](int32_t hd) {
             // The two bytes differ, so a swapped order would show: the count travels high byte
             // first. Erase sends no data, so 261 words are accepted here although a write stops
             // at 122.
             uint16_t c = 0x0105;
             return Pelta_ISO_BlockEraseTag(hd, 0x01, kPassword, 3, 0xFF02, &c);
         },
         0x0063, {0x01, 0xA1, 0xB2, 0xC3, 0xD4, 0x03, 0xFF, 0x02, 0x01, 0x05}, 1500},
        // Reading the lock bits sends the range but no mask, whatever the range.
        {"permalock read, 2 blocks",
         [](int32_t hd) {
             // The byte after the password packs flag and bank as (flag & 1) << 2 | (bank & 3),
             // which gives 0x01 here. The mask handed over must not appear in the request.
             const PermalockParam p = Permalock(0, 1, 0x0304, 2, {0x00, 0xFF, 0x00, 0xFF});
             uint8_t b, d[252];
             return Pelta_ISO_BlockPermalock(hd, kPassword, &p, &b, d);
         },
         0x0064, {0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x03, 0x04, 0x02}, 1500},
        {"permalock read, 255 blocks",
         [](int32_t hd) {
             // Bank 6 keeps only its two low bits and travels as 2. No mask is sent for this
             // range, so even 255 blocks fit the frame.
             const PermalockParam p = Permalock(0, 6, 0x0000, 255);
             uint8_t b, d[252];
             return Pelta_ISO_BlockPermalock(hd, kPassword, &p, &b, d);
         },
         0x0064, {0xA1, 0xB2, 0xC3, 0xD4, 0x02, 0x00, 0x00, 0xFF}, 1500},
        {"permalock lock, 1 block",
         [](int32_t hd) {
             // Flag 1 and bank 2 give 4 + 2 = 0x06. One block adds two mask bytes to the request.
             const PermalockParam p = Permalock(1, 2, 0x0010, 1, {0x00, 0xFF});
             uint8_t b, d[252];
             return Pelta_ISO_BlockPermalock(hd, kPassword, &p, &b, d);
         },
         0x0064, {0xA1, 0xB2, 0xC3, 0xD4, 0x06, 0x00, 0x10, 0x01, 0x00, 0xFF}, 1500},
        // Any non-zero flag sends the mask; the wire carries only its lowest bit, and two bank bits.
        {"permalock, flag 2, bank 7",
         [](int32_t hd) {
             // The flag's lowest bit is 0 and bank 7 is cut to 3, so the byte is 0x03, the same as
             // for a read. The mask still follows, because the function looks at the whole flag
             // when it decides whether to send it.
             const PermalockParam p = Permalock(2, 7, 0x0010, 1, {0xAB, 0xCD});
             uint8_t b, d[252];
             return Pelta_ISO_BlockPermalock(hd, kPassword, &p, &b, d);
         },
         0x0064, {0xA1, 0xB2, 0xC3, 0xD4, 0x03, 0x00, 0x10, 0x01, 0xAB, 0xCD}, 1500},
        {"permalock lock, 123 blocks",
         [](int32_t hd) {
             // The largest mask: 8 bytes of password, flag and bank, pointer and range plus 246
             // mask bytes make 254. One more block would make 256, too much for the length byte.
             const PermalockParam p = Permalock(1, 3, 0x8001, 123, kMaxMask);
             uint8_t b, d[252];
             return Pelta_ISO_BlockPermalock(hd, kPassword, &p, &b, d);
         },
         0x0064, Cat({{0xA1, 0xB2, 0xC3, 0xD4, 0x07, 0x80, 0x01, 123}, kMaxMask}), 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptChannel& line = Line();
        const uint32_t t0 = FakeClock::now;
        EXPECT_EQ(c.call(h()), RC_TIMEOUT);
        EXPECT_EQ(line.written, Frame(c.code, c.payload));
        EXPECT_GT(FakeClock::now - t0, c.limitMs);
        EXPECT_LE(FakeClock::now - t0, c.limitMs + 50);  // one channel wait
    }
}

// A row for the write and erase replies. The data is what follows the status: the word count, high
// byte first, then the tag error byte where there is one.
struct CountCase {
    const char* what;
    uint8_t status;
    Bytes data;
    int32_t rc;
    uint16_t count;  // the caller's word count afterwards
};

TEST_F(BlockOps, BlockWriteReplies)
{
    // A success needs exactly three data bytes and a failure status exactly two. Any other length
    // is RC_BAD_REPLY and the count ends at 0, even when the reply carried one. Codes without a
    // mapping come back as their own number: tag error 0x0F as 15, status 0x30 as 0x30.
    const CountCase cases[] = {
        {"done", 0x00, {0x00, 0x02, 0xFF}, RC_OK, 2},
        {"tag memory locked", 0x00, {0x00, 0x00, 0x04}, RC_TAG_MEMORY_LOCKED, 0},
        {"reader's tag error 0x88", 0x00, {0x00, 0x01, 0x88}, RC_TAG_ERROR_88, 1},
        {"unknown tag error", 0x00, {0x01, 0x02, 0x0F}, 15, 0x0102},
        // A failure status comes with the count alone, and wins over any tag error.
        {"failure status", 0x12, {0x00, 0x01}, RC_DEVICE_STATUS_12, 1},
        {"unknown failure status", 0x30, {0x00, 0x00}, 0x30, 0},
        {"failure status with a tag error byte", 0x12, {0x00, 0x01, 0x04}, RC_BAD_REPLY, 0},
        {"success without a tag error byte", 0x00, {0x00, 0x02}, RC_BAD_REPLY, 0},
        {"success one byte long", 0x00, {0x00, 0x02, 0xFF, 0x00}, RC_BAD_REPLY, 0},
        {"status alone", 0x12, {}, RC_BAD_REPLY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptChannel& line = Line();
        line.Feed(Reply(0x0062, c.status, c.data));
        uint16_t count = 2;
        EXPECT_EQ(Pelta_ISO_BlockWriteTag(h(), 0, kPassword, 3, 0, &count, kWords), c.rc);
        EXPECT_EQ(count, c.count);
        // A reply of the wrong length is refused without dropping the channel's input.
        EXPECT_EQ(line.discards, 0u);
    }
}

TEST_F(BlockOps, BlockEraseReplies)
{
    // The failure row carries tag error 0x00, which by itself would map to RC_TAG_OTHER_ERROR. The
    // device status is returned instead, so it is tested first.
    const CountCase cases[] = {
        {"done", 0x00, {0x00, 0x03, 0xFF}, RC_OK, 3},
        {"insufficient power", 0x00, {0x00, 0x03, 0x0B}, RC_TAG_INSUFFICIENT_POWER, 3},
        // The erase reply has four bytes whatever its status.
        {"failure status", 0x12, {0x00, 0x03, 0x00}, RC_DEVICE_STATUS_12, 3},
        {"failure status with the count alone", 0x12, {0x00, 0x01}, RC_BAD_REPLY, 0},
        {"success without a tag error byte", 0x00, {0x00, 0x03}, RC_BAD_REPLY, 0},
        {"status alone", 0x00, {}, RC_BAD_REPLY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptChannel& line = Line();
        line.Feed(Reply(0x0063, c.status, c.data));
        // Neither 3 nor 0, so the count found afterwards must have been written by the call.
        uint16_t count = 9;
        EXPECT_EQ(Pelta_ISO_BlockEraseTag(h(), 0, kPassword, 3, 0, &count), c.rc);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(line.discards, 0u);
    }
}

TEST_F(BlockOps, CountIsClearedWhateverTheExchangeEndsWith)
{
    uint16_t count = 2;
    Line().Fail(RC_CONNECTION_RESET);
    EXPECT_EQ(Pelta_ISO_BlockWriteTag(h(), 0, kPassword, 3, 0, &count, kWords), RC_CONNECTION_RESET);
    EXPECT_EQ(count, 0);

    // The call before left the count at 0, and a count of 0 would be refused as an argument before
    // any exchange took place.
    count = 4;
    Line().ShortWrite(2, RC_WRITE_FAILED);
    EXPECT_EQ(Pelta_ISO_BlockEraseTag(h(), 0, kPassword, 3, 0, &count), RC_WRITE_FAILED);
    EXPECT_EQ(count, 0);

    // A spoiled reply is refused by the hunt: the count is cleared too.
    count = 4;
    Line().Feed(Spoiled(Reply(0x0063, 0, {0x00, 0x04, 0xFF})));
    EXPECT_EQ(Pelta_ISO_BlockEraseTag(h(), 0, kPassword, 3, 0, &count), RC_BAD_REPLY);
    EXPECT_EQ(count, 0);
}

TEST_F(BlockOps, PermalockReplies)
{
    // The data holds the tag error byte, a byte that must be 0, and then the lock bits.
    struct Case {
        const char* what;
        uint8_t status;
        Bytes data;
        int32_t rc;
        size_t copied;  // lock bit bytes expected in the output buffer, from data 2 on
    };
    const Bytes bits = {0x12, 0x34, 0x56, 0x78};
    // The status byte, the two leading data bytes and 252 lock bit bytes fill the length byte: 1 +
    // 2 + 252 = 255. That is why the output buffer must hold 252 bytes.
    const Case cases[] = {
        {"lock bits", 0x00, Cat({{0xFF, 0x00}, bits}), RC_OK, 4},
        {"no lock bits", 0x00, {0xFF, 0x00}, RC_OK, 0},
        {"tag error with lock bits", 0x00, Cat({{0x04, 0x00}, bits}), RC_TAG_MEMORY_LOCKED, 4},
        // The lock bits are copied before the status is looked at.
        {"failure status with lock bits", 0x12, Cat({{0xFF, 0x00}, bits}), RC_DEVICE_STATUS_12, 4},
        {"the most lock bits", 0x00, Cat({{0xFF, 0x00}, Sequence(252, 0x01)}), RC_OK, 252},
        {"tag error byte alone", 0x00, {0x03}, RC_TAG_MEMORY_OVERRUN, 0},
        {"no tag error, byte alone", 0x00, {0xFF}, RC_OK, 0},
        {"failure status alone", 0x12, {}, RC_DEVICE_STATUS_12, 0},
        // A non-zero data 1 is refused before the status, and nothing is copied.
        {"data 1 not zero", 0x00, Cat({{0xFF, 0x01}, bits}), RC_INVALID_PARAM, 0},
        {"data 1 not zero, failure status", 0x12, Cat({{0xFF, 0x80}, bits}), RC_INVALID_PARAM, 0},
        // A success that carries no tag error byte is malformed, not a verdict read off the check byte.
        {"success status alone", 0x00, {}, RC_BAD_REPLY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptChannel& line = Line();
        line.Feed(Reply(0x0064, c.status, c.data));
        // The range stays at 2 blocks while the replies bring 0, 4 or 252 bytes. The amount copied
        // follows the reply and not the range asked for, so a buffer sized by the range would be
        // too small.
        const PermalockParam p = Permalock(0, 3, 0x0001, 2);
        Guarded<1> outByte;
        Guarded<252> out;
        EXPECT_EQ(Pelta_ISO_BlockPermalock(h(), kPassword, &p, outByte.data(), out.data()), c.rc);
        // The output byte ends at 0 in every row, refused replies included. It does not carry the
        // tag error.
        EXPECT_EQ(outByte.raw[0], 0);
        EXPECT_TRUE(outByte.UntouchedFrom(1));
        // With nothing copied, both ends stay at the beginning, since stepping two bytes into an
        // empty reply would leave the vector. With 4 copied, the range covers data 2 to 5.
        const Bytes expected(c.data.begin() + static_cast<long>(c.copied ? 2 : 0),
                             c.data.begin() + static_cast<long>(c.copied ? 2 + c.copied : 0));
        EXPECT_EQ(out.Head(c.copied), expected);
        EXPECT_TRUE(out.UntouchedFrom(c.copied));
        EXPECT_EQ(line.discards, 0u);
    }

    // The output byte is cleared on a failed exchange as well.
    Line();
    const PermalockParam p = Permalock(1, 3, 0x0001, 1, {0x00, 0xFF});
    Guarded<1> outByte;
    Guarded<252> out;
    EXPECT_EQ(Pelta_ISO_BlockPermalock(h(), kPassword, &p, outByte.data(), out.data()), RC_TIMEOUT);
    EXPECT_EQ(outByte.raw[0], 0);
    EXPECT_TRUE(out.UntouchedFrom(0));
}

// Each row gives two expected codes, the first with a channel and the second without one.
// RC_INVALID_PARAM twice means that the argument is tested before the channel, while
// RC_INVALID_HANDLE in second place means that the channel is tested first.
TEST_F(BlockOps, ArgumentTestsSitInTheirPlaceAndLeaveTheCallersValues)
{
    // These are static so that the lambdas can reach them without a capture. The buffer is larger
    // than the 246 bytes that 123 words would take.
    static uint8_t big[260] = {};
    static uint16_t two = 2;
    static uint16_t zero = 0;
    static uint16_t tooMany = 123;
    static uint8_t outByte = 0xEE;
    static uint8_t out[252];
    static const PermalockParam readMode = Permalock(0, 3, 1, 2);
    static const PermalockParam lockMode = Permalock(1, 3, 1, 2);
    // Only the range matters here: 8 + 2 * 124 = 256 bytes exceed the length byte, so the call
    // must be refused whatever the mask holds.
    static const PermalockParam overMask = Permalock(1, 3, 1, 124);
    CheckArguments({
        {"write, null count", [](int32_t hd) { return Pelta_ISO_BlockWriteTag(hd, 0, kPassword, 3, 0, nullptr, kWords); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"write, null data", [](int32_t hd) { return Pelta_ISO_BlockWriteTag(hd, 0, kPassword, 3, 0, &two, nullptr); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"write, null password", [](int32_t hd) { return Pelta_ISO_BlockWriteTag(hd, 0, nullptr, 3, 0, &two, kWords); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"write, no words", [](int32_t hd) { return Pelta_ISO_BlockWriteTag(hd, 0, kPassword, 3, 0, &zero, kWords); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        // 123 words do not fit the length byte.
        {"write, 123 words", [](int32_t hd) { return Pelta_ISO_BlockWriteTag(hd, 0, kPassword, 3, 0, &tooMany, big); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        {"erase, null count", [](int32_t hd) { return Pelta_ISO_BlockEraseTag(hd, 0, kPassword, 3, 0, nullptr); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"erase, null password", [](int32_t hd) { return Pelta_ISO_BlockEraseTag(hd, 0, nullptr, 3, 0, &two); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"erase, no words", [](int32_t hd) { return Pelta_ISO_BlockEraseTag(hd, 0, kPassword, 3, 0, &zero); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        {"permalock, null password", [](int32_t hd) { return Pelta_ISO_BlockPermalock(hd, nullptr, &lockMode, &outByte, out); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"permalock, null record", [](int32_t hd) { return Pelta_ISO_BlockPermalock(hd, kPassword, nullptr, &outByte, out); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        // Reading needs its outputs before the channel tests, setting needs them after.
        {"permalock read, null byte", [](int32_t hd) { return Pelta_ISO_BlockPermalock(hd, kPassword, &readMode, nullptr, out); },
         RC_INVALID_PARAM, RC_INVALID_PARAM},
        {"permalock read, null buffer",
         [](int32_t hd) { return Pelta_ISO_BlockPermalock(hd, kPassword, &readMode, &outByte, nullptr); }, RC_INVALID_PARAM,
         RC_INVALID_PARAM},
        {"permalock lock, null byte", [](int32_t hd) { return Pelta_ISO_BlockPermalock(hd, kPassword, &lockMode, nullptr, out); },
         RC_INVALID_PARAM, RC_INVALID_HANDLE},
        {"permalock lock, null buffer",
         [](int32_t hd) { return Pelta_ISO_BlockPermalock(hd, kPassword, &lockMode, &outByte, nullptr); }, RC_INVALID_PARAM,
         RC_INVALID_HANDLE},
        // A mask of 124 blocks does not fit the length byte, nor the record.
        {"permalock lock, 124 blocks",
         [](int32_t hd) { return Pelta_ISO_BlockPermalock(hd, kPassword, &overMask, &outByte, out); }, RC_INVALID_PARAM,
         RC_INVALID_HANDLE},
    });
    // A refused argument leaves the counts and the output byte alone, unlike a failed exchange,
    // which clears them.
    EXPECT_EQ(two, 2);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(tooMany, 123);
    EXPECT_EQ(outByte, 0xEE);
}

TEST(TagErrorMap, EveryByte)
{
    // 0xFF is the value for no error, while 0x00 is an error of its own. A byte missing from this
    // table must come back as its own positive number, so 0x09 gives 9, which cannot collide with
    // the negative tag error codes.
    const std::map<uint8_t, int32_t> known = {
        {0x00, RC_TAG_OTHER_ERROR},
        {0x01, RC_TAG_NOT_SUPPORTED},
        {0x02, RC_TAG_INSUFFICIENT_PRIVILEGES},
        {0x03, RC_TAG_MEMORY_OVERRUN},
        {0x04, RC_TAG_MEMORY_LOCKED},
        {0x05, RC_TAG_CRYPTO_SUITE_ERROR},
        {0x06, RC_TAG_COMMAND_NOT_ENCAPSULATED},
        {0x07, RC_TAG_RESPONSE_BUFFER_OVERFLOW},
        {0x08, RC_TAG_SECURITY_TIMEOUT},
        {0x0B, RC_TAG_INSUFFICIENT_POWER},
        {0x88, RC_TAG_ERROR_88},
        {0x81, RC_TAG_ERROR_81},
        {0x82, RC_TAG_ERROR_82},
        {0x83, RC_TAG_ERROR_83},
        {0xFF, RC_OK},
    };
    // The codes run -176 to -163 in the order of the rows above, 0x88 before 0x81.
    EXPECT_EQ(RC_TAG_OTHER_ERROR, -176);
    // The nine codes for 0x00 to 0x08 take -176 to -168, which puts 0x0B at -167. Fixed numbers
    // make a moved or inserted code show up here.
    EXPECT_EQ(RC_TAG_INSUFFICIENT_POWER, -167);
    EXPECT_EQ(RC_TAG_ERROR_88, -166);
    EXPECT_EQ(RC_TAG_ERROR_83, -163);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const auto it = known.find(byte);
        EXPECT_EQ(MapTagError(byte), it != known.end() ? it->second : b) << "byte " << b;
    }
}

}  // namespace
}  // namespace pelta::test
