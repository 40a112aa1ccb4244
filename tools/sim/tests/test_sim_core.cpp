// The reader model's own tests: request frames in, chunks out, parsed back into reply frames.
#include <gtest/gtest.h>

#include <optional>

#include "protocol/frame.h"
#include "sim_model.h"

namespace sim {
namespace {

struct Parsed {
    uint16_t command;
    uint8_t status;
    Bytes data;
};

Bytes Request(uint16_t command, const Bytes& payload)
{
    // The payload, with room made for the header before it and the check byte after it.
    Bytes f = payload;
    f.insert(f.begin(), pelta::frame::kOffPayload, 0);
    f.push_back(0);
    pelta::frame::PutHeader(f.data(), command, static_cast<uint8_t>(payload.size()));
    pelta::frame::Seal(f.data());
    return f;
}

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Joined(const std::vector<Chunk>& out)
{
    Bytes all;
    for (const Chunk& c : out) {
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    }
    return all;
}

// Splits a byte stream into reply frames; every frame must be whole and pass its check byte.
std::vector<Parsed> Frames(const Bytes& bytes)
{
    std::vector<Parsed> frames;
    size_t at = 0;
    while (at < bytes.size()) {
        EXPECT_EQ(bytes[at], 0xBD) << "at " << at;
        EXPECT_LE(at + 5, bytes.size());
        if (bytes[at] != 0xBD || at + 5 > bytes.size()) {
            break;
        }
        const size_t len = bytes[at + 3] + 5u;
        EXPECT_LE(at + len, bytes.size());
        EXPECT_GE(bytes[at + 3], 1) << "a reply carries a status byte";
        if (at + len > bytes.size() || bytes[at + 3] == 0) {
            break;
        }
        EXPECT_EQ(pelta::frame::Xor(bytes.data() + at, len), 0) << "check byte at " << at;
        frames.push_back(Parsed{pelta::frame::Command(bytes.data() + at), bytes[at + 4],
                                Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(at + len - 1))});
        at += len;
    }
    return frames;
}

class SimTest : public ::testing::Test {
protected:
    explicit SimTest(Config c = Config{}) : config(std::move(c)), reader(config) {}

    std::vector<Chunk> Send(uint16_t command, const Bytes& payload = {})
    {
        const Bytes req = Request(command, payload);
        std::vector<Chunk> out;
        reader.Input(req.data(), req.size(), now, out);
        return out;
    }
    // The one reply frame to a request.
    Parsed Ask(uint16_t command, const Bytes& payload = {})
    {
        const auto frames = Frames(Joined(Send(command, payload)));
        EXPECT_EQ(frames.size(), 1u) << "command " << command;
        return frames.empty() ? Parsed{0, 0xEE, {}} : frames[0];
    }
    // Runs a stream to its end (or limit frames), stepping the clock to each due time.
    std::vector<Parsed> Drain(size_t limit = 1000)
    {
        Bytes all;
        for (size_t i = 0; i < limit; ++i) {
            const int64_t due = reader.NextDueMs(now);
            if (due < 0) {
                break;
            }
            now += static_cast<uint64_t>(due);
            std::vector<Chunk> out;
            reader.Poll(now, out);
            const Bytes b = Joined(out);
            all.insert(all.end(), b.begin(), b.end());
        }
        return Frames(all);
    }

    Config config;
    Reader reader;
    uint64_t now = 1000;
};

TEST_F(SimTest, FramesAreAssembledAcrossReadsAndPastNoise)
{
    Bytes bytes = {0x00, 0x13, 0x55};  // noise ahead of the header is passed over
    const Bytes a = Request(0x0002, {});
    const Bytes b = Request(0x0005, {});
    bytes.insert(bytes.end(), a.begin(), a.end());
    bytes.insert(bytes.end(), b.begin(), b.end());
    Bytes replies;
    for (uint8_t byte : bytes) {  // one byte at a time
        std::vector<Chunk> out;
        reader.Input(&byte, 1, now, out);
        const Bytes j = Joined(out);
        replies.insert(replies.end(), j.begin(), j.end());
    }
    const auto frames = Frames(replies);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].command, 0x0002);
    EXPECT_EQ(frames[1].command, 0x0005);
}

