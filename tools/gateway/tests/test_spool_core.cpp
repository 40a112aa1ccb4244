// The spool on its own, on real files: the format 1 conversion, damage inside a segment and a torn
// tail (never a sequence number used twice), the cursors and the replay window, reclaiming.
#include "spool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using gw::RecordKind;
using gw::Spool;

namespace {

class SpoolCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pelta-spool-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }

    static Spool::Options Opts(uint64_t max = 1 << 20)
    {
        Spool::Options o;
        o.max_bytes = max;
        o.seq_block = 100;
        return o;
    }
    // Appends `n` single reads the way the publisher does: the mark first, then the record.
    static void Reads(Spool& s, uint64_t& seq, int n)
    {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(s.ReserveSeq(seq + 1, 1));
            const std::string payload = "{\"seq\":" + std::to_string(seq) + "}";
            ++seq;
            s.Append("pelta/d1/reads", payload, RecordKind::Reads, 1, seq, 1);
        }
    }
    static std::vector<std::string> Drain(Spool& s, size_t cursor = 0)
    {
        std::vector<std::string> out;
        Spool::Record r;
        while (s.Next(r, cursor)) {
            out.push_back(r.payload);
            s.Ack(r.id, cursor);
        }
        return out;
    }
    std::vector<std::string> Segments() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".seg") {
                v.push_back(e.path().string());
            }
        }
        std::sort(v.begin(), v.end());
        return v;
    }

    std::string dir;
};

template <typename T> void Put(std::string& s, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    s.append(b, sizeof(T));
}

uint32_t Crc32(const char* p, size_t n)
{
    uint32_t crc = ~0u;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint8_t>(p[i]);
        for (int k = 0; k < 8; ++k) {
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
    }
    return ~crc;
}

// A record of format 1, as the gateway wrote them before the format had a version.
std::string V1Record(uint64_t id, uint64_t nrs, uint64_t nes, const std::string& topic, const std::string& payload)
{
    std::string r;
    Put<uint32_t>(r, 0x31534750);
    Put<uint32_t>(r, static_cast<uint32_t>(topic.size() + 1 + payload.size()));
    Put<uint32_t>(r, 0);
    Put<uint64_t>(r, id);
    Put<uint64_t>(r, nrs);
    Put<uint64_t>(r, nes);
    r += topic;
    r.push_back('\0');
    r += payload;
    const uint32_t crc = Crc32(r.data() + 12, r.size() - 12);
    std::memcpy(r.data() + 8, &crc, 4);
    return r;
}

TEST_F(SpoolCore, Format1IsConvertedAndReplayedFromItsAcknowledgedId)
{
    std::string seg;
    for (uint64_t id = 1; id <= 5; ++id) {
        seg += V1Record(id, id + 1, 1, "pelta/d1/reads", "{\"seq\":" + std::to_string(id) + "}");
    }
    seg += V1Record(6, 6, 2, "pelta/d1/events", "{\"seq\":1,\"event\":\"arrive\"}");
    std::ofstream(dir + "/00000000000000000001.seg", std::ios::binary) << seg;
    std::string acked;
    Put<uint64_t>(acked, 2);
    Put<uint64_t>(acked, ~uint64_t{2});
    std::ofstream(dir + "/acked", std::ios::binary) << acked;

    {
        Spool s(dir, Opts());
        EXPECT_EQ(s.recovery().migrated_segments, 1u);
        EXPECT_EQ(s.recovery().records, 6u);
        EXPECT_EQ(s.recovery().pending, 4u);
        EXPECT_EQ(s.next_read_seq(), 6u);
        EXPECT_EQ(s.next_event_seq(), 2u);
        EXPECT_EQ(Drain(s), (std::vector<std::string>{"{\"seq\":3}", "{\"seq\":4}", "{\"seq\":5}",
                                                      "{\"seq\":1,\"event\":\"arrive\"}"}));
    }
    EXPECT_FALSE(fs::exists(dir + "/acked"));
    std::ifstream format(dir + "/format");
    std::string line;
    std::getline(format, line);
    EXPECT_EQ(line, "pelta-spool 2");
    // Opened again: nothing to convert, nothing pending, the numbers go on.
    Spool again(dir, Opts());
    EXPECT_EQ(again.recovery().migrated_segments, 0u);
    EXPECT_EQ(again.pending(), 0u);
    EXPECT_EQ(again.next_read_seq(), 6u);
}

