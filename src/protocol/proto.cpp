#include "protocol/proto.h"

#include <cstdlib>
#include <cstring>

#include "pelta.h"
#include "platform/clock.h"
#include "protocol/frame.h"

namespace pelta {

constinit CPeltaProto g_proto;

namespace {

// Copies n bytes, eight and then four at a time, and returns their XOR.
uint8_t CopyAndXor(uint8_t* to, const uint8_t* from, uint32_t n)
{
    uint64_t wide = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, from + i, sizeof word);
        std::memcpy(to + i, &word, sizeof word);
        wide ^= word;
    }
    if (i + 4 <= n) {
        uint32_t half = 0;
        std::memcpy(&half, from + i, sizeof half);
        std::memcpy(to + i, &half, sizeof half);
        wide ^= half;
        i += 4;
    }
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    auto x = static_cast<uint8_t>(wide);
    for (; i < n; ++i) {
        to[i] = from[i];
        x = static_cast<uint8_t>(x ^ from[i]);
    }
    return x;
}

}  // namespace

int32_t CPeltaProto::CheckHandle(int32_t handle) const
{
    if (handle == -1) {
        return RC_INVALID_HANDLE;
    }
    return CheckChannel(handle);
}

int32_t CPeltaProto::CheckChannel(int32_t handle) const
{
    if (m_pDevice == nullptr || m_pDevice->GetHandle() != handle) {
        return RC_INVALID_HANDLE;
    }
    return RC_OK;
}

int32_t CPeltaProto::SendOnly(int32_t handle)
{
    if (m_pDevice == nullptr) {
        return RC_WRITE_FAILED;
    }
    const auto n = static_cast<uint32_t>(frame::Seal(m_txFrame));
    int32_t error = RC_OK;
    if (m_pDevice->Write(handle, m_txFrame, n, &error) != n) {
        return error;
    }
    if (m_trace.On()) {
        m_trace.Sent(m_txFrame, n);
    }
    return RC_OK;
}

int32_t CPeltaProto::Transact(int32_t handle, int32_t timeLimitMs, uint32_t settleMs)
{
    const int32_t rc = SendOnly(handle);
    if (rc != RC_OK) {
        return rc;
    }
    if (settleMs != 0) {
        if (m_cancel == nullptr) {
            PauseMs(settleMs);
        } else if (!m_cancel->Pause(settleMs)) {
            return kCancelled;
        }
    }
    uint32_t count = 0;
    return ReceiveFrame(handle, &count, timeLimitMs, frame::Command(m_txFrame));
}

// A whole frame of the command at the head of the input at hand is taken in one piece: read byte
// by byte it would match at every step and never meet a gap. With a header pending from the
// command-high position the result is the same, since a 0xBD after it is taken as a new header.
bool CPeltaProto::TakeFrameAtHand(uint16_t command, uint32_t& k, uint8_t* check)
{
    const InputAtHand hand = m_pDevice->Peek();
    const uint8_t* const p = hand.bytes;
    const uint32_t atHand = hand.count;
    if (atHand <= frame::kOffLength || p[0] != frame::kHeader || frame::Command(p) != command) {
        return false;
    }
    const uint32_t n = p[frame::kOffLength] + static_cast<uint32_t>(frame::kOverhead);
    if (atHand < n) {
        return false;
    }
    *check = CopyAndXor(m_rxFrame, p, n);
    m_pDevice->Skip(n);
    k = n;
    return true;
}