TEST_F(SimTest, StalledPartialFrameIsDroppedBeforeTheNextRequest)
{
    // A frame cut off after three bytes would otherwise swallow the next request (its 0xBD
    // header byte would be read as the length).
    const Bytes part = {0xBD, 0x00, 0x02};
    std::vector<Chunk> out;
    reader.Input(part.data(), part.size(), now, out);
    now += 1000;
    const auto frames = Frames(Joined(Send(0x0005)));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, 0x0005);
}

TEST_F(SimTest, BadCheckByteIsDroppedAndCountedAndUnknownCommandGetsStatusOne)
{
    Bytes req = Request(0x0002, {});
    req.back() ^= 0x01;
    std::vector<Chunk> out;
    reader.Input(req.data(), req.size(), now, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(reader.BadFrames(), 1u);
    // The stream carries on with the next frame.
    EXPECT_EQ(Ask(0x0002).status, 0);
    // Unknown codes inside a family's range, between the ranges and with the high byte set.
    for (const uint16_t code : std::vector<uint16_t>{0x0000, 0x0015, 0x001D, 0x0030, 0x0050, 0x006C, 0x0085, 0x00C0,
                                                      0x00E0, 0x00FE, 0x0102}) {
        const Parsed unknown = Ask(code);
        EXPECT_EQ(unknown.command, code);
        EXPECT_EQ(unknown.status, 0x01) << code;
        EXPECT_TRUE(unknown.data.empty()) << code;
    }
}

// The general save and restore cover the settings of every family.
TEST_F(SimTest, GeneralSaveAndRestoreCoverTheAirSettings)
{
    EXPECT_EQ(Ask(0x0055, {0x05}).status, 0);  // ISO query
    EXPECT_EQ(Ask(0x000E).status, 0);
    EXPECT_EQ(Ask(0x0055, {0x09}).status, 0);
    EXPECT_EQ(Ask(0x000F).status, 0);
    EXPECT_EQ(Ask(0x0056).data, Bytes{0x05});
}

// Every general and diagnostic command answers with the reply length the library requires.
TEST_F(SimTest, RepliesHaveTheLayoutOfEachCommand)
{
    struct Row {
        uint16_t command;
        Bytes payload;
        size_t dataBytes;
    };
    const Row rows[] = {
        {0x0001, {}, 80},
        {0x0002, {}, 2},
        {0x0003, {}, 0},
        {0x0004, {1, 2}, 0},
        {0x0005, {}, 2},
        {0x0006, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {0x0007, {}, 8},
        {0x0008, {2}, 1},
        {0x0009, {}, 1},
        {0x000A, {0x01, 3}, 1},
        {0x000A, {0x02}, 2},
        {0x000B, {0x01, 3}, 1},
        {0x000B, {0x02}, 2},
        {0x000E, {}, 0},
        {0x000F, {}, 0},
        {0x0010, {1, 0, 0, 0, 2}, 0},
        {0x0011, {}, 5},
        {0x0013, {1, 2}, 0},
        {0x0014, {}, 2},
        {0x0019, {0, 9, 1}, 0},
        {0x001A, {}, 2},
        {0x001B, Bytes(14, 7), 0},
        {0x001C, {}, 14},
        {0x0083, {3, 7, 0, 0, 0, 0}, 1},
        {0x0084, {3}, 6},
        {0x0087, {1, 0, 0, 0, 0, 0, 0x20, 0}, 1},
        {0x0088, {1}, 8},
        {0x0089, {1, 1, 2, 3}, 1},
        {0x008A, {1}, 4},
        {0x00C1, {}, 0},
        {0x00C2, Bytes(14, 1), 14},
        {0x00C3, Bytes(12, 1), 14},
        {0x00C4, Bytes(12, 1), 14},
        {0x00C5, Bytes(11, 1), 3},
        {0x00C6, Bytes(11, 1), 5},
        {0x00C7, Bytes(11, 1), 5},
        {0x00C8, {1, 2, 3, 4}, 4},
        {0x00D1, {}, 0},
        {0x00D2, {0}, 2},
        {0x00D3, {0, 1}, 0},
        {0x00D4, {0, 1, 1}, 0},
        {0x00D5, {62}, 3 + 4 * 6},
        {0x00D6, {0, 1}, 0},
        {0x00D7, {1}, 0},
        {0x00D8, {62}, 3 + 4 * 4},
        {0x00D9, {0, 1}, 0},
        {0x00DA, {1}, 0},
        {0x00DB, {255}, 5 + 16},
        {0x00DC, {0, 64}, 0},
        {0x00DE, {1}, 0},
        {0x00DF, {0, 10, 1, 2}, 0},
        {0x00E1, {1, 2, 3}, 0},
        {0x00E2, {1, 2, 3}, 3},
        {0x00E3, {1}, 1},
        {0x00E4, {}, 4},
        {0x00E5, {1, 2, 3, 4}, 0},
        {0x00E6, {1}, 2},
        {0x00E8, {1}, 0},
        {0x00F9, {1, 2, 3, 4, 5, 6}, 0},
        {0x00FA, {}, 6},
    };
    for (const Row& row : rows) {
        const Parsed r = Ask(row.command, row.payload);
        EXPECT_EQ(r.command, row.command);
        EXPECT_EQ(r.status, 0) << "command " << std::hex << row.command;
        EXPECT_EQ(r.data.size(), row.dataBytes) << "command " << std::hex << row.command;
    }
}

TEST_F(SimTest, MalformedPayloadsGetStatusOne)
{
    const std::pair<uint16_t, Bytes> rows[] = {
        {0x0004, {1}},                       // power needs two bytes
        {0x000A, {0x03}},                    // neither set nor get
        {0x0087, {1, 0, 0, 0, 0, 0, 0, 9}},  // nine mask bits announced, no mask byte
        {0x00D2, {2, 0, 0, 1, 0, 0}},        // two entries announced, one present
        {0x00D2, {1, 1, 0, 1, 0, 0}},        // long form cut short
        {0x00D7, {2}},                       // a switch is 0 or 1
        {0x0012, {}},                        // update without a sub-command
    };
    for (const auto& [command, payload] : rows) {
        EXPECT_EQ(Ask(command, payload).status, 0x01) << "command " << std::hex << command;
    }
}

TEST_F(SimTest, IdentityRecordAndStatusWord)
{
    Config c;
    c.statusWord = 0x1234;
    c.model = "MODEL-X";
    Reader r(c);
    std::vector<Chunk> out;
    const Bytes info = Request(0x0001, {});
    const Bytes sta = Request(0x0002, {});
    r.Input(info.data(), info.size(), 0, out);
    r.Input(sta.data(), sta.size(), 0, out);
    const auto frames = Frames(Joined(out));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[0].data.data())), "MODEL-X");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[0].data.data() + 32)), c.serial);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[0].data.data() + 64)), c.firmware);
    EXPECT_EQ(frames[1].data, (Bytes{0x12, 0x34}));
}

