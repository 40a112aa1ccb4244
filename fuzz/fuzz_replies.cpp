// libFuzzer target: whatever a reader or a line sends, to any function that reads a reply.
//
// Input layout: byte 0 picks the function from the table of reply readers; byte 1, when its top
// bit is set, makes the request's write stop short after (byte 1 & 0x0F) bytes, and with bit 6
// set starts the tick counter shortly before it wraps. The rest is the
// channel's input as chunks, each followed by an event byte (value % 4: 0 an empty read of the
// channel's wait, 1 a failed read, else nothing). A chunk byte t below 0x80 is followed by t raw
// bytes; from 0x80 on by a length byte L and L bytes of status and data, which the channel sends as
// a whole frame with its check byte (bit 6 of t: a foreign command code; bit 0: a wrong check
// byte). Once the input is used up, every read waits and brings nothing. An input whose length is
// a multiple of four runs with the frame trace on, written to /dev/null, so that the trace's
// formatting sees every frame and run of noise too.
//
// Each call must keep the promises that the robustness unit test checks: a known result code, a
// wait within its time limit, guard bytes intact and outputs as the header describes. Each input
// runs twice, over receive buffers of different stale contents, and must come out the same: a
// reply is judged by the bytes that arrived only. A broken promise is reported and aborts the run.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "channels/device.h"
#include "pelta.h"
#include "platform/clock.h"
#include "protocol/proto.h"
#include "reply_calls.h"

namespace {

using pelta::robust::kReplyCallCount;
using pelta::robust::kReplyCalls;
using pelta::robust::Slots;

constexpr int32_t kHandle = 7;
constexpr uint32_t kWaitMs = pelta::robust::kChannelWaitMs;

uint32_t g_now = 0;
uint32_t Now() { return g_now; }
void Pause(uint32_t ms) { g_now += ms; }

// A channel that delivers the fuzzer's chunks. A frame chunk is sealed here, so that the fuzzer
// spends its effort on lengths, statuses and data rather than on matching check bytes.
class FuzzChannel final : public pelta::IDevice {
public:
    void Load(const uint8_t* data, size_t size, uint16_t code, bool shortWrite, uint32_t shortCount)
    {
        m_data = data;
        m_size = size;
        m_pos = 0;
        m_code = code;
        m_chunkLen = 0;
        m_chunkPos = 0;
        m_inChunk = false;
        m_shortWrite = shortWrite;
        m_shortCount = shortCount;
        gapsMs = 0;
    }

    uint32_t gapsMs = 0;  // the time taken by the scripted empty reads

    void Close() override {}
    int32_t Cancel() override { return RC_OK; }
    // What has arrived is the rest of the current chunk.
    void DiscardInput() override { m_chunkPos = m_chunkLen; }
    int32_t GetHandle() const override { return kHandle; }
    uint32_t Write(int32_t, const uint8_t*, uint32_t length, int32_t* error) override
    {
        *error = RC_OK;
        if (m_shortWrite) {
            m_shortWrite = false;
            if (m_shortCount < length) {
                *error = RC_WRITE_FAILED;
                return m_shortCount;
            }
        }
        return length;
    }
    uint32_t ReadByte(int32_t, uint8_t* buffer, int32_t* error) override
    {
        *error = RC_OK;
        for (;;) {
            if (m_inChunk && m_chunkPos < m_chunkLen) {
                *buffer = m_chunk[m_chunkPos++];
                return 1;
            }
            if (m_inChunk) {
                // The chunk's event byte.
                m_inChunk = false;
                if (m_pos >= m_size) {
                    break;
                }
                const uint8_t event = m_data[m_pos++];
                if (event % 4 == 0) {
                    g_now += kWaitMs;
                    gapsMs += kWaitMs;
                    *error = RC_TIMEOUT;
                    return 0;
                }
                if (event % 4 == 1) {
                    static constexpr int32_t kErrors[] = {RC_READ_FAILED, RC_CONNECTION_RESET, RC_NOT_CONNECTED};
                    *error = kErrors[(event / 4) % 3];
                    return 0;
                }
                continue;
            }
            if (!NextChunk()) {
                break;
            }
        }
        // Nothing more arrives: the channel's wait passes empty.
        g_now += kWaitMs;
        *error = RC_TIMEOUT;
        return 0;
    }
    uint32_t Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error) override
    {
        uint32_t n = 0;
        while (n < length && ReadByte(handle, buffer + n, error) == 1) {
            ++n;
        }
        return n;
    }

private:
    uint8_t Take() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // Chunk byte t below 0x80: t raw bytes follow. From 0x80 on: a length byte L and L body bytes
    // (missing ones read as 0) that become a whole frame of the call's command code, or of a
    // foreign code when bit 6 is set; bit 0 spoils its check byte.
    bool NextChunk()
    {
        if (m_pos >= m_size) {
            return false;
        }
        const uint8_t t = m_data[m_pos++];
        m_chunkLen = 0;
        m_chunkPos = 0;
        m_inChunk = true;
        if (t < 0x80) {
            for (uint32_t i = 0; i < t && m_pos < m_size; ++i) {
                m_chunk[m_chunkLen++] = m_data[m_pos++];
            }
            return true;
        }
        const uint16_t code = (t & 0x40) != 0 ? static_cast<uint16_t>(m_code ^ ((t >> 1) & 0x1F)) : m_code;
        const uint8_t length = Take();
        m_chunk[m_chunkLen++] = 0xBD;
        m_chunk[m_chunkLen++] = static_cast<uint8_t>(code >> 8);
        m_chunk[m_chunkLen++] = static_cast<uint8_t>(code);
        m_chunk[m_chunkLen++] = length;
        for (uint32_t i = 0; i < length; ++i) {
            m_chunk[m_chunkLen++] = Take();
        }
        uint8_t check = 0;
        for (uint32_t i = 0; i < m_chunkLen; ++i) {
            check = static_cast<uint8_t>(check ^ m_chunk[i]);
        }
        m_chunk[m_chunkLen++] = static_cast<uint8_t>(check ^ (t & 0x01));
        return true;
    }

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    uint16_t m_code = 0;
    uint8_t m_chunk[260] = {};
    uint32_t m_chunkLen = 0;
    uint32_t m_chunkPos = 0;
    bool m_inChunk = false;
    bool m_shortWrite = false;
    uint32_t m_shortCount = 0;
};

