// The protocol object: both channels, the current one, and the two frame buffers.
#pragma once

#include <cstdint>

#include "channels/com_port.h"
#include "channels/tcp_client.h"
#include "channels/device.h"
#include "platform/lock.h"
#include "protocol/frame.h"

namespace pelta {

class CPeltaProto {
public:
    static constexpr uint32_t kBufferSize = 512;
    static_assert(kBufferSize >= frame::kMaxFrame, "a frame buffer holds the longest frame");

    constexpr CPeltaProto() = default;
    CPeltaProto(const CPeltaProto&) = delete;
    CPeltaProto& operator=(const CPeltaProto&) = delete;
    // Releases nothing: an open port or socket stays open until the process ends.
    virtual ~CPeltaProto() = default;

    // Handle -1, no current channel, or a handle other than the current channel's: RC_INVALID_HANDLE.
    int32_t CheckHandle(int32_t handle) const;
    // The channel half of CheckHandle, for functions that test arguments between the two halves.
    int32_t CheckChannel(int32_t handle) const;

    // Seals and writes the request in m_txFrame, then awaits the reply of the same command code,
    // settleMs after the write for a reader that needs the time before it answers. The time
    // limit counts from the end of that pause.
    int32_t Transact(int32_t handle, int32_t timeLimitMs, uint32_t settleMs = 0);
    // Seals and writes the request in m_txFrame; awaits nothing.
    int32_t SendOnly(int32_t handle);
    // Awaits one intact frame of `command` into m_rxFrame; *countOut gets its length on success.
    int32_t ReceiveFrame(int32_t handle, uint32_t* countOut, int32_t timeLimitMs, uint16_t command);

    enum class Step { kWhole, kMiss, kEmpty };
    // One pass of the hunt from the header on: a whole frame of the command (k bytes), a byte
    // that misses, or a read that brought nothing (with *error set).
    Step HuntStep(int32_t handle, uint16_t command, uint32_t& k, int32_t* error);

    // Checks the port name, opens the serial channel and makes it current.
    int32_t OpenComPort(const char* name);

    CTcpClient m_tcpClient;
    CComPort m_comPort;
    IDevice* m_pDevice = nullptr;
    uint8_t m_txFrame[kBufferSize] = {};
    uint8_t m_rxFrame[kBufferSize] = {};
    // Taken by every exported call for its whole exchange, so that calls from several threads run
    // one after the other.
    LinkLock m_lock;
};

// Holds the link's lock for the call it is declared in.
class CallHold : public LockHold {
public:
    explicit CallHold(CPeltaProto& proto) : LockHold(proto.m_lock) {}
};

// The one protocol object of the library.
extern constinit CPeltaProto g_proto;

}  // namespace pelta