TEST_F(SpoolCore, ANewerFormatIsRefused)
{
    std::ofstream(dir + "/format") << "pelta-spool 3\n";
    EXPECT_THROW(Spool(dir, Opts()), std::runtime_error);
}

TEST_F(SpoolCore, AFlippedBitLosesOneRecordAndNoNumberIsUsedAgain)
{
    uint64_t seq = 1;
    {
        Spool s(dir, Opts());
        Reads(s, seq, 50);
        s.Sync();
    }
    const std::string path = Segments().back();
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
        char c;
        f.read(&c, 1);
        f.seekp(-1, std::ios::cur);
        c ^= 0x10;
        f.write(&c, 1);
    }
    Spool s(dir, Opts());
    EXPECT_EQ(s.recovery().corrupt_records, 1u);
    EXPECT_EQ(s.recovery().torn_bytes, 0u);
    EXPECT_EQ(Drain(s).size(), 49u);
    // The damaged record may have been the one with the highest numbers: they resume past the mark.
    EXPECT_TRUE(s.recovery().seq_jumped);
    EXPECT_GT(s.next_read_seq(), seq);
}

TEST_F(SpoolCore, ATornTailIsCutAndItsNumbersAreNeverUsedAgain)
{
    uint64_t seq = 1;
    {
        Spool s(dir, Opts());
        Reads(s, seq, 30);
    }
    const std::string path = Segments().back();
    fs::resize_file(path, fs::file_size(path) - 7);
    Spool s(dir, Opts());
    EXPECT_EQ(s.recovery().torn_records, 1u);
    EXPECT_EQ(Drain(s).size(), 29u);
    // Seq 30 was in the torn record, and it may have been published: the next number is past it.
    EXPECT_GE(s.next_read_seq(), seq);
    EXPECT_GE(s.next_read_seq(), 101u);
}

TEST_F(SpoolCore, AProcessRestartOnTheSameMachineGoesOnWithoutAGap)
{
    uint64_t seq = 1;
    {
        Spool s(dir, Opts());
        Reads(s, seq, 250); // three blocks of 100 reserved
    }
    Spool s(dir, Opts());
    EXPECT_FALSE(s.recovery().seq_jumped);
    EXPECT_EQ(s.next_read_seq(), seq);
}

TEST_F(SpoolCore, EachCursorHasItsOwnPositionAndTheSlowestKeepsTheRecords)
{
    auto o = Opts(256 * 1024);
    o.cursors = {"mqtt", "webhook"};
    uint64_t seq = 1;
    {
        Spool s(dir, o);
        Reads(s, seq, 2000); // several segments
        EXPECT_EQ(Drain(s, 0).size(), 2000u);
        Spool::Record r;
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(s.Next(r, 1));
            s.Ack(r.id, 1);
        }
        s.Sync();
        EXPECT_EQ(s.pending(0), 0u);
        EXPECT_EQ(s.pending(1), 1990u);
    }
    Spool s(dir, o);
    // The webhook's records were kept for it; the MQTT cursor has nothing to send again.
    EXPECT_EQ(s.pending(0), 0u);
    const auto rest = Drain(s, 1);
    ASSERT_EQ(rest.size(), 1990u);
    EXPECT_EQ(rest.front(), "{\"seq\":11}");
    EXPECT_EQ(s.cursor("webhook"), 1u);
    EXPECT_EQ(s.cursor("sse"), Spool::npos);
}

