// TCP channel: a non-blocking stream socket to the reader (IPv4 for the compatible link, IPv4 or
// IPv6 for a session's).
#pragma once

#include <cstdint>

#include "channels/device.h"
#include "channels/receive_buffer.h"

namespace pelta {

class CTcpClient final : public IDevice {
public:
    // Each read waits at most this long for the socket to become readable, and never past the
    // caller's limit given by LimitWaits.
    static constexpr uint32_t kReadWaitMs = 4000;
    // One receive takes whatever is waiting, up to this much.
    static constexpr uint32_t kReceiveBufferSize = 65536;

    constexpr CTcpClient() = default;
    ~CTcpClient() override = default;

    void Close() override;
    int32_t Cancel() override;
    // Drops the buffered input and drains the socket until nothing more is waiting.
    void DiscardInput() override;
    int32_t GetHandle() const override { return static_cast<int32_t>(m_socket); }
    // Drops the input not yet read (what is waiting when the write starts, so that a streaming
    // reader cannot hold it up), then sends.
    uint32_t Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error) override;
    uint32_t ReadByte(int32_t handle, uint8_t* buffer, int32_t* error) override;
    uint32_t Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error) override;
    void LimitWaits(const Deadline* deadline) override { m_limit = deadline; }
    InputAtHand Peek() const override { return {m_input.Head(), m_input.Size()}; }
    void Skip(uint32_t count) override { m_input.Skip(count); }
    void WatchCancel(const CancelSignal* signal) override { m_cancel = signal; }

    // Starts the socket library if needed, creates the socket and connects it to the dotted-decimal
    // IPv4 address within timeLimitMs. The channel holds no socket when this is called; on failure
    // it is left without one. Returns RC_OK, RC_SYSTEM_ERROR or RC_TIMEOUT.
    int32_t Connect(const char* address, uint16_t port, uint32_t timeLimitMs);
    // Connects to a host name, an IPv4 or an IPv6 address within timeLimitMs, trying each address
    // of a name in turn, as a session's link does. Same results and state as Connect.
    int32_t ConnectHost(const char* host, uint16_t port, uint32_t timeLimitMs);
    // The receive buffer (SO_RCVBUF) of the sockets that the next connects create, in bytes; 0
    // leaves the system's. It is set before connecting, so that the window offered to the reader
    // is sized by it from the start.
    void SetReceiveBuffer(uint32_t bytes) { m_receiveBufferBytes = bytes; }
    // True when the socket held was connected to this address and port.
    bool ConnectedTo(const char* address, uint16_t port) const;

private:
    // Drops pending input, at most `bound` bytes of it read from the socket.
    void Drain(uint32_t bound);

    intptr_t m_socket = -1;
    uint32_t m_peerAddress = 0;  // as inet_addr gives it
    uint16_t m_peerPort = 0;
    uint32_t m_receiveBufferBytes = 0;
    const Deadline* m_limit = nullptr;
    const CancelSignal* m_cancel = nullptr;
    ReceiveBuffer<kReceiveBufferSize> m_input;
};

}  // namespace pelta
