// The emulated reader's air interface: link parameters, inventories, tag access, block operations
// and the security and link tests, driven with request frames through Reader::Input.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "protocol/frame.h"
#include "sim_model.h"

namespace sim {
namespace {

// Orders UIIs with std::lexicographical_compare: the vector's own operator<=> makes GCC 12 at -O3
// warn of a memcmp bound it cannot rule out (-Wstringop-overread).
struct UiiLess {
    bool operator()(const Bytes& a, const Bytes& b) const
    {
        // Two UIIs count as the same only when neither sorts before the other, that is, when bytes
        // and length both match. A prefix sorts first, so BE comes before BE EF. UiiSet's size is
        // therefore the number of distinct UIIs.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
};
using UiiSet = std::set<Bytes, UiiLess>;

// One decoded reply. The status byte is split off, so data holds only what follows it, and a
// status-only reply leaves data empty.
struct Rx {
    uint16_t command = 0;
    uint8_t status = 0;
    Bytes data;
};

Bytes Request(uint16_t command, const Bytes& payload)
{
    // The payload, with room made for the header before it and the check byte after it.
    Bytes f = payload;
    // The zeros shift the payload to its final offset, so the header can then be written in place.
    // PutHeader takes the length as one byte, so a payload must stay within 255 bytes.
    f.insert(f.begin(), pelta::frame::kOffPayload, 0);
    f.push_back(0);
    pelta::frame::PutHeader(f.data(), command, static_cast<uint8_t>(payload.size()));
    // Seal comes last: it gets only a pointer, so it has to find the end of the frame from the
    // length that PutHeader stored.
    pelta::frame::Seal(f.data());
    return f;
}

// Splits the output into frames; every byte must belong to a well-formed reply frame.
std::vector<Rx> Frames(const std::vector<Chunk>& out)
{
    // Chunks are joined before parsing, so the result does not depend on how the reader cuts its
    // output into chunks. Their delays are ignored here.
    Bytes all;
    for (const Chunk& c : out) {
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    }
    std::vector<Rx> frames;
    size_t pos = 0;
    while (pos < all.size()) {
        EXPECT_EQ(all[pos], pelta::frame::kHeader);
        // The shortest reply is six bytes: header, two command bytes, length, status and check
        // byte.
        EXPECT_GE(all.size() - pos, 6u);
        // EXPECT records a failure but carries on, so the same conditions are tested again to
        // leave the loop before anything is read past the end.
        if (all[pos] != pelta::frame::kHeader || all.size() - pos < 6) {
            break;
        }
        const size_t len = all[pos + 3];
        EXPECT_GE(len, 1u) << "a reply carries a status byte";
        // The length byte counts status and data. Four bytes precede them and the check byte
        // follows, so a frame takes len + 5 bytes: six for a status-only reply, where len is 1.
        EXPECT_GE(all.size() - pos, len + 5);
        if (len == 0 || all.size() - pos < len + 5) {
            break;
        }
        // The check byte is included in the XOR, which must then come to zero. A mismatch fails
        // the test, but the frame is still decoded.
        EXPECT_EQ(pelta::frame::Xor(&all[pos], len + 5), 0) << "check byte";
        Rx rx;
        rx.command = pelta::frame::Command(&all[pos]);
        rx.status = all[pos + 4];
        // Data is the len - 1 bytes after the status. With len 3 it is bytes 5 and 6 of the frame,
        // and the check byte is byte 7.
        rx.data.assign(all.begin() + static_cast<std::ptrdiff_t>(pos + 5),
                       all.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len));
        frames.push_back(rx);
        pos += len + 5;
    }
    return frames;
}

// Most significant byte first, as the payloads and the password bank hold it: 0x0BADCAFE becomes
// 0B AD CA FE.
Bytes Be32(uint32_t v)
{
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The six-byte block and the UII length come before the UII in access replies.
Bytes UiiOf(const Rx& rx)
{
    // The size is tested before data[6] is read, and then again with the UII length found there. A
    // status-only failure thus gives an empty UII instead of a read out of bounds.
    if (rx.data.size() < 7 || rx.data.size() < 7u + rx.data[6]) {
        return {};
    }
    return Bytes(rx.data.begin() + 7, rx.data.begin() + 7 + rx.data[6]);
}

// Accepted for plain reads and writes while the tag's own access password is zero. Once a test
// sets one, it gives access without the secured state, so locked areas refuse it.
constexpr uint32_t kNoPwd = 0;
constexpr uint8_t kUser = 3;

// Fixture that owns one reader, its settings and a simulated clock. The constructor builds a
// reader from the default settings; a test that changes cfg must call Make again before the change
// has any effect.
class AirTest : public ::testing::Test {
protected:
    AirTest() { Make(); }

    void Make()
    {
        // The old reader is destroyed here together with its tags, so references from IsoTags() or
        // GbTags() must not be kept across a call. Copy the tags instead.
        reader = std::make_unique<Reader>(cfg);
        now = 0;
    }

    // Delivers the whole request in one Input call without advancing the clock, and returns
    // whatever was answered at once. The result is empty for commands that are not answered, such
    // as an inventory start; stream frames come through Pump.
    std::vector<Rx> Send(uint16_t command, const Bytes& payload)
    {
        const Bytes req = Request(command, payload);
        std::vector<Chunk> out;
        reader->Input(req.data(), req.size(), now, out);
        return Frames(out);
    }

    // The one reply to a request, under the request's command code.
    Rx One(uint16_t command, const Bytes& payload)
    {
        const std::vector<Rx> frames = Send(command, payload);
        EXPECT_EQ(frames.size(), 1u) << "command " << command;
        // The count is tested again because EXPECT does not stop the test, and frames[0] must not
        // be touched when there was no reply. The default Rx returned has status 0, but the
        // failure is already recorded.
        if (frames.size() != 1) {
            return {};
        }
        EXPECT_EQ(frames[0].command, command);
        return frames[0];
    }

    // Up to max stream frames, advancing the clock as the reader asks.
    std::vector<Rx> Pump(size_t max)
    {
        std::vector<Rx> frames;
        while (frames.size() < max) {
            // The due time is relative to now, so it is added to the clock, and no real time
            // passes. A negative value means that nothing streams, which ends the loop early.
            // Asking for more frames than expected therefore also proves that a finite stream has
            // stopped.
            const int64_t due = reader->NextDueMs(now);
            if (due < 0) {
                break;
            }
            now += static_cast<uint64_t>(due);
            std::vector<Chunk> out;
            reader->Poll(now, out);
            for (const Rx& rx : Frames(out)) {
                frames.push_back(rx);
            }
        }
        return frames;
    }

    // Access payloads: option, password, bank, address, count[, data].
    static Bytes Rw(uint32_t pwd, uint8_t bank, uint16_t addr, uint8_t count, const Bytes& data = {})
    {
        // Rw(0, 3, 2, 2, data) gives 00, 00 00 00 00, 03, 00 02, 02 and then the data. Count and
        // address are in words. The count is not checked against the data, so tests can build
        // requests where the two disagree.
        return Cat({{0x00}, Be32(pwd), {bank, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr), count}, data});
    }
    // Same layout as Rw, except that the count takes two bytes.
    static Bytes Block(uint32_t pwd, uint8_t bank, uint16_t addr, uint16_t count, const Bytes& data = {})
    {
        return Cat({{0x00}, Be32(pwd), {bank, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)},
                    {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)}, data});
    }