// What a set stores, its get returns.
TEST_F(SimTest, SettingsPersist)
{
    struct Row {
        uint16_t set;
        Bytes setPayload;
        uint16_t get;
        Bytes getPayload;
        Bytes expected;
    };
    const Row rows[] = {
        {0x0004, {0x11, 0x22}, 0x0005, {}, {0x11, 0x22}},
        {0x0006, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0007, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x0008, {4}, 0x0009, {}, {4}},
        {0x000A, {0x01, 0x05}, 0x000A, {0x02}, {0x02, 0x05}},
        {0x000B, {0x01, 0x06}, 0x000B, {0x02}, {0x02, 0x06}},
        {0x0010, {9, 0xDE, 0xAD, 0xBE, 0xEF}, 0x0011, {}, {9, 0xDE, 0xAD, 0xBE, 0xEF}},
        {0x0013, {0x30, 0x31}, 0x0014, {}, {0x30, 0x31}},
        {0x0019, {0x01, 0x02, 0x03}, 0x001A, {}, {0x01, 0x02}},
        {0x001B, {10, 0, 0, 1, 255, 0, 0, 0, 10, 0, 0, 254, 0x1F, 0x90}, 0x001C, {},
         {10, 0, 0, 1, 255, 0, 0, 0, 10, 0, 0, 254, 0x1F, 0x90}},
        {0x0083, {3, 7, 0, 0, 0, 0}, 0x0084, {3}, {3, 7, 0, 0, 0, 0}},
        {0x0087, {2, 1, 2, 3, 4, 0x00, 0x40, 12, 0xAB, 0xC0}, 0x0088, {2}, {2, 1, 2, 3, 4, 0x00, 0x40, 12, 0xAB, 0xC0}},
        {0x0089, {5, 1, 2, 3}, 0x008A, {5}, {5, 1, 2, 3}},
        {0x00F9, {6, 5, 4, 3, 2, 1}, 0x00FA, {}, {6, 5, 4, 3, 2, 1}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Ask(row.set, row.setPayload).status, 0) << std::hex << row.set;
        EXPECT_EQ(Ask(row.get, row.getPayload).data, row.expected) << std::hex << row.get;
    }
    // Selectors keep their own rules.
    EXPECT_EQ(Ask(0x0088, {3}).data, (Bytes{3, 0, 0, 0, 0, 0x00, 0x20, 0}));
    EXPECT_EQ(Ask(0x0084, {4}).data[1], 0);
}

