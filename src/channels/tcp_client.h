// TCP channel: a non-blocking IPv4 stream socket to the reader.
#pragma once

#include <cstdint>

#include "channels/device.h"

namespace pelta {

class CTcpClient final : public IDevice {
public:
    // Each read waits this long for the socket to become readable.
    static constexpr uint32_t kReadWaitMs = 4000;

    constexpr CTcpClient() = default;
    ~CTcpClient() override = default;

    void Close() override;
    int32_t Cancel() override;
    void DiscardInput() override;
    int32_t GetHandle() const override { return static_cast<int32_t>(m_socket); }
    uint32_t Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error) override;
    uint32_t ReadByte(int32_t handle, uint8_t* buffer, int32_t* error) override;
    uint32_t Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error) override;

    // Starts the socket library if needed, creates the socket and connects it to the dotted-decimal
    // IPv4 address within timeLimitMs. The channel holds no socket when this is called; on failure
    // it is left without one. Returns RC_OK, RC_SYSTEM_ERROR or RC_TIMEOUT.
    int32_t Connect(const char* address, uint16_t port, uint32_t timeLimitMs);

private:
    intptr_t m_socket = -1;
};

}  // namespace pelta