    // Words read from the targeted ISO tag, or the failing status.
    Rx Read(uint32_t pwd, uint8_t bank, uint16_t addr, uint8_t count) { return One(0x005E, Rw(pwd, bank, addr, count)); }
    static Bytes WordsOf(const Rx& rx)
    {
        // A read reply holds the six-byte block, the UII length n, the UII, a word count and then
        // the words. These start at 8 + n, so at byte 16 for an 8-byte UII. Replies too short to
        // carry words give an empty result.
        const size_t n = rx.data.size() >= 7 ? rx.data[6] : 0;
        return rx.data.size() > 8 + n ? Bytes(rx.data.begin() + static_cast<std::ptrdiff_t>(8 + n), rx.data.end()) : Bytes{};
    }

    Config cfg;
    std::unique_ptr<Reader> reader;
    // The model's clock in milliseconds. Pump advances it and Make sets it back to zero.
    uint64_t now = 0;
};

TEST_F(AirTest, LinkParametersPersistAndBadShapesAreRefused)
{
    struct Row {
        uint16_t set;
        Bytes payload;
        uint16_t get;
    };
    // Each payload is well formed for its set command, and the paired get command must return it
    // byte for byte. In the two rows with masks, the length is in bits: 0x0C is 12 bits and takes
    // two mask bytes, as does 0x10 for 16 bits.
    const Row rows[] = {
        {0x0031, {1, 2, 3, 4, 5}, 0x0032},
        {0x0033, {0x11, 0x01, 0x00, 0x20, 0x0C, 0xAB, 0xC0}, 0x0034},
        {0x0035, {0x1B}, 0x0036},
        {0x0037, {7, 8, 9}, 0x0038},
        {0x0053, {0x00, 0x60, 0x01, 0x00, 0x20, 0x10, 0x12, 0x34}, 0x0054},
        {0x0055, {0x1B}, 0x0056},
        {0x0057, {0x0A, 0x0B}, 0x0058},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.set);
        const Bytes before = One(row.get, {}).data;
        // One extra byte spoils the shape of every row, including those with masks, whose size
        // must agree with their bit length. The refusal is tested before the valid set, so that a
        // wrongly stored value would show against the earlier one.
        Bytes longer = row.payload;
        longer.push_back(0x00);
        EXPECT_EQ(One(row.set, longer).status, 0x01) << "a payload of the wrong shape";
        EXPECT_EQ(One(row.get, {}).data, before) << "a refused set stores nothing";
        const Rx set = One(row.set, row.payload);
        EXPECT_EQ(set.status, 0);
        EXPECT_TRUE(set.data.empty());
        const Rx get = One(row.get, {});
        EXPECT_EQ(get.status, 0);
        EXPECT_EQ(get.data, row.payload);
    }
    // The mask commands replace pointer, length and mask and keep the fields ahead of them.
    EXPECT_EQ(One(0x004B, {0x00, 0x40, 0x08, 0x5A}).status, 0);
    // The first two bytes, 11 01, survive from the row set above. Pointer 00 40, length 08 and
    // mask 5A replace the rest, and the mask shrinks from two bytes to one.
    EXPECT_EQ(One(0x0034, {}).data, (Bytes{0x11, 0x01, 0x00, 0x40, 0x08, 0x5A}));
    EXPECT_EQ(One(0x006B, {0x00, 0x30, 0x00}).status, 0);
    // 00 60 01 is kept and the pointer becomes 00 30. A length of zero is accepted and takes no
    // mask bytes.
    EXPECT_EQ(One(0x0054, {}).data, (Bytes{0x00, 0x60, 0x01, 0x00, 0x30, 0x00}));
    // A sort target above 4 is refused.
    EXPECT_EQ(One(0x0033, {0x14, 0x01, 0x00, 0x20, 0x00}).status, 0x01);
}

