// The diagnostic commands (codes 0x00C1 to 0x00FA): SJC calibration, and the factory tests with
// register batches, watches, the device log, the RF test modes and the sensitivity capture.
#pragma once

#include <map>

#include "sim_family.h"

namespace sim {

class DiagModel final : public Family {
public:
    DiagModel(Host& host, const Config& config) : Family(host), m_cfg(config) {}

    bool Handle(uint16_t command, const Bytes& p) override;
    // The next frame of an SJC run, a log read-out or a sensitivity capture.
    bool StreamFrame(Bytes& frame) override;
    // Nothing here belongs to the stored settings.
    void Save() override {}
    void Restore() override {}

private:
    enum class Stream { AutoSjc, Log, Sens };

    void Batch(const Bytes& p);
    void Start(Stream s, uint32_t frames, const Bytes& arg);

    const Config& m_cfg;
    std::map<uint16_t, uint16_t> m_regs;
    uint16_t m_logLen = 64;
    uint16_t m_watch[3] = {0, 0, 0};  // CR, Int, FIFO settings
    uint8_t m_watchOn[3] = {0, 0, 0};
    uint8_t m_scale[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    Stream m_stream = Stream::AutoSjc;
    uint32_t m_streamIndex = 0;
    uint32_t m_streamTotal = 0;
    Bytes m_streamArg;  // request payload of the command that started the stream
};

}  // namespace sim
