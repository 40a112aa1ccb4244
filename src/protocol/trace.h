// The frame trace: one line per frame sent or received and per discarded run of noise, with a
// monotonic timestamp, the direction, the channel and the bytes in hex. Off unless PELTA_TRACE
// was set when the link opened; off, each place that could write costs one test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/trace_sink.h"

namespace pelta {

class FrameTrace {
public:
    // Noise bytes shown on a line; a longer run is shown by its start and its length.
    static constexpr uint32_t kNoiseShown = 64;

    constexpr FrameTrace() = default;

    // Reads the environment again for a link that opens on `channel` ("serial", "tcp").
    void Open(const char* channel)
    {
        m_channel = channel;
        m_sink.Reopen();
    }
    bool On() const { return m_sink.IsOpen(); }

    void Sent(const uint8_t* frame, uint32_t n) { Line("tx", frame, n, n); }
    void Received(const uint8_t* frame, uint32_t n, bool intact) { Line(intact ? "rx" : "rx-bad", frame, n, n); }

    // Noise: bytes read and passed over by the hunt. Kept until the run ends.
    void NoiseByte(uint8_t b)
    {
        if (m_noise < kNoiseShown) {
            m_noiseBytes[m_noise] = b;
        }
        ++m_noise;
    }
    // The run so far has turned out to be the first `keep` bytes of a frame after all.
    void NoiseIsFrame(uint32_t keep) { m_noise = keep > m_noise ? 0 : m_noise - keep; }
    void EndNoise()
    {
        if (m_noise > 0) {
            Line("noise", m_noiseBytes, m_noise < kNoiseShown ? m_noise : kNoiseShown, m_noise);
            m_noise = 0;
        }
    }

private:
    void Line(const char* direction, const uint8_t* bytes, uint32_t shown, uint32_t total);

    TraceSink m_sink;
    const char* m_channel = "none";
    uint32_t m_noise = 0;
    uint8_t m_noiseBytes[kNoiseShown] = {};
};

}  // namespace pelta