TEST_F(AirTest, SaveKeepsTheFamilysParametersAcrossAReboot)
{
    EXPECT_EQ(One(0x0055, {0x05}).status, 0);
    EXPECT_EQ(One(0x0035, {0x06}).status, 0);
    EXPECT_EQ(One(0x005B, {}).status, 0);  // ISO save only
    // Changed after the save and not saved again, so the 0x05 read after the reboot can only come
    // from the stored settings.
    EXPECT_EQ(One(0x0055, {0x07}).status, 0);
    EXPECT_EQ(One(0x0003, {}).status, 0);  // reboot: back to the stored settings
    EXPECT_EQ(One(0x0056, {}).data, Bytes{0x05});
    EXPECT_EQ(One(0x0036, {}).data, Bytes{0x00}) << "the GB query was never saved";
    // The same GB value once more, this time followed by the GB save, to show that the earlier
    // loss was due to the missing save.
    EXPECT_EQ(One(0x0035, {0x06}).status, 0);
    EXPECT_EQ(One(0x003B, {}).status, 0);
    EXPECT_EQ(One(0x0003, {}).status, 0);
    EXPECT_EQ(One(0x0036, {}).data, Bytes{0x06});
}

TEST_F(AirTest, PopulationIsFixedBySeedAndTagsAreDistinct)
{
    cfg.isoTags = 6;
    cfg.uiiBytes = 8;
    Make();
    // A copy, because the next Make destroys the reader that owns these tags.
    const std::vector<Tag> first = reader->IsoTags();
    Make();
    ASSERT_EQ(reader->IsoTags().size(), 6u);
    UiiSet uiis;
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(reader->IsoTags()[i].uii, first[i].uii);
        EXPECT_EQ(reader->IsoTags()[i].banks[3], first[i].banks[3]);
        EXPECT_EQ(first[i].uii.size(), 8u);
        uiis.insert(first[i].uii);
    }
    EXPECT_EQ(uiis.size(), 6u);
    cfg.seed = 2;
    Make();
    EXPECT_NE(reader->IsoTags()[0].uii, first[0].uii);
    EXPECT_NE(reader->GbTags()[0].uii, reader->IsoTags()[0].uii);
}

TEST_F(AirTest, GivenUiisComeFirstAndTheCountGrowsToHoldThem)
{
    // One tag is asked for but two UIIs are given, so the count rises to two. For GB it is the
    // other way round: three tags with one UII given, so the other two are generated with uiiBytes
    // bytes each. Given UIIs keep their own length.
    cfg.isoTags = 1;
    cfg.uiiBytes = 8;
    cfg.isoUiis = {Bytes{0x30, 0x08, 0x33, 0xB2}, Bytes{0xBE, 0xEF}};
    cfg.gbUiis = {Bytes{0x01, 0x02}};
    cfg.gbTags = 3;
    Make();
    ASSERT_EQ(reader->IsoTags().size(), 2u);
    EXPECT_EQ(reader->IsoTags()[0].uii, (Bytes{0x30, 0x08, 0x33, 0xB2}));
    EXPECT_EQ(reader->IsoTags()[1].uii, (Bytes{0xBE, 0xEF}));
    ASSERT_EQ(reader->GbTags().size(), 3u);
    EXPECT_EQ(reader->GbTags()[0].uii, (Bytes{0x01, 0x02}));
    EXPECT_EQ(reader->GbTags()[1].uii.size(), 8u);
}

