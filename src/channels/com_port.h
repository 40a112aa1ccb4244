// Serial channel: 115200 baud, 8 data bits, no parity, 2 stop bits, no flow control.
#pragma once

#include <cstdint>

#include "channels/device.h"
#include "channels/receive_buffer.h"

namespace pelta {

// The line settings of a serial port: the compatible link's are fixed at 115200 baud, 8 data
// bits, no parity, 2 stop bits; a session may ask for others.
struct LineSettings {
    uint32_t baud = 115200;
    uint8_t dataBits = 8;
    char parity = 'N';  // 'N', 'E' or 'O'
    uint8_t stopBits = 2;
};

class CComPort final : public IDevice {
public:
    // Driver queue sizes and time-outs of the port.
    static constexpr uint32_t kInputQueue = 16384;
    static constexpr uint32_t kOutputQueue = 4096;
    static constexpr uint32_t kReadWaitMs = 50;
    static constexpr uint32_t kWriteLimitMs = 1000;
    // The device path holds 127 characters and a terminator; "\\.\" takes four of them.
    static constexpr uint32_t kMaxNameLength = 123;
    // One read takes whatever the driver holds, up to this much: a quarter of its input queue,
    // more than a third of a second of the line.
    static constexpr uint32_t kReceiveBufferSize = 4096;

    constexpr CComPort() = default;
    ~CComPort() override = default;

    void Close() override;
    int32_t Cancel() override;
    void DiscardInput() override;
    int32_t GetHandle() const override { return static_cast<int32_t>(m_port); }
    uint32_t Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error) override;
    uint32_t ReadByte(int32_t handle, uint8_t* buffer, int32_t* error) override;
    uint32_t Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error) override;
    // The read wait is short and stays as it is; a caller's limit is only started when a wait
    // begins, and noticed by the caller between reads.
    void LimitWaits(const Deadline* deadline) override { m_limit = deadline; }
    InputAtHand Peek() const override { return {m_input.Head(), m_input.Size()}; }
    void Skip(uint32_t count) override { m_input.Skip(count); }
    void WatchCancel(const CancelSignal* signal) override { m_cancel = signal; }

    // Opens and configures the port of an already checked name ("COM" and a non-zero number), or
    // of a device path (POSIX: from "/"; Win32: from "\\.\"), with the line settings given.
    // The channel holds no port when this is called. On failure it is left without a port.
    int32_t Open(const char* name, const LineSettings& line = LineSettings{});

    // The device node of a port name on POSIX: the value of the environment variable PELTA_<name>
    // when it is set, else /dev/ttyS<n-1> for "COM" and digits only, written into buffer (which
    // must hold kDevicePathSize characters). nullptr when the name maps to no device.
    static constexpr uint32_t kDevicePathSize = 32;
    static const char* DevicePath(const char* name, char* buffer);

private:
    intptr_t m_port = -1;  // OS file handle or descriptor
    // Manual-reset events created at open and closed by Close on Win32; other systems keep the
    // same layout and leave them 0.
    [[maybe_unused]] intptr_t m_event1 = 0;
    [[maybe_unused]] intptr_t m_event2 = 0;
    // Input taken from the driver and not yet handed out; every purge of the port empties it too.
    ReceiveBuffer<kReceiveBufferSize> m_input;
    const Deadline* m_limit = nullptr;
    const CancelSignal* m_cancel = nullptr;
};

}  // namespace pelta
