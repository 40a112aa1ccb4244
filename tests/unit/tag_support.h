// Shared pieces of the tag operation tests: guarded caller buffers, a fresh scripted line per table
// row, tag report builders, and the starter and argument tables that both families fill.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {

inline constexpr uint8_t kPassword[4] = {0xA1, 0xB2, 0xC3, 0xD4};
inline constexpr uint8_t kGuardByte = 0xEE;

// A caller buffer of N bytes and guard bytes behind it, all preset so that any write shows.
template <size_t N>
struct Guarded {
    static constexpr size_t kGuard = 16;
    alignas(8) uint8_t raw[N + kGuard];

    Guarded() { std::memset(raw, kGuardByte, sizeof raw); }
    template <class T>
    T* as()
    {
        return static_cast<T*>(static_cast<void*>(raw));  // 8-byte aligned
    }
    uint8_t* data() { return raw; }
    Bytes Head(size_t n) const { return Bytes(raw, raw + n); }
    // Offset of the first byte from `from` on that was written, or the buffer's size when none was.
    size_t FirstWrittenFrom(size_t from) const
    {
        for (size_t i = from; i < sizeof raw; ++i) {
            if (raw[i] != kGuardByte) {
                return i;
            }
        }
        return sizeof raw;
    }
    bool UntouchedFrom(size_t from) const { return FirstWrittenFrom(from) == sizeof raw; }
};

// Bytes first, first + 1, ... (wrapping), for recognisable payloads.
inline Bytes Sequence(size_t n, uint8_t first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

// The tag part of an access reply: six-byte block 0x10.., UII length n, n UII bytes from `seed`.
inline Bytes TagPart(uint8_t n, uint8_t seed)
{
    return Cat({Sequence(6, 0x10), {n}, Sequence(n, seed)});
}

// An inventory tag report: words 0x0102 and 0x0304, then the block, n and the UII.
inline Bytes Report(uint16_t code, uint8_t n, uint8_t seed = 0x40)
{
    return Reply(code, 0, Cat({{0x01, 0x02, 0x03, 0x04}, TagPart(n, seed)}));
}

// A read reply: the tag part, w and 2w word bytes from 0x80.
inline Bytes ReadReply(uint16_t code, uint8_t n, uint8_t w, uint8_t seed = 0x40)
{
    return Reply(code, 0, Cat({TagPart(n, seed), {w}, Sequence(2u * w, 0x80)}));
}

// The same frame with its check byte spoiled.
inline Bytes Spoiled(Bytes frame)
{
    frame.back() = static_cast<uint8_t>(frame.back() ^ 0x01);
    return frame;
}

using Call = std::function<int32_t(int32_t handle)>;

// A starter's whole request: command and payload, sealed.
struct StarterCase {
    const char* what;
    Call call;
    uint16_t code;
    Bytes payload;
};

// An argument fault: the result with the right handle, and with no channel current (an early
// test still wins there, a late one loses to the channel test).
struct ArgCase {
    const char* what;
    Call call;
    int32_t withHandle;
    int32_t withoutChannel;
};

class TagTest : public ProtoTest {
protected:
    // A fresh scripted line with the fixture's handle, made current, for one row of a table.
    ScriptChannel& Line()
    {
        m_lines.emplace_back(chan.handle());
        proto.Attach(&m_lines.back());
        return m_lines.back();
    }

    void CheckStarters(std::initializer_list<StarterCase> cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ScriptChannel& line = Line();
            line.Feed({0xBD, 0x00});  // pending input a starter must leave alone
            ASSERT_EQ(c.call(h()), RC_OK);
            const Bytes expected = Frame(c.code, c.payload);
            ASSERT_EQ(line.writes.size(), 1u);
            EXPECT_EQ(line.written, expected);
            EXPECT_EQ(line.written.size(), c.payload.size() + 5);
            EXPECT_EQ(line.reads, 0u);
            EXPECT_EQ(line.Pending(), 2u);
        }
        // A short write reports the channel's own error.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Line().ShortWrite(3, RC_CONNECTION_RESET);
            EXPECT_EQ(c.call(h()), RC_CONNECTION_RESET);
        }
        // The handle tests refuse before anything is written.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ScriptChannel& line = Line();
            EXPECT_EQ(c.call(-1), RC_INVALID_HANDLE);
            EXPECT_EQ(c.call(other()), RC_INVALID_HANDLE);
            NoChannel();
            EXPECT_EQ(c.call(h()), RC_INVALID_HANDLE);
            EXPECT_TRUE(line.written.empty());
        }
    }

    void CheckArguments(std::initializer_list<ArgCase> cases)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ScriptChannel& line = Line();
            EXPECT_EQ(c.call(h()), c.withHandle);
            EXPECT_EQ(c.call(-1), RC_INVALID_HANDLE);
            EXPECT_EQ(c.call(other()), c.withoutChannel) << "wrong handle";
            EXPECT_TRUE(line.written.empty());
            EXPECT_EQ(line.reads, 0u);
            NoChannel();
            EXPECT_EQ(c.call(h()), c.withoutChannel) << "no channel";
            EXPECT_EQ(c.call(-1), RC_INVALID_HANDLE);
        }
    }

    // What one collector call did on a fresh line fed with `input`.
    struct Seen {
        int32_t rc;
        uint32_t discards;
        size_t pending;  // input bytes left unread
        uint32_t reads;
    };
    template <class F>
    Seen Collect(const Bytes& input, F&& call)
    {
        ScriptChannel& line = Line();
        line.Feed(input);
        const int32_t rc = call(h());
        EXPECT_TRUE(line.written.empty()) << "a collector sends nothing";
        return {rc, line.discards, line.Pending(), line.reads};
    }

private:
    std::deque<ScriptChannel> m_lines;
};

}  // namespace pelta::test