// The hunt for a frame of one command code, one byte at a time until the length byte, then the
// body in spans. k counts the frame bytes held at m_rxFrame[0..k).
CPeltaProto::Step CPeltaProto::HuntStep(int32_t handle, uint16_t command, uint32_t& k, int32_t* error,
                                        const Deadline& limit)
{
    uint8_t* const rx = m_rxFrame;
    // Once its header has come, a frame is arriving: the rest is waited for with the channel's own
    // gap, as a wait cut off at the caller's limit would drop the part already read with it, and
    // the next call would hunt through the rest as noise.
    struct Arriving {
        IDevice& device;
        const Deadline& limit;
        bool lifted = false;
        void Lift()
        {
            if (!lifted) {
                device.LimitWaits(nullptr);
                lifted = true;
            }
        }
        ~Arriving()
        {
            if (lifted) {
                device.LimitWaits(&limit);
            }
        }
    } arriving{*m_pDevice, limit};
    const auto next = [&](uint32_t at) {
        if (m_pDevice->ReadByte(handle, &rx[at], error) != 1) {
            return false;
        }
        if (m_trace.On()) {
            m_trace.NoiseByte(rx[at]);
        }
        return true;
    };

    uint8_t check = 0;
    if (TakeFrameAtHand(command, k, &check)) {
        // The check byte is tested again on the whole frame; the copy is what counts here.
        return Step::kWholeAtHand;
    }
    // Header. A 0xBD read where the command's high byte belongs is the header of a new frame, and
    // stays so across a gap.
    if (!(k == 2 && rx[frame::kOffCmdHigh] == frame::kHeader)) {
        if (!next(0)) {
            return Step::kEmpty;
        }
        k = 1;
        if (rx[0] != frame::kHeader) {
            return Step::kMiss;
        }
    }
    arriving.Lift();
    // Command, high byte then low byte.
    if (!next(frame::kOffCmdHigh)) {
        return Step::kEmpty;
    }
    k = 2;
    if (rx[frame::kOffCmdHigh] != static_cast<uint8_t>(command >> 8)) {
        return Step::kMiss;
    }
    if (!next(frame::kOffCmdLow)) {
        return Step::kEmpty;
    }
    k = 3;
    if (frame::Command(rx) != command) {
        return Step::kMiss;
    }
    // Length, then the body and check byte as they come; a gap abandons the frame.
    if (!next(frame::kOffLength)) {
        return Step::kEmpty;
    }
    k = 4;
    const uint32_t n = rx[frame::kOffLength] + static_cast<uint32_t>(frame::kOverhead);
    while (k < n) {
        const uint32_t got = m_pDevice->Read(handle, &rx[k], n - k, error);
        if (got == 0) {
            return Step::kEmpty;
        }
        if (m_trace.On()) {
            for (uint32_t i = 0; i < got; ++i) {
                m_trace.NoiseByte(rx[k + i]);
            }
        }
        k += got;
    }
    return Step::kWhole;
}

int32_t CPeltaProto::ReceiveFrame(int32_t handle, uint32_t* countOut, int32_t timeLimitMs, uint16_t command)
{
    if (m_pDevice == nullptr) {
        return RC_READ_FAILED;
    }
    if (timeLimitMs < 1) {
        return RC_INVALID_PARAM;
    }
    uint32_t k = 0;
    const auto whole = [&](uint8_t check) {
        if (m_trace.On()) {
            m_trace.EndNoise();
            m_trace.Received(m_rxFrame, k, check == 0);
        }
        if (check == 0) {
            *countOut = k;
            return RC_OK;
        }
        // A damaged reply of the awaited command ends the wait: no second copy is coming.
        m_pDevice->DiscardInput();
        return RC_BAD_REPLY;
    };
    // A frame at hand is taken at once: nothing waits, and the clock is not read.
    uint8_t check = 0;
    if (TakeFrameAtHand(command, k, &check)) {
        return whole(check);
    }
    // The limit counts from the start of the call. Its clock is read where a wait can begin: now,
    // unless the channel holds input and takes it itself before it waits.
    const Deadline deadline = Deadline::Unstarted(static_cast<uint32_t>(timeLimitMs));
    if (m_pDevice->Peek().count == 0) {
        deadline.Start();
    }
    const WaitLimit capped(*m_pDevice, deadline);
    for (;;) {
        int32_t error = RC_OK;
        const Step step = HuntStep(handle, command, k, &error, deadline);
        if (step == Step::kWhole || step == Step::kWholeAtHand) {
            if (step == Step::kWhole && m_trace.On()) {
                // The frame's own bytes were read by the hunt: they are not noise.
                m_trace.NoiseIsFrame(k);
            }
            return whole(frame::XorWords(m_rxFrame, k));
        }
        // A miss or an empty read: the limit decides first, whatever the read reported.
        if (deadline.Passed()) {
            return Unfinished(RC_TIMEOUT);
        }
        // A stream of noise never waits, so a cancel is also looked for between bytes.
        if (Cancelled()) {
            return Unfinished(kCancelled);
        }
        // A miss, or a read that saw no byte during its own wait, keeps the hunt going.
        if (step == Step::kEmpty && error != RC_TIMEOUT && error != RC_OK) {
            return Unfinished(error);
        }
    }
}

