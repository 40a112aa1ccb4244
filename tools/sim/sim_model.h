// The reader model of pelta-sim: settings, tag populations, streams, firmware update and faults.
// It knows nothing about file descriptors: bytes go in through Input, frames come out as chunks.
// The commands are carried out by three families (sim_general.h, sim_air.h, sim_diag.h); the
// reader routes each request to one of them by its command code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim_air.h"
#include "sim_diag.h"
#include "sim_family.h"
#include "sim_general.h"

namespace sim {

// The emulated reader: frame assembly, the dispatch of requests by command code to the families,
// stream timing, the firmware update's raw transfer and reports, and the fault rules.
class Reader : private Host {
public:
    explicit Reader(const Config& config);

    // Raw bytes from the link at time nowMs; replies are appended to out.
    void Input(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<Chunk>& out);
    // Emits the next stream frame if one is due at nowMs. Call it when the link's output is idle.
    void Poll(uint64_t nowMs, std::vector<Chunk>& out);
    // Milliseconds until Poll has something to do, -1 when nothing streams.
    int64_t NextDueMs(uint64_t nowMs) const;
    // The link is not reading input at nowMs (its replies wait for the client): a partial frame
    // does not go stale meanwhile, since the pause is the reader's own.
    void InputHeld(uint64_t nowMs) { m_inLastMs = nowMs; }
    // The link was closed or dropped: forget streams, half-read input and the update mode.
    void LinkReset();

    // For tests and verbose logging.
    std::vector<Tag>& IsoTags() { return m_air.IsoTags(); }
    std::vector<Tag>& GbTags() { return m_air.GbTags(); }
    bool Streaming() const { return m_streamOwner != nullptr || m_reportsLeft > 0; }
    bool InUpdateMode() const { return m_updateBlocksLeft > 0; }
    // Acknowledgement frames of update reports seen so far: accepted, rejected.
    uint32_t UpdateAcks() const { return m_acksOk; }
    uint32_t UpdateRejects() const { return m_acksBad; }
    uint32_t UpdateBlocksTaken() const { return m_blocksTaken; }
    // XMODEM-1K packets refused for their header, number or CRC since the update began.
    uint32_t UpdateBadBlocks() const { return m_badBlocks; }
    // Frames whose check byte failed, dropped unanswered.
    uint32_t BadFrames() const { return m_badFrames; }

    // Builds a reply frame (status and data); public for tests.
    static Bytes Frame(uint16_t command, uint8_t status, const Bytes& data) { return BuildFrame(command, status, data); }

private:
    // Host
    void Send(uint16_t command, uint8_t status, const Bytes& data, uint32_t delayMs) override;
    void SendRaw(const Bytes& bytes) override;
    void StartStream(Family& owner) override;
    void StopStream() override;
    bool Streaming(const Family& owner) const override { return m_streamOwner == &owner; }
    void SaveSettings() override;
    void RestoreSettings() override;
    void BeginUpdate(uint16_t blocks) override;
    void AbortUpdate() override;
    uint8_t Antenna() const override { return m_general.Antenna(); }

    void Handle(const Bytes& frame);
    Family* Route(uint16_t command);
    void Emit(Bytes frame, uint32_t delayMs);
    void RawBlock(const uint8_t* block, size_t n);

    Config m_cfg;
    GeneralModel m_general;
    AirModel m_air;
    DiagModel m_diag;

    // Set for the duration of Input and Poll: where replies go, and the time.
    std::vector<Chunk>* m_out = nullptr;
    uint64_t m_nowMs = 0;

    // input assembly
    Bytes m_in;
    uint64_t m_inLastMs = 0;   // when input last arrived; a partial frame older than a pause is dropped
    // streams
    Family* m_streamOwner = nullptr;
    // When the next stream frame or update report is due, in microseconds of the model's clock. Stream
    // frames follow an absolute schedule (each one interval after the one before, not after the moment
    // it went out), so that the rate holds whatever the loop's wake-ups cost.
    uint64_t m_nextDueUs = 0;
    // firmware update
    uint32_t m_updateBlocksLeft = 0;
    uint32_t m_badBlocks = 0;
    uint32_t m_blockAttempts = 0;
    uint32_t m_blocksTaken = 0;
    uint32_t m_reportsLeft = 0;
    bool m_awaitAck = false;
    uint32_t m_acksOk = 0;
    uint32_t m_acksBad = 0;
    uint32_t m_badFrames = 0;
};

}  // namespace sim
