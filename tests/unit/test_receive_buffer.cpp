// The channels' receive buffer under the frame hunt: input arrives in chosen chunks, each one
// refill of a small buffer, and every rule of the hunt must hold whatever the chunk boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>

#include "channels/receive_buffer.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

// A channel that serves reads from a ReceiveBuffer filled by scripted chunks. A chunk larger than
// the buffer is taken over several refills; a gap is one refill that waits and brings nothing.
class ChunkChannel final : public IDevice {
public:
    static constexpr uint32_t kBuffer = 16;
    static constexpr uint32_t kWaitMs = 50;

    ChunkChannel& Chunk(const Bytes& bytes)
    {
        m_script.push_back({false, bytes});
        return *this;
    }
    ChunkChannel& Gap()
    {
        m_script.push_back({true, {}});
        return *this;
    }
    // Bytes the reader sends once a request has been written.
    ChunkChannel& Answer(const Bytes& bytes)
    {
        m_answer = bytes;
        return *this;
    }
    uint32_t refills = 0;
    void Reset()
    {
        m_script.clear();
        m_answer.clear();
        m_input.Clear();
    }

    void Close() override {}
    int32_t Cancel() override { return RC_OK; }
    // What has arrived: the buffer and the chunks before the next gap.
    void DiscardInput() override
    {
        m_input.Clear();
        while (!m_script.empty() && !m_script.front().gap) {
            m_script.pop_front();
        }
    }
    int32_t GetHandle() const override { return 7; }
    uint32_t Write(int32_t, const uint8_t*, uint32_t length, int32_t* error) override
    {
        *error = RC_OK;
        DiscardInput();
        if (!m_answer.empty()) {
            m_script.push_front({false, m_answer});
            m_answer.clear();
        }
        return length;
    }
    uint32_t ReadByte(int32_t handle, uint8_t* buffer, int32_t* error) override
    {
        return Read(handle, buffer, 1, error);
    }
    // Whole frames at hand are taken in one piece from here.
    InputAtHand Peek() const override { return {m_input.Head(), m_input.Size()}; }
    void Skip(uint32_t count) override { m_input.Skip(count); }
    uint32_t Read(int32_t, uint8_t* buffer, uint32_t length, int32_t* error) override
    {
        *error = RC_OK;
        return m_input.Serve(buffer, length, error, [&](uint8_t* space, uint32_t size, int32_t* e) {
            ++refills;
            if (m_script.empty() || m_script.front().gap) {
                if (!m_script.empty()) {
                    m_script.pop_front();
                }
                FakeClock::now += kWaitMs;
                *e = RC_TIMEOUT;
                return 0u;
            }
            Bytes& chunk = m_script.front().bytes;
            const auto n = static_cast<uint32_t>(std::min<size_t>(size, chunk.size()));
            std::copy_n(chunk.begin(), n, space);
            chunk.erase(chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
            if (chunk.empty()) {
                m_script.pop_front();
            }
            return n;
        });
    }

private:
    struct Piece {
        bool gap;
        Bytes bytes;
    };
    std::deque<Piece> m_script;
    Bytes m_answer;
    ReceiveBuffer<kBuffer> m_input;
};

class ReceiveBufferTest : public ProtoTest {
protected:
    void SetUp() override
    {
        ProtoTest::SetUp();
        proto.Attach(&chunks);
    }
    // ReceiveFrame of 0x0002 within 200 ms; the frame it found, or empty.
    int32_t Receive(Bytes* got = nullptr, uint16_t command = 0x0002)
    {
        uint32_t n = 0;
        const int32_t rc = proto.ReceiveFrame(7, &n, 200, command);
        if (got != nullptr) {
            got->assign(proto.RxFrame(), proto.RxFrame() + (rc == RC_OK ? n : 0));
        }
        return rc;
    }
    ChunkChannel chunks;
};

const Bytes kWanted = Reply(0x0002, 0, {0x12, 0x34});
// Longer than the buffer, so that it always spans refills.
const Bytes kLong = Reply(0x0002, 0, Bytes(40, 0xBD));
// A frame of another command; the headers inside its payload begin no frame of 0x0002.
const Bytes kForeign = Reply(0x0001, 0, {0xBD, 0x00, 0x03, 0xBD});
const Bytes kNoise{0x00, 0xBD, 0x00, 0x01, 0x42, 0xBD};

TEST_F(ReceiveBufferTest, AFrameSplitAtEveryOffsetAcrossRefillsIsFound)
{
    for (const Bytes& target : {kWanted, kLong}) {
        const Bytes stream = Cat({kNoise, kForeign, target});
        for (size_t split = 1; split < stream.size(); ++split) {
            chunks.Reset();
            chunks.Chunk(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(split)))
                .Chunk(Bytes(stream.begin() + std::ptrdiff_t(split), stream.end()));
            Bytes got;
            EXPECT_EQ(Receive(&got), RC_OK) << "split at " << split;
            EXPECT_EQ(got, target) << "split at " << split;
        }
    }
}