TEST_F(AirTest, ContinuousInventoryReportsEveryTagUntilTheStop)
{
    cfg.isoTags = 3;
    Make();
    // The last byte is the number of rounds, and zero means to run until stopped.
    EXPECT_TRUE(Send(0x005C, {0x01, 0, 0, 0, 0}).empty()) << "the start is not answered";
    EXPECT_TRUE(reader->Streaming());
    // Seven reports from three tags make two full rounds and one more, so the order is also
    // checked where it wraps.
    const std::vector<Rx> reports = Pump(7);
    ASSERT_EQ(reports.size(), 7u);
    for (size_t i = 0; i < reports.size(); ++i) {
        const Rx& rx = reports[i];
        const Tag& tag = reader->IsoTags()[i % 3];
        ASSERT_EQ(rx.command, 0x005C);
        EXPECT_EQ(rx.status, 0);
        // Inventory reports are laid out differently from access replies: the UII length is at
        // byte 10 and the UII starts at byte 11, not at 6 and 7.
        ASSERT_EQ(rx.data.size(), 11 + tag.uii.size());
        EXPECT_EQ(rx.data[10], tag.uii.size());
        EXPECT_EQ(Bytes(rx.data.begin() + 11, rx.data.end()), tag.uii);
        // First word: the PC word with the UII length in words; second: the stored CRC.
        EXPECT_EQ(rx.data[0] >> 3, tag.uii.size() / 2);
        // The UII bank stores the CRC in word 0 and the PC in word 1. The report sends them in the
        // opposite order, hence bytes 2, 3, 0, 1.
        EXPECT_EQ(Bytes(rx.data.begin(), rx.data.begin() + 4),
                  (Bytes{tag.banks[1][2], tag.banks[1][3], tag.banks[1][0], tag.banks[1][1]}));
    }

    const std::vector<Rx> stop = Send(0x005D, {});
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0].command, 0x005D);
    EXPECT_EQ(stop[0].status, 0);
    EXPECT_FALSE(reader->Streaming());
    EXPECT_TRUE(Pump(5).empty());
    EXPECT_EQ(One(0x005D, {}).status, 0) << "a stop with nothing running still succeeds";
}

TEST_F(AirTest, FiniteInventoryEndsWithAStatusFrame)
{
    cfg.isoTags = 2;
    cfg.gbTags = 2;
    Make();
    Send(0x003C, {0x00, 0, 0, 0, 2});  // GB, two rounds
    // Two rounds of two tags give four reports, and the closing status frame makes five. Ten are
    // requested so that a stream running on would be noticed.
    const std::vector<Rx> frames = Pump(10);
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(frames[i].command, 0x003C);
        EXPECT_EQ(Bytes(frames[i].data.begin() + 11, frames[i].data.end()), reader->GbTags()[i % 2].uii);
    }
    EXPECT_EQ(frames[4].command, 0x003C);
    EXPECT_EQ(frames[4].status, 0x22);
    EXPECT_TRUE(frames[4].data.empty());
    EXPECT_FALSE(reader->Streaming());

    // An empty field: a finite inventory ends at once, a continuous one sends nothing.
    for (Tag& t : reader->IsoTags()) {
        // The tags are changed directly in the reader's population, so no kill command or password
        // is needed to empty the field.
        t.killed = true;
    }
    Send(0x005C, {0x00, 0, 0, 0, 1});
    const std::vector<Rx> empty = Pump(3);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].status, 0x22);
    Send(0x005C, {0x00, 0, 0, 0, 0});
    // Pump returns because the reader reports nothing due. A due time with no frame behind it
    // would keep its loop running for ever.
    EXPECT_TRUE(Pump(3).empty());
    EXPECT_EQ(One(0x005C, {0x00}).status, 0x01) << "a start without its parameter";
}

