// Any byte a reader or a line sends: every function that reads a reply is fed seeded
// pseudo-random input (noise, frames of its command with random lengths, statuses and data,
// truncated frames, wrong check bytes, runs of 0xBD, foreign frames, gaps and channel failures)
// and must return a known result within its time limit, keep the guard bytes around the caller's
// buffers, leave its outputs as the header promises, and come out the same whatever stale bytes
// the receive buffer held. A good reply behind noise must still be found.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "pelta.h"
#include "reply_calls.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

using robust::kReplyCalls;
using robust::ReplyCall;
using robust::Slots;

constexpr uint32_t kSeedsPerCall = 500;

// A scripted input and the time its gaps take when all of them are read.
struct Script {
    ScriptChannel chan;
    uint32_t waitsMs = 0;
    uint32_t startMs = 1000;  // the tick counter when the call starts; near its wrap at times
    Bytes bytes;              // everything fed, for the failure message
};

// A small seeded generator (splitmix64): the same input for the same seed on every platform.
class Generator {
public:
    explicit Generator(uint32_t seed) : m_state(seed) {}

    uint32_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    uint8_t Byte() { return static_cast<uint8_t>(Next()); }

    // A reply frame of `code` with a check byte that fits. Lengths and data lean towards values
    // that satisfy the length tests of the collectors, so that their inner paths are reached.
    Bytes ReplyFrame(uint16_t code)
    {
        uint32_t length = 0;
        switch (Below(5)) {
        case 0: length = Below(256); break;
        case 1: length = Below(20); break;
        case 2: length = 1; break;
        case 3: length = 255 - Below(3); break;
        default: length = Below(64); break;
        }
        Bytes body;
        if (length > 0) {
            static constexpr uint8_t kStatuses[] = {0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x15, 0xFF};
            body.push_back(Below(2) == 0 ? 0 : Below(4) == 0 ? Byte() : kStatuses[Below(sizeof kStatuses)]);
        }
        while (body.size() < length) {
            const auto near = static_cast<uint8_t>(length - Below(13));
            switch (Below(6)) {
            case 0: body.push_back(Byte()); break;
            case 1: body.push_back(0); break;
            case 2: body.push_back(static_cast<uint8_t>(Below(8))); break;
            case 3: body.push_back(near); break;
            case 4: body.push_back(static_cast<uint8_t>(near / 2)); break;
            default: body.push_back(static_cast<uint8_t>(Below(2) == 0 ? 0x01 : 0xFF)); break;
            }
        }
        return Frame(code, body);
    }

    // The call's good reply, as it stands or with a few flaws: a byte changed at random, or by a
    // step as a count or a length would be off (with the bytes the larger count needs, or not),
    // bytes added or dropped, a status of another kind. Counts and lengths sit near the front.
    Bytes GoodFrame(const ReplyCall& c)
    {
        Bytes body(1u + c.goodSize);
        body[0] = c.goodStatus;
        for (size_t i = 0; i < c.goodSize; ++i) {
            body[1 + i] = c.good[i];
        }
        for (uint32_t flaws = Below(4) == 0 ? 0 : 1 + Below(2); flaws > 0; --flaws) {
            const auto size = static_cast<uint32_t>(body.size());
            const uint32_t at = Below(3) == 0 ? Below(size) : Below(size < 12 ? size : 12);
            const uint32_t step = 1 + Below(2);
            switch (Below(7)) {
            case 0: body[at] = Byte(); break;
            case 1:
            case 6:
                body[at] = static_cast<uint8_t>(body[at] + step);
                for (uint32_t n = Below(2) * 8 * step; n > 0 && body.size() < 255; --n) {
                    body.push_back(Byte());
                }
                break;
            case 2: body[at] = static_cast<uint8_t>(body[at] - step); break;
            case 3: {
                // A few bytes more, many more, or as many as the length byte can count.
                const uint32_t kind = Below(3);
                for (uint32_t n = kind == 0 ? Below(24) : kind == 1 ? Below(250) : 255; n > 0 && body.size() < 255; --n) {
                    body.push_back(Byte());
                }
                break;
            }
            case 4:
                if (body.size() > 1) {
                    body.pop_back();
                }
                break;
            default: body[0] = Byte(); break;
            }
        }
        return Frame(c.code, body);
    }