TEST_F(ReceiveBufferTest, NoiseAndForeignFramesInsideOneRefill)
{
    struct Case {
        const char* what;
        Bytes chunk;
        int32_t rc;
    };
    const Case cases[] = {
        {"noise, a foreign frame with headers inside, then the reply", Cat({kNoise, kForeign, kWanted}), RC_OK},
        {"a stray header right before the reply", Cat({{0xBD}, kWanted}), RC_OK},
        {"a header in the low byte position loses that frame", Cat({{0xBD, 0x00, 0xBD}, Bytes(kWanted.begin() + 1, kWanted.end())}), RC_TIMEOUT},
        {"the reply twice: the first one counts", Cat({kWanted, Reply(0x0002, 0, {0x56, 0x78})}), RC_OK},
    };
    for (const Case& c : cases) {
        chunks.Reset();
        chunks.Chunk(c.chunk);
        Bytes got;
        EXPECT_EQ(Receive(&got), c.rc) << c.what;
        if (c.rc == RC_OK) {
            EXPECT_EQ(got, kWanted) << c.what;
        }
    }
}

TEST_F(ReceiveBufferTest, AGapAfterAPartlyBufferedFrameAbandonsIt)
{
    // The first part of the reply fills a refill; after the gap its rest is only noise.
    chunks.Chunk(Cat({kNoise, Bytes(kWanted.begin(), kWanted.begin() + 4)})).Gap().Chunk(Bytes(kWanted.begin() + 4, kWanted.end()));
    EXPECT_EQ(Receive(), RC_TIMEOUT);

    // The same, with a whole reply after the abandoned rest.
    chunks.Reset();
    chunks.Chunk(Bytes(kLong.begin(), kLong.begin() + 20)).Gap().Chunk(Cat({Bytes(kLong.begin() + 20, kLong.end()), kWanted}));
    Bytes got;
    EXPECT_EQ(Receive(&got), RC_OK);
    EXPECT_EQ(got, kWanted);

    // A header taken from the command-high position stays the header across the gap.
    chunks.Reset();
    chunks.Chunk({0xBD, 0xBD}).Gap().Chunk(Bytes(kWanted.begin() + 1, kWanted.end()));
    EXPECT_EQ(Receive(&got), RC_OK);
    EXPECT_EQ(got, kWanted);
}

TEST_F(ReceiveBufferTest, PurgesEmptyTheBuffer)
{
    // A late reply sits in the buffer, one byte of it already taken: the request's write drops
    // it, so the answer is the reader's new reply.
    const Bytes late = Reply(0x0002, 0, {0xAA, 0xAA});
    chunks.Chunk(late).Answer(kWanted);
    uint8_t b = 0;
    int32_t error = RC_OK;
    ASSERT_EQ(chunks.ReadByte(7, &b, &error), 1u);
    frame::PutHeader(proto.TxFrame(), 0x0002, 0);
    ASSERT_EQ(proto.Transact(7, 200), RC_OK);
    EXPECT_EQ(Bytes(proto.RxFrame(), proto.RxFrame() + kWanted.size()), kWanted);

    // A damaged reply discards what came with it in the same refill, the good copy included.
    Bytes damaged = kWanted;
    ASSERT_FALSE(damaged.empty());
    damaged.back() ^= 1;
    chunks.Chunk(Cat({damaged, kWanted}));
    EXPECT_EQ(Receive(), RC_BAD_REPLY);
    EXPECT_EQ(Receive(), RC_TIMEOUT);
}

// Whatever the chunking, the buffered channel finds what the byte-at-a-time channel finds, with
// the same result and leaving the same input behind.
TEST_F(ReceiveBufferTest, AnyChunkingAgreesWithReadingByteByByte)
{
    std::mt19937 rng(11);
    const Bytes pieces[] = {kWanted, kLong, kForeign, kNoise, {0xBD}, {0xBD, 0xBD}, {0x00, 0x02}};
    for (int round = 0; round < 300; ++round) {
        // A stream of pieces with gaps between some of them.
        std::vector<Bytes> segments(1);
        for (int i = 0, n = int(rng() % 6) + 1; i < n; ++i) {
            if (rng() % 4 == 0) {
                segments.emplace_back();
            }
            const Bytes& p = pieces[rng() % std::size(pieces)];
            segments.back().insert(segments.back().end(), p.begin(), p.end());
        }
        ScriptChannel bytes;
        chunks.Reset();
        for (size_t s = 0; s < segments.size(); ++s) {
            if (s > 0) {
                bytes.Gap();
                chunks.Gap();
            }
            bytes.Feed(segments[s]);
            for (size_t at = 0; at < segments[s].size();) {
                const size_t len = std::min<size_t>(rng() % 24 + 1, segments[s].size() - at);
                chunks.Chunk(Bytes(segments[s].begin() + std::ptrdiff_t(at), segments[s].begin() + std::ptrdiff_t(at + len)));
                at += len;
            }
        }
        // Two frames in a row from each, to compare what the first hunt left behind.
        for (int call = 0; call < 2; ++call) {
            proto.Attach(&bytes);
            FakeClock::now = 1000;
            Bytes fromBytes;
            const int32_t rcBytes = Receive(&fromBytes);
            proto.Attach(&chunks);
            FakeClock::now = 1000;
            Bytes fromChunks;
            const int32_t rcChunks = Receive(&fromChunks);
            ASSERT_EQ(rcChunks, rcBytes) << "round " << round << ", call " << call;
            ASSERT_EQ(fromChunks, fromBytes) << "round " << round << ", call " << call;
        }
    }
}

}  // namespace
}  // namespace pelta::test