TEST_F(AirTest, ReadAndWriteRoundTripWithTheirBounds)
{
    const Bytes data = {0x11, 0x22, 0x33, 0x44};
    const Rx w = One(0x005F, Rw(kNoPwd, kUser, 2, 2, data));
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.data.size(), 7 + reader->IsoTags()[0].uii.size()) << "access reply: block, length, UII";
    EXPECT_EQ(UiiOf(w), reader->IsoTags()[0].uii);

    const Rx r = Read(kNoPwd, kUser, 2, 2);
    EXPECT_EQ(r.status, 0);
    const size_t n = reader->IsoTags()[0].uii.size();
    // Six bytes of block, one of UII length, n of UII, one of word count and two for each word.
    // The frame's length byte is one more, since it also counts the status.
    ASSERT_EQ(r.data.size(), n + 2 * 2 + 8);  // length byte n + 2w + 9
    EXPECT_EQ(r.data[7 + n], 2);
    EXPECT_EQ(WordsOf(r), data);

    // Count 0 reads to the end of the bank; the TID cannot be written.
    EXPECT_EQ(WordsOf(Read(kNoPwd, 2, 0, 0)), reader->IsoTags()[0].banks[2]);
    struct Row {
        uint16_t command;
        Bytes payload;
        uint8_t status;
    };
    // Narrowed to a byte, so the rows at the edge of the bank match the real bank only while
    // userWords is at most 255.
    const uint8_t userWords = static_cast<uint8_t>(cfg.userWords);
    // Each row breaks one rule. The second starts inside the bank and runs one word past its end,
    // so checking the start address alone would not be enough. A count of zero is refused for a
    // write although a read accepts it.
    const Row rows[] = {
        {0x005E, Rw(kNoPwd, kUser, userWords, 1), 0x15},          // past the bank
        {0x005E, Rw(kNoPwd, kUser, static_cast<uint16_t>(userWords - 1), 2), 0x15},
        {0x005F, Rw(kNoPwd, kUser, userWords, 1, {0, 0}), 0x15},
        {0x005F, Rw(kNoPwd, 2, 0, 1, {0, 0}), 0x16},               // maker's TID
        {0x005E, Rw(kNoPwd, 4, 0, 1), 0x01},                       // no such bank
        {0x005F, Rw(kNoPwd, kUser, 0, 2, {0, 0}), 0x01},           // count and data disagree
        {0x005F, Rw(kNoPwd, kUser, 0, 0), 0x01},
        {0x005E, Rw(0x12345678, kUser, 0, 1), 0x14},               // wrong access password
    };
    for (const Row& row : rows) {
        const Rx rx = One(row.command, row.payload);
        EXPECT_EQ(rx.status, row.status) << "command " << row.command << " payload size " << row.payload.size();
        EXPECT_TRUE(rx.data.empty()) << "failures are status-only frames";
    }
}