    void AddTo(Script& s, const ReplyCall& c)
    {
        const uint16_t code = c.code;
        Bytes piece;
        switch (Below(20)) {
        case 16:
        case 17:
        case 18:
        case 19:
            piece = GoodFrame(c);
            break;
        case 0:
        case 1:
            for (uint32_t n = Below(48); n > 0; --n) {
                piece.push_back(Byte());
            }
            break;
        case 2: {
            // The handshake bytes of a firmware transfer.
            static constexpr uint8_t kHandshake[] = {0x43, 0x06, 0x15};
            for (uint32_t n = 1 + Below(6); n > 0; --n) {
                piece.push_back(Below(4) == 0 ? Byte() : kHandshake[Below(sizeof kHandshake)]);
            }
            break;
        }
        case 3:
        case 4: {
            piece = ReplyFrame(code);
            piece.resize(1 + Below(static_cast<uint32_t>(piece.size() - 1)));
            break;
        }
        case 5:
        case 6:
            piece = ReplyFrame(code);
            piece.back() = static_cast<uint8_t>(piece.back() ^ (1 + Below(255)));
            break;
        case 7:
            piece.assign(1 + Below(300), 0xBD);
            break;
        case 8:
            piece = ReplyFrame(Below(2) == 0 ? static_cast<uint16_t>(code ^ (1u << Below(16))) : static_cast<uint16_t>(Next()));
            break;
        case 9: {
            const uint32_t reads = 1 + Below(3);
            s.chan.Gap(reads);
            s.waitsMs += reads * s.chan.waitMs;
            return;
        }
        case 10: {
            static constexpr int32_t kErrors[] = {RC_READ_FAILED, RC_CONNECTION_RESET, RC_NOT_CONNECTED};
            s.chan.Fail(kErrors[Below(3)]);
            return;
        }
        default:
            piece = ReplyFrame(code);
            break;
        }
        s.chan.Feed(piece);
        s.bytes.insert(s.bytes.end(), piece.begin(), piece.end());
    }

private:
    uint64_t m_state;
};

std::string Hex(const Bytes& b)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < b.size() && i < 160; ++i) {
        std::snprintf(buf, sizeof buf, "%02X ", b[i]);
        out += buf;
    }
    if (b.size() > 160) {
        out += "...";
    }
    return out;
}

struct Outcome {
    int32_t rc = 0;
    const char* violation = nullptr;
};

class Robustness : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "/pelta-robust-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        const std::string path = m_dir + "/capture.bin";
        m_captureName.assign(path.begin(), path.end());
        robust::g_captureName = m_captureName.c_str();
        m_saved = g_proto.Device();
    }
    void TearDown() override
    {
        g_proto.Attach(m_saved);
        // The frame buffers go back to their state after loading, for the tests that follow.
        g_proto.FillFrames(0, 0);
        FakeClock::Uninstall();
        robust::g_captureName = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // One call of `c` over the scripted input, with every byte of the receive buffer set to
    // `stale` first; `after` receives the caller buffers as the call left them.
    static Outcome Once(const ReplyCall& c, Script& s, uint8_t stale, Slots& after)
    {
        static Slots before;
        robust::Prepare(c, after);
        before = after;
        g_proto.FillFrames(0, stale);
        FakeClock::Install();
        FakeClock::now = s.startMs;
        const uint32_t start = FakeClock::now;
        g_proto.Attach(&s.chan);
        Outcome r;
        r.rc = c.call(s.chan.handle(), after);
        r.violation = robust::Violation(c, before, after, r.rc, FakeClock::now - start, s.waitsMs);
        if (r.violation == nullptr && g_proto.Device() != &s.chan) {
            r.violation = "the current channel changed";
        }
        return r;
    }

    // The scripted input of one seed.
    static void Build(Script& s, const ReplyCall& c, uint32_t seed)
    {
        Generator g(seed);
        if (g.Below(8) == 0) {
            // Time limits are measured by unsigned difference: a wrap of the counter is harmless.
            s.startMs = 0xFFFFFFFFu - g.Below(3000);
        }
        if (g.Below(16) == 0) {
            s.chan.ShortWrite(g.Below(10), RC_WRITE_FAILED);
        }
        for (uint32_t n = 1 + g.Below(4); n > 0; --n) {
            g.AddTo(s, c);
        }
    }

    std::string m_dir;
    std::u16string m_captureName;
    IDevice* m_saved = nullptr;
};

