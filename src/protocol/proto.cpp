#include "protocol/proto.h"

#include <cstdlib>
#include <cstring>

#include "pelta.h"
#include "platform/clock.h"
#include "protocol/frame.h"

namespace pelta {

constinit CPeltaProto g_proto;

namespace {

// The reader needs this command's reply to settle before it can be read.
constexpr uint16_t kSlowCommand = 0x0013;
constexpr uint32_t kSlowCommandPauseMs = 200;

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
    return RC_OK;
}

int32_t CPeltaProto::Transact(int32_t handle, int32_t timeLimitMs)
{
    const int32_t rc = SendOnly(handle);
    if (rc != RC_OK) {
        return rc;
    }
    const uint16_t command = frame::Command(m_txFrame);
    if (command == kSlowCommand) {
        PauseMs(kSlowCommandPauseMs);
    }
    uint32_t count = 0;
    return ReceiveFrame(handle, &count, timeLimitMs, command);
}

int32_t CPeltaProto::ReceiveFrame(int32_t handle, uint32_t* countOut, int32_t timeLimitMs, uint16_t command)
{
    const uint32_t start = TickMs();
    if (m_pDevice == nullptr) {
        return RC_READ_FAILED;
    }
    if (timeLimitMs < 1) {
        return RC_INVALID_PARAM;
    }
    const auto limit = static_cast<uint32_t>(timeLimitMs);
    const auto cmdHigh = static_cast<uint8_t>(command >> 8);
    uint8_t* const rx = m_rxFrame;
    uint32_t k = 0;  // frame bytes read so far

    for (;;) {
        int32_t error = RC_OK;
        bool miss = false;
        bool empty = false;

        // One pass reads from the header on until the frame is whole, or a byte misses or none comes.
        do {
            // A 0xBD read where the command's high byte belongs is the header of a new frame.
            if (!(k == 2 && rx[frame::kOffCmdHigh] == frame::kHeader)) {
                if (m_pDevice->ReadByte(handle, &rx[0], &error) != 1) {
                    empty = true;
                    break;
                }
                k = 1;
                if (rx[0] != frame::kHeader) {
                    miss = true;
                    break;
                }
            }
            if (m_pDevice->ReadByte(handle, &rx[frame::kOffCmdHigh], &error) != 1) {
                empty = true;
                break;
            }
            k = 2;
            if (rx[frame::kOffCmdHigh] != cmdHigh) {
                miss = true;
                break;
            }
            if (m_pDevice->ReadByte(handle, &rx[frame::kOffCmdLow], &error) != 1) {
                empty = true;
                break;
            }
            k = 3;
            if (frame::Command(rx) != command) {
                miss = true;
                break;
            }
            if (m_pDevice->ReadByte(handle, &rx[frame::kOffLength], &error) != 1) {
                empty = true;
                break;
            }
            k = 4;
            const uint32_t n = rx[frame::kOffLength] + static_cast<uint32_t>(frame::kOverhead);
            while (k < n) {
                if (m_pDevice->ReadByte(handle, &rx[k], &error) != 1) {
                    empty = true;
                    break;
                }
                ++k;
            }
            if (empty) {
                break;
            }
            if (frame::Xor(rx, n) == 0) {
                *countOut = n;
                return RC_OK;
            }
            m_pDevice->DiscardInput();
            return RC_BAD_REPLY;
        } while (false);

        if (ElapsedMs(start) > limit) {
            return RC_TIMEOUT;
        }
        // A miss, or a read that saw no byte during its own wait, keeps the hunt going.
        if (!miss && empty && error != RC_TIMEOUT && error != RC_OK) {
            return error;
        }
    }
}

int32_t CPeltaProto::OpenComPort(const char* name)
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
    return RC_OK;
}

}  // namespace pelta