TEST_F(SimTest, SaveRestoreAndRebootKeepTheSavedCopy)
{
    Ask(0x0004, {0x10, 0x10});
    Ask(0x000E);
    Ask(0x0004, {0x20, 0x20});
    EXPECT_EQ(Ask(0x0005).data, (Bytes{0x20, 0x20}));
    Ask(0x000F);
    EXPECT_EQ(Ask(0x0005).data, (Bytes{0x10, 0x10}));
    Ask(0x0004, {0x30, 0x30});
    Ask(0x0003);  // a reboot loads the saved settings
    EXPECT_EQ(Ask(0x0005).data, (Bytes{0x10, 0x10}));
}

TEST_F(SimTest, RegisterBatchWritesAndReadsBack)
{
    // Entry 1 writes 0xBEEF to 0x0100 in the long form; entry 2 reads it back in the short form;
    // entry 3 reads a register never written.
    const Parsed r = Ask(0x00D2, {3, 0x03, 0x01, 0x00, 0xBE, 0xEF, 0xBE, 0xEF, 0x00, 0x01, 0x00, 0, 0, 0x00, 0x02, 0x00, 0, 0});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.data, (Bytes{3, 0, 0xBE, 0xEF, 0xBE, 0xEF, 0, 0}));
    EXPECT_EQ(Ask(0x00D2, {1, 0x00, 0x01, 0x00, 0, 0}).data, (Bytes{1, 0, 0xBE, 0xEF}));
}

TEST_F(SimTest, WatchesReportOnlyWhenSwitchedOnAndWithinCapacity)
{
    EXPECT_EQ(Ask(0x00D5, {10}).data, (Bytes{0, 0, 0}));
    Ask(0x00D4, {0x12, 0x34, 1});
    const Parsed cr = Ask(0x00D5, {2});
    ASSERT_GE(cr.data.size(), 3u);
    EXPECT_EQ(cr.data[0], 0x12);
    EXPECT_EQ(cr.data[1], 0x34);
    EXPECT_EQ(cr.data[2], 2);
    EXPECT_EQ(cr.data.size(), 3u + 2 * 6);
    Ask(0x00D9, {0x00, 0x05});
    Ask(0x00DA, {1});
    const Parsed fifo = Ask(0x00DB, {3});
    // The FIFO's header value goes least significant byte first.
    EXPECT_EQ(fifo.data, (Bytes{0x05, 0x00, 0xF0, 0xF1, 3, 0, 1, 2}));
}

TEST_F(SimTest, ContinuousTransmissionAnswersAfterItsDuration)
{
    const auto out = Send(0x00DF, {0x01, 0xF4, 0, 0});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].delayMs, 500u);
}

TEST_F(SimTest, AutomaticSjcStreamsItsFramesAndEnds)
{
    EXPECT_TRUE(Send(0x00C9, {1, 2, 3, 4}).empty());
    EXPECT_TRUE(reader.Streaming());
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), config.sjcFrames);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].command, 0x00C9);
        EXPECT_EQ(frames[i].status, 0);
        ASSERT_FALSE(frames[i].data.empty());
        EXPECT_EQ(frames[i].data[0], i);
    }
    EXPECT_FALSE(reader.Streaming());
    EXPECT_EQ(reader.NextDueMs(now), -1);
}

