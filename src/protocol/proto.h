// The protocol object: one link context with both channels, the current one, the two frame
// buffers and the lock that serialises calls on it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "channels/com_port.h"
#include "channels/device.h"
#include "channels/tcp_client.h"
#include "platform/cancel.h"
#include "platform/lock.h"
#include "protocol/frame.h"
#include "protocol/trace.h"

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

    // ---- opening and closing ----

    // Checks the port name, opens the serial channel and makes it current; *handle gets its
    // handle on success.
    int32_t OpenSerial(const char* name, int32_t* handle);
    // Makes the TCP channel current, connected to address and port: a connection to this very
    // reader is kept, one to another reader is closed first. *handle gets the socket on success.
    int32_t OpenTcp(const char* address, uint16_t port, uint32_t timeLimitMs, int32_t* handle);
    // Cancels and closes the current channel, which stays current without a handle.
    int32_t Close(int32_t handle);
    // Makes a channel of the caller's current (nullptr for none), as tests and tools that bring
    // their own channel do. The protocol object does not own it.
    void Attach(IDevice* device) { m_pDevice = device; }
    // Reads PELTA_TRACE for the link on `channel`, as every open does.
    void OpenTrace(const char* channel) { m_trace.Open(channel); }
    // Makes every wait of this link end with kCancelled while the signal is raised, as a session's
    // cancel does (nullptr: none, as on the default link). The signal must outlive the link's use.
    void WatchCancel(const CancelSignal* signal)
    {
        m_cancel = signal;
        m_tcpClient.WatchCancel(signal);
        m_comPort.WatchCancel(signal);
    }
    IDevice* Device() const { return m_pDevice; }
    CTcpClient& Tcp() { return m_tcpClient; }
    CComPort& Serial() { return m_comPort; }

    // ---- the handle check ----

    // Handle -1, no current channel, or a handle other than the current channel's: RC_INVALID_HANDLE.
    int32_t CheckHandle(int32_t handle) const;
    // The channel half of CheckHandle, for functions that test arguments between the two halves.
    int32_t CheckChannel(int32_t handle) const;

    // ---- framed exchanges ----

    // The request is built in TxFrame() from offset 0; the reply is found in RxFrame().
    uint8_t* TxFrame() { return m_txFrame; }
    const uint8_t* RxFrame() const { return m_rxFrame; }
    // Sets every byte of the two frame buffers, for tests that start from known contents.
    void FillFrames(uint8_t txByte, uint8_t rxByte);
    // Seals and writes the request, then awaits the reply of the same command code, settleMs
    // after the write for a reader that needs the time before it answers. The time limit counts
    // from the end of that pause.
    int32_t Transact(int32_t handle, int32_t timeLimitMs, uint32_t settleMs = 0);
    // Seals and writes the request; awaits nothing.
    int32_t SendOnly(int32_t handle);
    // Awaits one intact frame of `command` into the receive buffer; *countOut gets its length.
    int32_t ReceiveFrame(int32_t handle, uint32_t* countOut, int32_t timeLimitMs, uint16_t command);
    // The next frame of a reply that comes in several, of the same command code.
    int32_t NextFrame(int32_t handle, int32_t timeLimitMs, uint16_t command)
    {
        uint32_t count = 0;
        return ReceiveFrame(handle, &count, timeLimitMs, command);
    }
    // Discards the channel's unread input and reports the frame just received as malformed.
    int32_t RejectFrame();

    // ---- raw bytes outside the frame format ----

    // Writes bytes as they stand.
    int32_t WriteRaw(int32_t handle, const uint8_t* bytes, uint32_t length);
    // Awaits one byte until limitMs from start (on the clock) have passed; a channel failure other
    // than an empty wait ends it at once.
    int32_t ReadRawByte(int32_t handle, uint32_t start, uint32_t limitMs, uint8_t* byte);

    // The lock every exported call holds for its whole exchange.
    LinkLock& Lock() { return m_lock; }

private:
    enum class Step { kWhole, kWholeAtHand, kMiss, kEmpty };
    int32_t Unfinished(int32_t rc);
    // Takes a whole frame of the command from the head of the input at hand; k gets its length
    // and *check the XOR of its bytes.
    bool Cancelled() const { return m_cancel != nullptr && m_cancel->Raised(); }
    bool TakeFrameAtHand(uint16_t command, uint32_t& k, uint8_t* check);
    // One pass of the hunt from the header on: a whole frame of the command (k bytes, read here or
    // taken from the input at hand), a byte that misses, or a read that brought nothing (with
    // *error set). The channel's waits are capped at limit until a header has come.
    Step HuntStep(int32_t handle, uint16_t command, uint32_t& k, int32_t* error, const Deadline& limit);

    CTcpClient m_tcpClient;
    CComPort m_comPort;
    IDevice* m_pDevice = nullptr;
    const CancelSignal* m_cancel = nullptr;
    uint8_t m_txFrame[kBufferSize] = {};
    uint8_t m_rxFrame[kBufferSize] = {};
    LinkLock m_lock;
    FrameTrace m_trace;
};

// The library's default protocol object, the one the exported functions use.
extern constinit CPeltaProto g_proto;

// A link: the protocol object and the caller's handle, as every command and shared helper takes
// it. Only the exported functions name the default object.
struct Link {
    CPeltaProto& proto;
    int32_t handle;
};

// Holds a protocol object's lock for the call it is declared in.
class CallHold : public LockHold {
public:
    explicit CallHold(CPeltaProto& proto) : LockHold(proto.Lock()) {}
};

// Runs a command on the default link under its lock: the whole body of a compatible function.
template <class... P>
int32_t OnDefault(int32_t handle, int32_t (*command)(Link, P...), std::type_identity_t<P>... args)
{
    const CallHold held(g_proto);
    return command(Link{g_proto, handle}, args...);
}

}  // namespace pelta