TEST_F(SpoolCore, TheReplayWindowKeepsAcknowledgedRecordsForReadAfter)
{
    auto o = Opts(512 * 1024);
    o.replay_bytes = 64 * 1024;
    Spool s(dir, o);
    uint64_t seq = 1;
    Reads(s, seq, 3000);
    Drain(s);
    std::vector<Spool::Record> out;
    const uint64_t oldest = s.ReadAfter(0, 100000, out);
    ASSERT_FALSE(out.empty());
    EXPECT_GT(oldest, 1u);                         // the oldest went
    EXPECT_EQ(out.front().id, oldest);
    EXPECT_EQ(out.back().id, 3000u);                // the newest are there
    EXPECT_GE(out.size() * 70, 64u * 1024 / 2);     // about the window's bytes of records
    out.clear();
    s.ReadAfter(2990, 5, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out.front().id, 2991u);
    EXPECT_FALSE(s.WaitForAppend(3000, std::chrono::milliseconds(1)));
    EXPECT_TRUE(s.WaitForAppend(2999, std::chrono::milliseconds(1)));
}

TEST_F(SpoolCore, AWhollyAcknowledgedActiveSegmentIsReclaimedAtStart)
{
    uint64_t seq = 1;
    {
        Spool s(dir, Opts());
        Reads(s, seq, 100);
        Drain(s);
        s.Sync();
    }
    ASSERT_GT(fs::file_size(Segments().back()), 5000u);
    Spool s(dir, Opts());
    EXPECT_GT(s.recovery().reclaimed_bytes, 5000u);
    ASSERT_EQ(Segments().size(), 1u);
    EXPECT_EQ(fs::file_size(Segments().back()), 8u);
    EXPECT_EQ(s.next_read_seq(), seq);
    Reads(s, seq, 1);
    EXPECT_EQ(Drain(s), std::vector<std::string>{"{\"seq\":101}"});
}

TEST_F(SpoolCore, TheBoundDropsTheOldestAndCountsThemWithTheirSeqs)
{
    Spool s(dir, Opts(64 * 1024));
    uint64_t seq = 1;
    Reads(s, seq, 3000);
    EXPECT_LE(s.bytes(), 64u * 1024 + 16 * 1024);
    const auto d = s.TakeDrops();
    EXPECT_GT(d.messages, 0u);
    EXPECT_EQ(d.read_lo, 1u);
    EXPECT_EQ(s.dropped(), d.messages);
    const auto rest = Drain(s);
    EXPECT_EQ(rest.size() + d.messages, 3000u);
    EXPECT_EQ(rest.front(), "{\"seq\":" + std::to_string(d.read_hi + 1) + "}");
}

} // namespace

// The reconnect backoff (shared.h): doubling with jitter up to the maximum, never more than a
// quarter of the time since the last success, and at most a second after a refused attempt.
#include "shared.h"

namespace {

TEST(Backoff, WaitsAreCappedByTheMaximumTheOutageAndARefusal)
{
    using namespace std::chrono;
    const auto t0 = steady_clock::now();
    gw::Backoff b(500, 30000);
    b.Reset(t0);
    // Early in an outage a wait is at most a quarter of it (but never below the first delay).
    EXPECT_LE(b.Next(false, t0 + milliseconds(100)), 500u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_LE(b.Next(false, t0 + seconds(8)), 2000u) << "a quarter of 8 s";
    }
    // Long into it, the maximum holds; drawn between half the delay and all of it.
    for (int i = 0; i < 10; ++i) {
        const uint32_t w = b.Next(false, t0 + seconds(600));
        EXPECT_LE(w, 30000u);
        EXPECT_GE(w, 15000u);
    }
    // A refusal (the host answers at once) is tried again within a second.
    EXPECT_LE(b.Next(true, t0 + seconds(600)), 1000u);
    b.Reset(t0 + seconds(600));
    EXPECT_LE(b.Next(false, t0 + seconds(600)), 500u);
}

} // namespace