TEST_F(SimTest, StreamFramesComeAtTheConfiguredRate)
{
    Send(0x00C9, {1, 2, 3, 4});
    std::vector<Chunk> out;
    reader.Poll(now, out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(reader.NextDueMs(now), 1000 / config.rate);
    out.clear();
    reader.Poll(now + 1, out);  // not yet due
    EXPECT_TRUE(out.empty());
}

// The rate is kept from an absolute schedule: a loop that wakes a millisecond late every time
// (as a loaded machine does), and rates above one frame a millisecond, still give the rate asked for.
TEST(SimRate, FramesPerSecondMatchTheRateWithLateWakeUps)
{
    for (const uint32_t rate : {50u, 200u, 500u, 1000u, 3000u}) {
        Config c;
        c.rate = rate;
        c.isoTags = 4;
        Reader r(c);
        uint64_t t = 1000;
        const Bytes req = Request(0x005C, {0x01, 0, 0, 0, 0});
        std::vector<Chunk> out;
        r.Input(req.data(), req.size(), t, out);
        out.clear();
        size_t frames = 0;
        while (t < 1000 + 2000) {
            // Like the I/O loop: poll while a frame comes out, then sleep until the next is due.
            for (;;) {
                r.Poll(t, out);
                if (out.empty()) {
                    break;
                }
                frames += out.size();
                out.clear();
            }
            const int64_t due = r.NextDueMs(t);
            ASSERT_GE(due, 0);
            t += static_cast<uint64_t>(due) + 1;
        }
        EXPECT_NEAR(static_cast<double>(frames) / 2.0, rate, rate * 0.01 + 1) << "rate " << rate;
    }
}

TEST_F(SimTest, LogReadOutCarriesTheLogLength)
{
    Ask(0x00DC, {0x00, 100});
    Send(0x00DD);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 2u);
    size_t total = 0;
    for (const Parsed& f : frames) {
        EXPECT_EQ(f.command, 0x00DD);
        ASSERT_FALSE(f.data.empty());
        EXPECT_EQ(f.data.size(), f.data[0] + 1u);
        total += f.data[0];
    }
    EXPECT_EQ(total, 100u);
}

TEST_F(SimTest, SensitivityCaptureSendsStatusOneFramesThenStatusZero)
{
    Send(0x00E7, {1, 0, 0, 0, 9});
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), config.sensFrames);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].command, 0x00E7);
        EXPECT_EQ(frames[i].status, i + 1 < frames.size() ? 1 : 0);
        EXPECT_FALSE(frames[i].data.empty());
    }
}

class SimUpdateTest : public SimTest {
protected:
    static Config WithNaks()
    {
        Config c;
        c.updateFormat = client::ParseUpdateFormat("raw:8");
        c.nakPattern = {2, 3};
        return c;
    }
    SimUpdateTest() : SimTest(WithNaks()) {}
    Bytes Block(std::vector<Chunk>& out, uint8_t fill)
    {
        const Bytes block(config.updateFormat.rawBlock, fill);
        out.clear();
        reader.Input(block.data(), block.size(), now, out);
        return Joined(out);
    }
};

TEST_F(SimUpdateTest, HandshakeBlocksReportsAndAcknowledgements)
{
    // Begin with two blocks: the reply, then the transfer request 'C'.
    const Bytes begin = Joined(Send(0x0012, {0x01, 0x00, 0x02}));
    EXPECT_EQ(begin, Cat(Reader::Frame(0x0012, 0, {}), Bytes{0x43}));
    EXPECT_TRUE(reader.InUpdateMode());

    // Blocks are raw bytes, header bytes included; attempts 2 and 3 are refused.
    std::vector<Chunk> out;
    EXPECT_EQ(Block(out, 0xBD), Bytes{0x06});
    EXPECT_EQ(Block(out, 0x22), Bytes{0x15});
    EXPECT_EQ(Block(out, 0x22), Bytes{0x15});
    EXPECT_EQ(Block(out, 0x22), Bytes{0x06});
    EXPECT_EQ(reader.UpdateBlocksTaken(), 2u);
    EXPECT_FALSE(reader.InUpdateMode());

    // A plain report; without an acknowledgement it comes again only after a pause.
    auto reports = Drain(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].command, 0x0012);
    EXPECT_EQ(reports[0].status, 0x10);
    EXPECT_GE(reader.NextDueMs(now), 500);
    EXPECT_TRUE(Send(0x0012, {0x00}).empty());  // BD 00 12 01 00 AE
    EXPECT_EQ(reader.UpdateAcks(), 1u);

    // The final report with its value; a rejection brings the same report again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        reports = Drain(1);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].status, 0x11);
        EXPECT_EQ(reports[0].data, Bytes{0x00});
        EXPECT_TRUE(Send(0x0012, {static_cast<uint8_t>(attempt == 0 ? 0x01 : 0x00)}).empty());
    }
    EXPECT_EQ(reader.UpdateRejects(), 1u);
    EXPECT_EQ(reader.UpdateAcks(), 2u);
    EXPECT_FALSE(reader.Streaming());
    // Outside the report phase the same bytes are an update command without its block count.
    EXPECT_EQ(Ask(0x0012, {0x01}).status, 0x01);
    EXPECT_FALSE(reader.InUpdateMode());
}