TEST_F(Robustness, EveryReplyReaderKeepsItsPromisesOnAnyInput)
{
    for (size_t index = 0; index < robust::kReplyCallCount; ++index) {
        const ReplyCall& c = kReplyCalls[index];
        uint32_t successes = 0;
        for (uint32_t seed = 0; seed < kSeedsPerCall; ++seed) {
            const uint32_t key = static_cast<uint32_t>(index) * 100003u + seed;
            static Slots after;
            Script s;
            Build(s, c, key);
            const Outcome r = Once(c, s, 0x00, after);
            if (r.violation != nullptr) {
                ADD_FAILURE() << c.name << ", seed " << seed << ": " << r.violation << " (result " << r.rc
                              << ")\ninput: " << Hex(s.bytes);
                break;
            }
            successes += r.rc == RC_OK ? 1 : 0;
            // A reply is judged by the bytes that arrived alone: over other stale bytes in the
            // receive buffer the same input must come out the same.
            if (seed % 4 == 0) {
                static Slots other;
                Script again;
                Build(again, c, key);
                const Outcome o = Once(c, again, 0xFF, other);
                if (o.rc != r.rc || std::memcmp(&after, &other, sizeof after) != 0) {
                    ADD_FAILURE() << c.name << ", seed " << seed << ": the outcome depends on stale receive-buffer bytes"
                                  << " (results " << r.rc << ", " << o.rc << ")\ninput: " << Hex(s.bytes);
                    break;
                }
            }
        }
        // The input reaches the success path too, so the output checks there are exercised.
        EXPECT_GT(successes, 0u) << c.name;
    }
}

// The hunt for the reply: whatever comes before a good reply, as long as it does not swallow the
// reply's own bytes, the reply is found.
TEST_F(Robustness, EveryReplyReaderFindsItsReplyBehindNoise)
{
    for (const ReplyCall& c : kReplyCalls) {
        const std::string name = c.name;
        if (name == "GRL_Update await" || name == "GRL_Update block") {
            continue;  // the raw transfer steps read handshake bytes, not frames
        }
        SCOPED_TRACE(c.name);
        const Bytes good = Reply(c.code, c.goodStatus, Bytes(c.good, c.good + c.goodSize));
        const uint16_t foreign = c.code == 0x00F0 ? 0x00F1 : 0x00F0;
        const Bytes cut(good.begin(), good.begin() + 4);
        struct Prefix {
            const char* what;
            Bytes bytes;
            bool gap;  // the line pauses after the prefix
        };
        const Prefix prefixes[] = {
            {"nothing", {}, false},
            {"noise", {0x00, 0x11, 0xFF, 0x42, 0x00, 0xDB}, false},
            {"a run of 0xBD", Bytes(300, 0xBD), false},
            {"a frame of another command", Reply(foreign, 0, {1, 2}), false},
            {"the header of a frame of this command, then a pause", cut, true},
        };
        for (const Prefix& p : prefixes) {
            SCOPED_TRACE(p.what);
            Script s;
            s.chan.Feed(p.bytes);
            if (p.gap) {
                s.chan.Gap();
                s.waitsMs += s.chan.waitMs;
            }
            s.chan.Feed(good);
            static Slots after;
            const Outcome r = Once(c, s, 0x00, after);
            EXPECT_EQ(r.rc, RC_OK);
            EXPECT_EQ(r.violation, nullptr);
        }
    }
}

}  // namespace
}  // namespace pelta::test
