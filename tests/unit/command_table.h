// One table row per command function, each checked the same way over a fresh scripted channel:
// the request on the wire, the outputs of a good reply (and nothing else written), the status test
// before the length test, the length and echo tests, the time limit, and the argument tests in
// their place. On every failure the caller's outputs keep their bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {

// Where a function tests its pointer arguments: after the handle's -1 test and before the channel
// tests (early), or after the whole handle check (late).
enum class ArgTest { kNone, kEarly, kLate };

template <class Out>
using Call = int32_t (*)(int32_t handle, Out& out);

template <class Out>
struct Row {
    const char* name;
    uint16_t code;
    uint32_t limitMs;
    Bytes request;  // the request payload
    Bytes data;     // the data of a good reply, after the status byte
    Call<Out> call;
    // Applies to a copy of the untouched outputs what the good reply must leave in them.
    void (*expect)(Out&) = nullptr;
    ArgTest argTest = ArgTest::kNone;
    Call<Out> nullCalls[4] = {};            // the call with each null pointer in turn
    int echo = -1;                          // the reply data byte that echoes the request, or -1
    bool longerAccepted = false;            // the reply length is a minimum
    bool storesBeforeEcho = false;          // the outputs are written before the echo test
    uint32_t pauseMs = 0;                   // the pause between request and reply
};

inline constexpr uint8_t kUntouched = 0xA5;
inline constexpr uint32_t kStartMs = 1000;  // where FakeClock::Install puts the counter

// The caller's outputs are compared as bytes, taken in place: a copy of a record need not keep
// its padding bytes.
template <class Out>
Bytes Raw(const Out& o)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&o);
    return Bytes(p, p + sizeof(Out));
}

struct Outcome {
    int32_t rc = 0;
    Bytes written;
    Bytes before;  // the outputs before the call
    Bytes after;   // and after it
    uint32_t elapsedMs = 0;
    std::vector<uint32_t> pauses;
    size_t pending = 0;
};

enum class Handle { kOwn, kMinusOne, kOther };

struct Setup {
    Bytes input;
    Handle handle = Handle::kOwn;
    bool noChannel = false;
};

// Runs one call of the row on a fresh channel fed with `s.input` and a fresh fake clock.
template <class Out>
Outcome Attempt(const Call<Out>& call, const Setup& s)
{
    static_assert(std::is_trivially_copyable_v<Out>, "outputs are compared byte for byte");
    ScriptChannel chan;
    chan.Feed(s.input);
    FakeClock::Install();
    IDevice* const saved = g_proto.Device();
    g_proto.Attach(s.noChannel ? nullptr : &chan);

    Outcome o;
    Out out;
    std::memset(&out, kUntouched, sizeof(Out));
    o.before = Raw(out);
    const int32_t handle = s.handle == Handle::kOwn ? chan.handle() : s.handle == Handle::kOther ? chan.handle() + 1 : -1;
    o.rc = call(handle, out);
    o.after = Raw(out);
    o.written = chan.written;
    o.elapsedMs = FakeClock::now - kStartMs;
    o.pauses = FakeClock::pauses;
    o.pending = chan.Pending();

    g_proto.Attach(saved);
    FakeClock::Uninstall();
    return o;
}

// The outputs that the row's good reply leaves, from their bytes before the call.
template <class Out>
Bytes Expected(const Row<Out>& row, const Bytes& before)
{
    Out out;
    std::memcpy(&out, before.data(), sizeof(Out));
    if (row.expect != nullptr) {
        row.expect(out);
    }
    return Raw(out);
}