FuzzChannel g_channel;
std::u16string g_captureName;
Slots g_before;
Slots g_after;
Slots g_other;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    pelta::g_clock = pelta::Clock{&Now, &Pause};
    // The sensitivity capture writes into one scratch file, from its start on every call.
    char path[] = "/tmp/pelta-fuzz-capture-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
        ::close(fd);
        const std::string p(path);
        g_captureName.assign(p.begin(), p.end());
        pelta::robust::g_captureName = g_captureName.c_str();
    }
    return 0;
}

namespace {

struct Result {
    int32_t rc;
    const char* violation;
};

// One call of `c` over the input, with every byte of the receive buffer set to `stale` first.
Result RunOnce(const pelta::robust::ReplyCall& c, const uint8_t* data, size_t size, uint8_t stale, Slots& after)
{
    const bool shortWrite = (data[1] & 0x80) != 0;
    g_channel.Load(data + 2, size - 2, c.code, shortWrite, data[1] & 0x0Fu);
    pelta::g_proto.Attach(&g_channel);
    // The trace reads its target from the environment when the link opens.
    if (size % 4 == 0) {
        setenv("PELTA_TRACE", "/dev/null", 1);
    } else {
        unsetenv("PELTA_TRACE");
    }
    pelta::g_proto.OpenTrace("tcp");
    pelta::g_proto.FillFrames(stale, stale);

    pelta::robust::Prepare(c, after);
    g_before = after;
    // Bit 6 of byte 1 starts the tick counter just before its wrap.
    const uint32_t start = (data[1] & 0x40) != 0 ? 0xFFFFFFFFu - 16u * (data[1] & 0x0Fu) : 1000u;
    g_now = start;
    const int32_t rc = c.call(kHandle, after);
    const char* violation = pelta::robust::Violation(c, g_before, after, rc, g_now - start, g_channel.gapsMs);
    if (violation == nullptr && pelta::g_proto.Device() != &g_channel) {
        violation = "the current channel changed";
    }
    return {rc, violation};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const pelta::robust::ReplyCall& c = kReplyCalls[data[0] % kReplyCallCount];
    const Result first = RunOnce(c, data, size, 0x00, g_after);
    if (first.violation != nullptr) {
        std::fprintf(stderr, "%s: %s (result %d)\n", c.name, first.violation, first.rc);
        abort();
    }
    // The result and the outputs depend only on the bytes that arrived: with other stale bytes in
    // the receive buffer the call must come out the same.
    const Result second = RunOnce(c, data, size, 0xFF, g_other);
    if (second.rc != first.rc || std::memcmp(&g_after, &g_other, sizeof g_after) != 0) {
        std::fprintf(stderr, "%s: the outcome depends on stale receive-buffer bytes (results %d, %d)\n", c.name,
                     first.rc, second.rc);
        abort();
    }
    return 0;
}