TEST_F(AirTest, WritingTheUiiBankRenamesTheTag)
{
    cfg.isoTags = 1;
    Make();
    // PC word for four UII words, then the new UII.
    const Bytes uii = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    // Writing starts at word 1 to leave the CRC in word 0 alone, and covers five words: the PC and
    // four of UII. The PC value 0x2000 announces four words, in agreement with the eight bytes
    // that follow.
    EXPECT_EQ(One(0x005F, Rw(kNoPwd, 1, 1, 5, Cat({{0x20, 0x00}, uii}))).status, 0);
    EXPECT_EQ(reader->IsoTags()[0].uii, uii);
    Send(0x005C, {0x00, 0, 0, 0, 1});
    const std::vector<Rx> reports = Pump(2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(Bytes(reports[0].data.begin() + 11, reports[0].data.end()), uii);
    EXPECT_EQ(UiiOf(Read(kNoPwd, 2, 0, 1)), uii);
}

TEST_F(AirTest, LockDeniesWritesWithoutTheAccessPassword)
{
    const uint32_t pwd = 0x0BADCAFE;
    // Bank 0 holds the kill password in words 0 and 1 and the access password in words 2 and 3.
    EXPECT_EQ(One(0x005F, Rw(kNoPwd, 0, 2, 2, Be32(pwd))).status, 0);
    EXPECT_EQ(reader->IsoTags()[0].AccessPassword(), pwd);

    // Area 4 is the user bank and area 1 the access password. Action 0 unlocks, 1 locks and 2
    // locks permanently. Area 5 and action 3 are the first values out of range.
    const auto lock = [&](uint32_t p, uint8_t area, uint8_t action) {
        return One(0x0060, Cat({Be32(p), {area, action}})).status;
    };
    EXPECT_EQ(lock(kNoPwd, 4, 1), 0x14) << "lock needs the secured state";
    EXPECT_EQ(lock(pwd + 1, 4, 1), 0x14);
    EXPECT_EQ(lock(pwd, 4, 1), 0);  // user bank locked
    EXPECT_EQ(lock(pwd, 1, 1), 0);  // access password locked
    EXPECT_EQ(lock(pwd, 5, 1), 0x01);
    EXPECT_EQ(lock(pwd, 4, 3), 0x01);

    // The zero password is not treated as a wrong one here: the tag is reached in the open state
    // and the lock then refuses the write, so the status is 0x16 and not 0x14.
    EXPECT_EQ(One(0x005F, Rw(kNoPwd, kUser, 0, 1, {1, 2})).status, 0x16);
    EXPECT_EQ(Read(kNoPwd, kUser, 0, 1).status, 0) << "a locked bank still reads";
    EXPECT_EQ(Read(kNoPwd, 0, 2, 2).status, 0x16) << "a locked password does not";
    EXPECT_EQ(WordsOf(Read(pwd, 0, 2, 2)), Be32(pwd));
    EXPECT_EQ(One(0x005F, Rw(pwd, kUser, 0, 1, {1, 2})).status, 0);
    EXPECT_EQ(WordsOf(Read(kNoPwd, kUser, 0, 1)), (Bytes{1, 2}));

    EXPECT_EQ(lock(pwd, 4, 2), 0);  // permalocked: no password helps, no lock undoes it
    EXPECT_EQ(One(0x005F, Rw(pwd, kUser, 0, 1, {3, 4})).status, 0x16);
    EXPECT_EQ(lock(pwd, 4, 0), 0x16);
    EXPECT_EQ(WordsOf(Read(kNoPwd, kUser, 0, 1)), (Bytes{1, 2}));

    // GB lock carries three bytes: area, action and a configuration byte.
    EXPECT_EQ(One(0x0041, Cat({Be32(kNoPwd), {4, 1, 0}})).status, 0);
    // The user bank was just locked, yet the write passes: this tag has no access password, so
    // every access to it is already in the secured state that a plain lock requires.
    EXPECT_EQ(One(0x003F, Rw(kNoPwd, kUser, 0, 1, {1, 2})).status, 0) << "zero access password: secured";
    EXPECT_EQ(One(0x0041, Cat({Be32(kNoPwd), {4, 1}})).status, 0x01);
}

TEST_F(AirTest, KilledTagsVanishFromInventoryAndAccess)
{
    cfg.isoTags = 2;
    Make();
    const Bytes second = reader->IsoTags()[1].uii;
    EXPECT_EQ(One(0x0061, Be32(0x1234)).status, 0x17) << "a zero kill password refuses";
    EXPECT_EQ(One(0x005F, Rw(kNoPwd, 0, 0, 2, Be32(0x00C0FFEE))).status, 0);
    // Off by one from the stored password. The tag must survive a failed attempt, which the next
    // line checks.
    EXPECT_EQ(One(0x0061, Be32(0x00C0FFEF)).status, 0x14);
    EXPECT_FALSE(reader->IsoTags()[0].killed);
    const Rx killed = One(0x0061, Be32(0x00C0FFEE));
    EXPECT_EQ(killed.status, 0);
    // The reply to the kill still names the tag, although it takes part in nothing afterwards.
    EXPECT_EQ(UiiOf(killed), reader->IsoTags()[0].uii);
    EXPECT_TRUE(reader->IsoTags()[0].killed);

    Send(0x005C, {0x00, 0, 0, 0, 2});
    const std::vector<Rx> reports = Pump(5);
    // Two rounds with one live tag give two reports, followed by the closing status frame.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(Bytes(reports[0].data.begin() + 11, reports[0].data.end()), second);
    EXPECT_EQ(Bytes(reports[1].data.begin() + 11, reports[1].data.end()), second);
    EXPECT_EQ(reports[2].status, 0x22);
    EXPECT_EQ(UiiOf(Read(kNoPwd, kUser, 0, 1)), second) << "access moves on to the live tag";

    reader->IsoTags()[1].killed = true;
    EXPECT_EQ(Read(kNoPwd, kUser, 0, 1).status, 0x12);
    EXPECT_EQ(One(0x0061, Be32(1)).status, 0x12);
    EXPECT_EQ(One(0x0062, Block(kNoPwd, kUser, 0, 1, {1, 2})).data, (Bytes{0, 0})) << "count alone";
}

TEST_F(AirTest, SelectMaskPicksTheTagForInventoryAndAccess)
{
    cfg.isoTags = 3;
    Make();
    // The last tag is chosen because access without a mask takes the first live one, so the mask
    // must be what selects it. The mask length is given in bits in a single byte, which limits
    // this test to UIIs of at most 31 bytes.
    const Bytes uii = reader->IsoTags()[2].uii;
    // Pointer 0x20: bit 32 of the UII bank, the first UII bit.
    EXPECT_EQ(One(0x006B, Cat({{0x00, 0x20, static_cast<uint8_t>(8 * uii.size())}, uii})).status, 0);
    EXPECT_EQ(UiiOf(Read(kNoPwd, kUser, 0, 1)), uii);
    Send(0x005C, {0x00, 0, 0, 0, 3});
    const std::vector<Rx> reports = Pump(10);
    // One matching tag in each of three rounds, then the closing status frame.
    ASSERT_EQ(reports.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Bytes(reports[i].data.begin() + 11, reports[i].data.end()), uii);
    }
    // A mask that matches no tag leaves nobody to access.
    EXPECT_EQ(One(0x006B, {0x00, 0x20, 0x08, static_cast<uint8_t>(uii[0] ^ 0xFF)}).status, 0);
    // The inverted first byte differs from this tag's, but another tag could start with it by
    // chance. This makes sure that the mask really matches nobody.
    for (const Tag& t : reader->IsoTags()) {
        ASSERT_NE(t.uii[0], uii[0] ^ 0xFF);
    }
    EXPECT_EQ(Read(kNoPwd, kUser, 0, 1).status, 0x12);
}

