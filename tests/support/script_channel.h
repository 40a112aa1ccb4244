// A scripted in-memory channel and a fake clock for exact-byte and time-limit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "channels/device.h"
#include "pelta.h"
#include "platform/clock.h"
#include "protocol/proto.h"

namespace pelta::test {

using Bytes = std::vector<uint8_t>;

// A whole frame with its check byte: BD, command, length, body, XOR.
Bytes Frame(uint16_t command, const Bytes& body);
// A reply frame: status byte then data.
Bytes Reply(uint16_t command, uint8_t status, const Bytes& data = {});
// Concatenation, for scripts built from pieces.
Bytes Cat(std::initializer_list<Bytes> parts);

// The fake millisecond counter: it moves only when a test or a scripted read moves it.
struct FakeClock {
    static uint32_t now;
    static std::vector<uint32_t> pauses;  // every pause asked for, in order
    static uint32_t Now() { return now; }
    static void Pause(uint32_t ms)
    {
        pauses.push_back(ms);
        now += ms;
    }
    static void Install()
    {
        now = 1000;
        pauses.clear();
        g_clock = Clock{&Now, &Pause};
    }
    static void Uninstall() { g_clock = Clock{&SystemTickMs, &SystemPauseMs}; }
};

// Input arrives as a queue of events; an exhausted queue reads as the channel's wait passing
// with no byte (RC_TIMEOUT), which advances the fake clock by that wait.
class ScriptChannel final : public IDevice {
public:
    explicit ScriptChannel(int32_t handle = 7) : m_handle(handle) {}

    // Bytes that have arrived and wait to be read.
    ScriptChannel& Feed(const Bytes& bytes);
    // `reads` empty reads, each taking the channel's wait on the fake clock.
    ScriptChannel& Gap(uint32_t reads = 1);
    // Time passes on the fake clock before the next event arrives (no read is spent on it).
    ScriptChannel& Delay(uint32_t ms);
    // The next read fails with `error`.
    ScriptChannel& Fail(int32_t error);
    // The next write transfers only `count` bytes and reports `error`.
    ScriptChannel& ShortWrite(uint32_t count, int32_t error);

    // Everything written, all writes concatenated, and each write on its own.
    Bytes written;
    std::vector<Bytes> writes;
    uint32_t reads = 0;
    uint32_t discards = 0;
    uint32_t cancels = 0;
    uint32_t closes = 0;
    uint32_t waitMs = 50;  // the channel's own read wait
    int32_t handle() const { return m_handle; }
    void SetHandle(int32_t h) { m_handle = h; }
    // Bytes still unread, up to the first gap or failure.
    size_t Pending() const;

    void Close() override;
    int32_t Cancel() override;
    void DiscardInput() override;
    int32_t GetHandle() const override { return m_handle; }
    uint32_t Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error) override;
    uint32_t ReadByte(int32_t handle, uint8_t* buffer, int32_t* error) override;
    uint32_t Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error) override;

private:
    struct Event {
        enum Kind { kByte, kGap, kFail, kDelay } kind;
        uint8_t byte;
        int32_t error;  // kDelay: the milliseconds
    };
    std::deque<Event> m_input;
    int32_t m_handle;
    bool m_shortWrite = false;
    uint32_t m_shortCount = 0;
    int32_t m_shortError = RC_OK;
};

// Installs the fake clock and makes a scripted channel the current channel of the protocol
// object; everything is put back afterwards.
class ProtoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The handle of the scripted channel.
    int32_t h() const { return chan.handle(); }
    // A handle that is not the current channel's.
    int32_t other() const { return chan.handle() + 1; }
    // Makes no channel current.
    void NoChannel() { g_proto.Attach(nullptr); }

    ScriptChannel chan;
    CPeltaProto& proto = g_proto;

private:
    IDevice* m_saved = nullptr;
};

}  // namespace pelta::test