template <class Out>
void CheckRow(const Row<Out>& row)
{
    SCOPED_TRACE(row.name);
    const Bytes request = Frame(row.code, row.request);
    const std::vector<uint32_t> pauses = row.pauseMs != 0 ? std::vector<uint32_t>{row.pauseMs} : std::vector<uint32_t>{};

    {
        SCOPED_TRACE("good reply");
        const auto o = Attempt(row.call, {Reply(row.code, 0, row.data)});
        EXPECT_EQ(o.rc, RC_OK);
        EXPECT_EQ(o.written, request);
        EXPECT_EQ(o.after, Expected(row, o.before));
        EXPECT_EQ(o.pauses, pauses);
        EXPECT_EQ(o.pending, 0u);
    }

    struct Failure {
        const char* what;
        Bytes input;
        int32_t rc;
    };
    Bytes longer = row.data;
    longer.push_back(0xEE);
    std::vector<Failure> failures = {
        // The status is tested first, whatever the length byte says.
        {"status 0x01, status byte alone", Reply(row.code, 0x01), RC_INVALID_PARAM},
        {"unknown status 0x04, one byte long", Reply(row.code, 0x04, longer), 4},
        {"silent reader", Bytes{}, RC_TIMEOUT},
    };
    if (!row.data.empty()) {
        const Bytes shorter(row.data.begin(), row.data.end() - 1);
        failures.push_back({"reply one byte short", Reply(row.code, 0, shorter), RC_BAD_REPLY});
    }
    if (!row.longerAccepted) {
        failures.push_back({"reply one byte long", Reply(row.code, 0, longer), RC_BAD_REPLY});
    }
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        const auto o = Attempt(row.call, {f.input});
        EXPECT_EQ(o.rc, f.rc);
        EXPECT_EQ(o.written, request);
        EXPECT_EQ(o.after, o.before);
    }
    {
        SCOPED_TRACE("time limit, counted after the pause");
        const auto o = Attempt(row.call, {});
        EXPECT_GT(o.elapsedMs, row.pauseMs + row.limitMs);
        EXPECT_LE(o.elapsedMs, row.pauseMs + row.limitMs + 50);  // one channel wait
        EXPECT_EQ(o.pauses, pauses);
    }
    if (row.echo >= 0) {
        SCOPED_TRACE("wrong echo");
        Bytes bad = row.data;
        bad[static_cast<size_t>(row.echo)] ^= 0xFF;
        const auto o = Attempt(row.call, {Reply(row.code, 0, bad)});
        EXPECT_EQ(o.rc, RC_BAD_REPLY);
        EXPECT_EQ(o.after, row.storesBeforeEcho ? Expected(row, o.before) : o.before);
    }

    const Bytes good = Reply(row.code, 0, row.data);
    struct Refusal {
        const char* what;
        const Call<Out>* call;
        Setup setup;
        int32_t rc;
    };
    std::vector<Refusal> refusals = {
        {"handle -1", &row.call, {good, Handle::kMinusOne}, RC_INVALID_HANDLE},
        {"another handle", &row.call, {good, Handle::kOther}, RC_INVALID_HANDLE},
        {"no channel", &row.call, {good, Handle::kOwn, true}, RC_INVALID_HANDLE},
    };
    EXPECT_EQ(row.argTest == ArgTest::kNone, row.nullCalls[0] == nullptr);
    for (const auto& nullCall : row.nullCalls) {
        if (nullCall == nullptr) {
            continue;
        }
        refusals.push_back({"null pointer", &nullCall, {good}, RC_INVALID_PARAM});
        refusals.push_back({"null pointer and handle -1", &nullCall, {good, Handle::kMinusOne}, RC_INVALID_HANDLE});
        // The place of the test decides which fault wins.
        refusals.push_back({"null pointer and no channel", &nullCall, {good, Handle::kOwn, true},
                            row.argTest == ArgTest::kEarly ? RC_INVALID_PARAM : RC_INVALID_HANDLE});
        refusals.push_back({"null pointer and another handle", &nullCall, {good, Handle::kOther},
                            row.argTest == ArgTest::kEarly ? RC_INVALID_PARAM : RC_INVALID_HANDLE});
    }
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.what);
        const auto o = Attempt(*r.call, r.setup);
        EXPECT_EQ(o.rc, r.rc);
        EXPECT_TRUE(o.written.empty());
        EXPECT_EQ(o.after, o.before);
    }
}

}  // namespace pelta::test