TEST_F(AirTest, BlockWriteAndEraseReportTagErrors)
{
    const uint32_t pwd = 0x01020304;
    const uint8_t userWords = static_cast<uint8_t>(cfg.userWords);
    struct Row {
        const char* what;
        uint16_t command;
        Bytes payload;
        uint8_t status;
        Bytes data;
    };
    // Before: the tag has an access password and its user bank is locked.
    ASSERT_EQ(One(0x005F, Rw(kNoPwd, 0, 2, 2, Be32(pwd))).status, 0);
    ASSERT_EQ(One(0x0060, Cat({Be32(pwd), {4, 1}})).status, 0);
    // The reply data is the number of words done in two bytes, then an error byte, where FF means
    // none. Errors of the tag leave the frame's status at 0, while malformed requests get status
    // 0x01. A malformed write omits the error byte, but a malformed erase includes it.
    const Row rows[] = {
        {"written", 0x0062, Block(pwd, kUser, 4, 2, {9, 8, 7, 6}), 0, {0x00, 0x02, 0xFF}},
        {"locked bank", 0x0062, Block(kNoPwd, kUser, 4, 1, {1, 1}), 0, {0x00, 0x00, 0x04}},
        {"past the bank", 0x0062, Block(pwd, kUser, static_cast<uint16_t>(userWords - 1), 2, {1, 1, 2, 2}), 0,
         {0x00, 0x00, 0x03}},
        {"wrong password", 0x0062, Block(pwd ^ 1, kUser, 4, 1, {1, 1}), 0, {0x00, 0x00, 0x02}},
        {"count 0", 0x0062, Block(pwd, kUser, 4, 0), 0x01, {0x00, 0x00}},
        {"count and data disagree", 0x0062, Block(pwd, kUser, 4, 2, {1, 1}), 0x01, {0x00, 0x00}},
        {"erased", 0x0063, Block(pwd, kUser, 5, 1), 0, {0x00, 0x01, 0xFF}},
        {"erase locked", 0x0063, Block(kNoPwd, kUser, 5, 1), 0, {0x00, 0x00, 0x04}},
        {"erase TID", 0x0063, Block(pwd, 2, 0, 1), 0, {0x00, 0x00, 0x04}},
        {"erase count 0", 0x0063, Block(pwd, kUser, 5, 0), 0x01, {0x00, 0x00, 0xFF}},
    };
    // The rows run in order on the same tag: the erase of word 5 relies on the write to words 4
    // and 5 before it.
    for (const Row& row : rows) {
        const Rx rx = One(row.command, row.payload);
        EXPECT_EQ(rx.status, row.status) << row.what;
        EXPECT_EQ(rx.data, row.data) << row.what;
    }
    // Word 4 keeps 09 08 and word 5 is zeroed, so the refused rows in between changed nothing.
    EXPECT_EQ(WordsOf(Read(kNoPwd, kUser, 4, 2)), (Bytes{9, 8, 0, 0}));
}

TEST_F(AirTest, PermalockBitsReadBackAndDenyWrites)
{
    // The byte after the password combines the mode, 4 for lock and 0 for read, with the bank.
    // Pointer and range count in units of 16 blocks, and each unit has a two-byte mask.
    const auto permalock = [&](uint32_t pwd, bool lockMode, uint8_t bank, uint16_t ptr, uint8_t range, const Bytes& mask = {}) {
        return One(0x0064, Cat({Be32(pwd), {static_cast<uint8_t>((lockMode ? 4 : 0) | bank), static_cast<uint8_t>(ptr >> 8),
                                            static_cast<uint8_t>(ptr), range},
                                mask}));
    };
    Rx rx = permalock(kNoPwd, false, kUser, 0, 2);
    EXPECT_EQ(rx.status, 0);
    EXPECT_EQ(rx.data, (Bytes{0xFF, 0x00, 0, 0, 0, 0}));
    // Block 0 is the top bit of the first byte, so 0x40 is block 1. In the next call, 0x01 in the
    // second byte is block 15.
    rx = permalock(kNoPwd, true, kUser, 0, 1, {0x40, 0x00});  // block 1
    EXPECT_EQ(rx.data, (Bytes{0xFF, 0x00}));
    EXPECT_EQ(permalock(kNoPwd, true, kUser, 0, 1, {0x00, 0x01}).status, 0);  // block 15; bits only add up
    EXPECT_EQ(permalock(kNoPwd, false, kUser, 0, 2).data, (Bytes{0xFF, 0x00, 0x40, 0x01, 0, 0}));

    // A block is one word here. The write covers words 0 and 1, and only word 1 is locked, but the
    // whole write is refused with a count of zero; word 0 is not written on its own.
    EXPECT_EQ(One(0x0062, Block(kNoPwd, kUser, 0, 2, {1, 1, 2, 2})).data, (Bytes{0x00, 0x00, 0x04}));
    EXPECT_EQ(One(0x005F, Rw(kNoPwd, kUser, 1, 1, {1, 1})).status, 0x16);
    EXPECT_EQ(One(0x005F, Rw(kNoPwd, kUser, 0, 1, {1, 1})).status, 0) << "block 0 stays writable";
    EXPECT_EQ(One(0x0062, Block(kNoPwd, kUser, 16, 1, {1, 1})).data, (Bytes{0x00, 0x01, 0xFF}));

    // Tag errors: other banks, past the bank, a tag that needs its password.
    EXPECT_EQ(permalock(kNoPwd, false, 1, 0, 1).data, (Bytes{0x01, 0x00}));
    // Pointer 2 means block 32, just beyond the 32 blocks that the read with range 2 covered
    // above.
    EXPECT_EQ(permalock(kNoPwd, false, kUser, 2, 1).data, (Bytes{0x03, 0x00}));
    ASSERT_EQ(One(0x005F, Rw(kNoPwd, 0, 2, 2, Be32(77))).status, 0);
    EXPECT_EQ(permalock(kNoPwd, false, kUser, 0, 1).data, (Bytes{0x02, 0x00}));
    EXPECT_EQ(permalock(77, false, kUser, 0, 1).data, (Bytes{0xFF, 0x00, 0x40, 0x01}));
    // Malformed: range 0, a lock without its mask.
    EXPECT_EQ(permalock(77, false, kUser, 0, 0).status, 0x01);
    EXPECT_EQ(permalock(77, true, kUser, 0, 1).status, 0x01);
}