// A hunt that ends without a frame: what it read was noise.
int32_t CPeltaProto::Unfinished(int32_t rc)
{
    if (m_trace.On()) {
        m_trace.EndNoise();
    }
    return rc;
}

void CPeltaProto::FillFrames(uint8_t txByte, uint8_t rxByte)
{
    std::memset(m_txFrame, txByte, sizeof m_txFrame);
    std::memset(m_rxFrame, rxByte, sizeof m_rxFrame);
}

int32_t CPeltaProto::RejectFrame()
{
    if (m_pDevice != nullptr) {
        m_pDevice->DiscardInput();
    }
    return RC_BAD_REPLY;
}

int32_t CPeltaProto::WriteRaw(int32_t handle, const uint8_t* bytes, uint32_t length)
{
    int32_t error = RC_OK;
    if (m_pDevice == nullptr) {
        return RC_WRITE_FAILED;
    }
    if (m_pDevice->Write(handle, bytes, length, &error) != length) {
        return error;
    }
    return RC_OK;
}

int32_t CPeltaProto::ReadRawByte(int32_t handle, uint32_t start, uint32_t limitMs, uint8_t* byte)
{
    if (m_pDevice == nullptr) {
        return RC_READ_FAILED;
    }
    const Deadline deadline(g_clock.now_ms, start, limitMs);
    const WaitLimit capped(*m_pDevice, deadline);
    for (;;) {
        int32_t error = RC_OK;
        if (m_pDevice->ReadByte(handle, byte, &error) == 1) {
            return RC_OK;
        }
        if (error != RC_TIMEOUT && error != RC_OK) {
            return error;
        }
        if (deadline.Passed()) {
            return RC_TIMEOUT;
        }
        if (Cancelled()) {
            return kCancelled;
        }
    }
}

int32_t CPeltaProto::OpenSerial(const char* name, int32_t* handle)
{
    if (name == nullptr || std::strncmp(name, "COM", 3) != 0) {
        return RC_INVALID_HANDLE;
    }
    // The standard conversion of a leading integer: white space, a sign, digits.
    if (std::strtol(name + 3, nullptr, 10) == 0) {
        return RC_INVALID_HANDLE;
    }
    // A port still open on this channel would keep its exclusive lock and could never be reached
    // again, so it is closed before the new one is opened.
    m_comPort.Close();
    const int32_t rc = m_comPort.Open(name);
    if (rc != RC_OK) {
        return rc;
    }
    m_pDevice = &m_comPort;
    m_trace.Open("serial");
    *handle = m_comPort.GetHandle();
    return RC_OK;
}

int32_t CPeltaProto::OpenTcp(const char* address, uint16_t port, uint32_t timeLimitMs, int32_t* handle)
{
    if (!m_tcpClient.ConnectedTo(address, port)) {
        m_tcpClient.Close();
        const int32_t rc = m_tcpClient.Connect(address, port, timeLimitMs);
        if (rc != RC_OK) {
            return rc;
        }
    }
    m_pDevice = &m_tcpClient;
    m_trace.Open("tcp");
    *handle = m_tcpClient.GetHandle();
    return RC_OK;
}

int32_t CPeltaProto::Close(int32_t handle)
{
    if (CheckHandle(handle) != RC_OK) {
        return RC_INVALID_HANDLE;
    }
    (void)m_pDevice->Cancel();
    m_pDevice->Close();
    return RC_OK;
}

}  // namespace pelta
