// libFuzzer target: whatever a reader or a line sends, to any function that reads a reply.
//
// Input layout: byte 0 picks the function from the table of reply readers; byte 1, when its top
// bit is set, makes the request's write stop short after (byte 1 & 0x0F) bytes. The rest is the
// channel's input as chunks: a length byte n, n bytes that arrive together, and an event byte
// that ends the chunk (value % 4: 0 an empty read of the channel's wait, 1 a failed read, else
// nothing). Once the input is used up, every read waits and brings nothing.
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

// A channel that delivers the fuzzer's chunks.
class FuzzChannel final : public pelta::IDevice {
public:
    void Load(const uint8_t* data, size_t size, bool shortWrite, uint32_t shortCount)
    {
        m_data = data;
        m_size = size;
        m_pos = 0;
        m_left = 0;
        m_inChunk = false;
        m_shortWrite = shortWrite;
        m_shortCount = shortCount;
        gapsMs = 0;
    }

    uint32_t gapsMs = 0;  // the time taken by the scripted empty reads

    void Close() override {}
    int32_t Cancel() override { return RC_OK; }
    // What has arrived is the rest of the current chunk.
    void DiscardInput() override
    {
        if (m_inChunk) {
            m_pos += m_left;
            m_left = 0;
        }
    }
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
            if (m_inChunk && m_left > 0) {
                *buffer = m_data[m_pos++];
                --m_left;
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
            if (m_pos >= m_size) {
                break;
            }
            const size_t n = m_data[m_pos++];
            m_left = n < m_size - m_pos ? n : m_size - m_pos;
            m_inChunk = true;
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
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    size_t m_left = 0;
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
    g_channel.Load(data + 2, size - 2, shortWrite, data[1] & 0x0Fu);
    pelta::g_proto.m_pDevice = &g_channel;
    std::memset(pelta::g_proto.m_rxFrame, stale, sizeof pelta::g_proto.m_rxFrame);

    pelta::robust::Prepare(c, after);
    g_before = after;
    g_now = 1000;
    const int32_t rc = c.call(kHandle, after);
    return {rc, pelta::robust::Violation(c, g_before, after, rc, g_now - 1000, g_channel.gapsMs)};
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