TEST_F(AirTest, GbAccessUsesTheGbPopulation)
{
    const Bytes gbUii = reader->GbTags()[0].uii;
    // Copied before the GB write, to show that the same bank of the ISO tag is left alone.
    const Bytes isoUser = reader->IsoTags()[0].banks[3];
    ASSERT_NE(gbUii, reader->IsoTags()[0].uii);
    EXPECT_EQ(One(0x003F, Rw(kNoPwd, kUser, 0, 2, {1, 2, 3, 4})).status, 0);
    Rx r = One(0x003E, Rw(kNoPwd, kUser, 0, 2));
    EXPECT_EQ(UiiOf(r), gbUii);
    EXPECT_EQ(WordsOf(r), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(reader->IsoTags()[0].banks[3], isoUser);
    const Rx erased = One(0x0040, Rw(kNoPwd, kUser, 1, 1));
    EXPECT_EQ(erased.status, 0);
    EXPECT_EQ(UiiOf(erased), gbUii);
    EXPECT_EQ(WordsOf(One(0x003E, Rw(kNoPwd, kUser, 0, 2))), (Bytes{1, 2, 0, 0}));
    EXPECT_EQ(One(0x0040, Rw(kNoPwd, kUser, 1, 0)).status, 0x01);
    EXPECT_EQ(One(0x0040, Rw(kNoPwd, 2, 0, 1)).status, 0x16);
    // The GB kill, and a GB sort mask that hides the rest of the field.
    EXPECT_EQ(One(0x003F, Rw(kNoPwd, 0, 0, 2, Be32(5))).status, 0);
    EXPECT_EQ(One(0x0042, Be32(5)).status, 0);
    EXPECT_TRUE(reader->GbTags()[0].killed);
    EXPECT_EQ(One(0x004B, Cat({{0x00, 0x20, static_cast<uint8_t>(8 * gbUii.size())}, gbUii})).status, 0);
    // The mask names the GB tag that was just killed. It cannot answer and the mask excludes the
    // others, so no tag is found.
    EXPECT_EQ(One(0x003E, Rw(kNoPwd, kUser, 0, 1)).status, 0x12);
}

TEST_F(AirTest, SecurityAndLinkTestsAnswerInShape)
{
    for (uint16_t sparm : {uint16_t{0x0046}, uint16_t{0x0067}}) {
        const Rx rx = One(sparm, {});
        EXPECT_EQ(rx.status, 0);
        EXPECT_EQ(rx.data.size(), 18u);
        EXPECT_EQ(One(sparm, {}).data, rx.data) << "fixed for a seed";
    }
    EXPECT_NE(One(0x0046, {}).data, One(0x0067, {}).data);
    for (uint16_t auth : {uint16_t{0x0047}, uint16_t{0x0068}}) {
        const Rx rx = One(auth, {});
        EXPECT_EQ(rx.status, 0);
        EXPECT_TRUE(rx.data.empty());
    }
    for (uint16_t trans : {uint16_t{0x004A}, uint16_t{0x006A}}) {
        Rx rx = One(trans, {1, 2, 0x01, 0x02, 0x00, 0x03, 0x0A, 0x0B, 0x0C});
        EXPECT_EQ(rx.status, 0);
        // The reply drops the first two bytes and the two-byte length, and returns the bytes 01 02
        // followed by the three data bytes.
        EXPECT_EQ(rx.data, (Bytes{0x01, 0x02, 0x0A, 0x0B, 0x0C}));
        rx = One(trans, {1, 2, 0x00, 0x05, 0x00, 0x00});
        EXPECT_EQ(rx.data, (Bytes{0x00, 0x05}));
        EXPECT_EQ(One(trans, {1, 2, 0x00, 0x05, 0x00, 0x02, 0x0A}).status, 0x01) << "length and data disagree";
    }
}

}  // namespace
}  // namespace sim