TEST_F(SimUpdateTest, UnacknowledgedReportIsRepeated)
{
    Send(0x0012, {0x01, 0x00, 0x01});
    std::vector<Chunk> out;
    Block(out, 0);
    EXPECT_EQ(Drain(1).size(), 1u);
    const auto again = Drain(1);  // the host never answered: the clock runs to the repeat
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].status, 0x10);
}

TEST_F(SimUpdateTest, FramedAbortAtABlockBoundaryEndsTheTransfer)
{
    Send(0x0012, {0x01, 0x00, 0x04});
    std::vector<Chunk> out;
    EXPECT_EQ(Block(out, 0x22), Bytes{0x06});
    // Inside a block the abort's six bytes are block bytes: the block (attempt 2, refused) is
    // taken whole.
    const Bytes inside = Cat(Bytes{0x01}, Request(0x0012, {0x02}));
    ASSERT_LT(inside.size(), config.updateFormat.rawBlock);
    out.clear();
    reader.Input(inside.data(), inside.size(), now, out);
    EXPECT_TRUE(out.empty());
    const Bytes rest(config.updateFormat.rawBlock - inside.size(), 0x33);
    out.clear();
    reader.Input(rest.data(), rest.size(), now, out);
    EXPECT_EQ(Joined(out), Bytes{0x15});
    EXPECT_TRUE(reader.InUpdateMode());
    // At a block boundary it is the abort, answered as a command.
    EXPECT_EQ(Joined(Send(0x0012, {0x02})), Reader::Frame(0x0012, 0, {}));
    EXPECT_FALSE(reader.InUpdateMode());
    EXPECT_EQ(reader.UpdateBlocksTaken(), 1u);
    EXPECT_EQ(Ask(0x0002).status, 0);
}

// The default format: XMODEM-1K packets, each checked before it is taken.
TEST_F(SimTest, XmodemPacketsAreCheckedAndABadOneIsRefused)
{
    Send(0x0012, {0x01, 0x00, 0x02});
    ASSERT_TRUE(reader.InUpdateMode());
    const client::UpdateFormat xmodem;
    Bytes image(1500);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7);
    }
    auto feed = [&](Bytes packet) {
        std::vector<Chunk> out;
        reader.Input(packet.data(), packet.size(), now, out);
        return Joined(out);
    };
    const Bytes first = client::UpdateBlock(image, 0, xmodem);
    const Bytes second = client::UpdateBlock(image, 1, xmodem);
    ASSERT_EQ(first.size(), 1029u);
    EXPECT_EQ(feed(first), Bytes{0x06});
    Bytes badCrc = second;
    badCrc[1028] ^= 0x01;
    EXPECT_EQ(feed(badCrc), Bytes{0x15});
    Bytes badHeader = second;
    badHeader[0] = 0x01;  // SOH: a 128-byte packet's header
    EXPECT_EQ(feed(badHeader), Bytes{0x15});
    EXPECT_EQ(feed(client::UpdateBlock(image, 2, xmodem)), Bytes{0x15}) << "block 3 where 2 is due";
    EXPECT_EQ(feed(first), Bytes{0x06}) << "a repeat of the last block, whose ACK was lost";
    EXPECT_EQ(reader.UpdateBlocksTaken(), 1u);
    EXPECT_EQ(feed(second), Bytes{0x06});
    EXPECT_EQ(reader.UpdateBlocksTaken(), 2u);
    EXPECT_EQ(reader.UpdateBadBlocks(), 3u);
    EXPECT_FALSE(reader.InUpdateMode());
}

TEST_F(SimUpdateTest, LinkResetLeavesTheRawTransfer)
{
    Send(0x0012, {0x01, 0x00, 0x04});
    EXPECT_TRUE(reader.InUpdateMode());
    reader.LinkReset();
    EXPECT_FALSE(reader.InUpdateMode());
    EXPECT_EQ(Ask(0x0002).status, 0);
}

