// The byte channel between the library and one reader.
#pragma once

#include <cstdint>

#include "platform/cancel.h"
#include "platform/clock.h"

namespace pelta {

// Slot order is fixed: destructor, Close, Cancel, DiscardInput, GetHandle, Write, ReadByte, Read,
// then LimitWaits, Peek, Skip and WatchCancel, which a channel may leave as they are.
// The I/O operations set *error to RC_OK first and return the number of bytes moved; a failure
// returns 0 (or the short count of a partial write) with *error set to a result code.
// Bytes a channel holds and can hand out at once.
struct InputAtHand {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
};

class IDevice {
public:
    constexpr IDevice() = default;
    IDevice(const IDevice&) = delete;
    IDevice& operator=(const IDevice&) = delete;
    // Releases nothing: a channel's handles are released only by Close.
    virtual ~IDevice() = default;

    // Releases the channel's OS resources; does nothing on a closed channel.
    virtual void Close() = 0;
    // Stops traffic before a close: RC_OK, RC_INVALID_HANDLE without a handle, or RC_SYSTEM_ERROR.
    virtual int32_t Cancel() = 0;
    // Drops input that has arrived and not been read.
    virtual void DiscardInput() = 0;
    // The channel's handle as handed to callers; -1 when there is none.
    virtual int32_t GetHandle() const = 0;
    virtual uint32_t Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error) = 0;
    // Waits at most the channel's own read wait for one byte; RC_TIMEOUT when none came.
    virtual uint32_t ReadByte(int32_t handle, uint8_t* buffer, int32_t* error) = 0;
    // Waits as ReadByte does for the first byte, then hands out up to length bytes that are there.
    virtual uint32_t Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error) = 0;
    // Caps the channel's read waits at what is left of a caller's time limit, until called again
    // with nullptr; the deadline must outlive the reads it caps. A channel whose own wait is short
    // may ignore it.
    virtual void LimitWaits(const Deadline* deadline) { (void)deadline; }
    // The input at hand, which reads would hand out next without waiting; valid until the next
    // operation. A channel that has any takes the clock of a caller's deadline itself when a wait
    // begins (through LimitWaits).
    virtual InputAtHand Peek() const { return {}; }
    // Drops count bytes of the input at hand, as reading them would.
    virtual void Skip(uint32_t count) { (void)count; }
    // Makes every wait of the channel end early, with kCancelled, while the signal is raised
    // (nullptr: none). The signal must outlive the channel's use of it.
    virtual void WatchCancel(const CancelSignal* signal) { (void)signal; }
};

// Caps a channel's waits at a caller's limit for as long as it lives.
class WaitLimit {
public:
    WaitLimit(IDevice& device, const Deadline& deadline) : m_device(device) { m_device.LimitWaits(&deadline); }
    ~WaitLimit() { m_device.LimitWaits(nullptr); }
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;

private:
    IDevice& m_device;
};

}  // namespace pelta