// Fault rules: each hits the replies it names, from its nth match for count replies.
class SimFaultTest : public ::testing::Test {
protected:
    static std::vector<Chunk> Run(FaultRule rule, uint16_t command, int times)
    {
        Config c;
        c.faults = {rule};
        Reader r(c);
        std::vector<Chunk> out;
        const Bytes req = Request(command, {});
        for (int i = 0; i < times; ++i) {
            r.Input(req.data(), req.size(), 0, out);
        }
        return out;
    }
    static FaultRule Rule(FaultRule::Kind kind, int32_t command, uint32_t value, uint32_t nth = 1, uint32_t count = 1)
    {
        FaultRule f;
        f.kind = kind;
        f.command = command;
        f.value = value;
        f.nth = nth;
        f.count = count;
        return f;
    }
};

TEST_F(SimFaultTest, NoiseGoesAheadOfTheChosenRepliesOnly)
{
    const auto out = Run(Rule(FaultRule::Kind::Noise, 0x0002, 5, 2, 1), 0x0002, 3);
    const Bytes plain = Reader::Frame(0x0002, 0, {0, 0});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].bytes, plain);
    EXPECT_EQ(out[1].bytes.size(), 5u);
    EXPECT_EQ(std::count(out[1].bytes.begin(), out[1].bytes.end(), 0xBD), 0);
    EXPECT_EQ(out[2].bytes, plain);
    EXPECT_EQ(out[3].bytes, plain);
}

TEST_F(SimFaultTest, RuleForAnotherCommandDoesNotFire)
{
    const auto out = Run(Rule(FaultRule::Kind::BadCheck, 0x0005, 0, 1, 0), 0x0002, 2);
    EXPECT_EQ(Frames(Joined(out)).size(), 2u);
}

TEST_F(SimFaultTest, BadCheckStatusAndDelayChangeTheReply)
{
    auto out = Run(Rule(FaultRule::Kind::BadCheck, -1, 0), 0x0002, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(pelta::frame::Xor(out[0].bytes.data(), out[0].bytes.size()), 0);

    out = Run(Rule(FaultRule::Kind::Status, 0x0002, 0x15, 1, 0), 0x0002, 2);
    const auto frames = Frames(Joined(out));
    ASSERT_EQ(frames.size(), 2u);
    for (const Parsed& f : frames) {
        EXPECT_EQ(f.status, 0x15);
        EXPECT_TRUE(f.data.empty());
    }

    out = Run(Rule(FaultRule::Kind::Delay, 0x0002, 300), 0x0002, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].delayMs, 300u);
}

TEST_F(SimFaultTest, GapAndDropSplitTheFrame)
{
    FaultRule gap = Rule(FaultRule::Kind::Gap, 0x0002, 70);
    gap.offset = 4;
    auto out = Run(gap, 0x0002, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes.size(), 4u);
    EXPECT_EQ(out[1].delayMs, 70u);
    EXPECT_EQ(Cat(out[0].bytes, out[1].bytes), Reader::Frame(0x0002, 0, {0, 0}));

    FaultRule drop = Rule(FaultRule::Kind::Drop, 0x0002, 0);
    drop.offset = 3;
    out = Run(drop, 0x0002, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes.size(), 3u);
    EXPECT_TRUE(out[0].drop);
}

TEST_F(SimFaultTest, StatusFrameGoesAheadOfAStreamFrame)
{
    Config c;
    c.faults = {Rule(FaultRule::Kind::StatusFrame, 0x00C9, 0x00, 2, 1)};
    Reader r(c);
    std::vector<Chunk> out;
    const Bytes req = Request(0x00C9, {1, 2, 3, 4});
    r.Input(req.data(), req.size(), 0, out);
    for (uint64_t t = 0; r.Streaming(); t += 100) {
        r.Poll(t, out);
    }
    const auto frames = Frames(Joined(out));
    ASSERT_EQ(frames.size(), c.sjcFrames + 1);
    EXPECT_EQ(frames[0].data.size(), 7u);
    EXPECT_EQ(frames[1].data.size(), 0u);  // the status-only frame, ahead of the second report
    EXPECT_EQ(frames[2].data.size(), 7u);
}

}  // namespace
}  // namespace sim
