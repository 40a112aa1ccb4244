// TCP channel on a non-blocking Winsock socket; the socket library is asked for version 1.1.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

#include "channels/tcp_client.h"
#include "platform/clock.h"
#include "pelta.h"

namespace pelta {

namespace {

constexpr intptr_t kNoSocket = -1;
constexpr WORD kWinsockVersion = 0x0101;

// Set by the first successful start of the socket library, never cleared: the library does not
// shut the socket library down. Sessions may open from several threads at once; a start that two
// of them make is counted by Winsock and harmless.
constinit std::atomic<bool> g_socketsStarted{false};

SOCKET AsSocket(intptr_t value)
{
    return static_cast<SOCKET>(value);
}

int32_t MapSocketError(int error, int32_t otherwise)
{
    switch (error) {
    case WSAENOTCONN:
        return RC_NOT_CONNECTED;
    case WSAECONNRESET:
        return RC_CONNECTION_RESET;
    default:
        return otherwise;
    }
}

timeval ToTimeval(uint32_t waitMs)
{
    timeval wait{};
    wait.tv_sec = static_cast<long>(waitMs / 1000u);
    wait.tv_usec = static_cast<long>((waitMs % 1000u) * 1000u);
    return wait;
}

// select() on the socket's readability; returns select's result. Winsock ignores select's first
// argument.
int WaitReadable(SOCKET s, uint32_t waitMs)
{
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(s, &readSet);
    timeval wait = ToTimeval(waitMs);
    return select(0, &readSet, nullptr, nullptr, &wait);
}

// What WaitReadableOrCancel returns when a raised cancel ended the wait.
constexpr int kWaitCancelled = -2;
// A session's wait watches its cancel in slices of this length: select() cannot wait on an event.
constexpr uint32_t kCancelSliceMs = 10;

// WaitReadable, ended early by a raised cancel (nullptr: none).
int WaitReadableOrCancel(SOCKET s, uint32_t waitMs, const CancelSignal* cancel)
{
    if (cancel == nullptr) {
        return WaitReadable(s, waitMs);
    }
    const Deadline wait = Deadline::InMs(waitMs);
    for (;;) {
        if (cancel->Raised()) {
            return kWaitCancelled;
        }
        const int ready = WaitReadable(s, wait.Cap(kCancelSliceMs));
        if (ready != 0 || wait.LeftMs() == 0) {
            return ready;
        }
    }
}

// select() on a connect in progress: the socket turns up in writeSet once connected, in
// exceptSet once the attempt failed. Returns select's result.
int WaitConnected(SOCKET s, fd_set* writeSet, fd_set* exceptSet, uint32_t waitMs)
{
    FD_ZERO(writeSet);
    FD_SET(s, writeSet);
    FD_ZERO(exceptSet);
    FD_SET(s, exceptSet);
    timeval wait = ToTimeval(waitMs);
    return select(0, nullptr, writeSet, exceptSet, &wait);
}

}  // namespace

bool CTcpClient::ConnectedTo(const char* address, uint16_t port) const
{
    return m_socket != kNoSocket && inet_addr(address) == m_peerAddress && port == m_peerPort;
}

void CTcpClient::Close()
{
    m_input.Clear();
    if (m_socket != kNoSocket) {
        (void)closesocket(AsSocket(m_socket));
        m_socket = kNoSocket;
    }
}

int32_t CTcpClient::Cancel()
{
    if (m_socket == kNoSocket) {
        return RC_INVALID_HANDLE;
    }
    // Only the sending direction: the connection stays readable until Close.
    m_input.Clear();
    (void)shutdown(AsSocket(m_socket), SD_SEND);
    return RC_OK;
}

void CTcpClient::Drain(uint32_t bound)
{
    m_input.Clear();
    if (m_socket == kNoSocket) {
        return;
    }
    const SOCKET s = AsSocket(m_socket);
    // A closed or failed connection polls readable for ever while recv gives 0 or an error: stop there.
    while (bound > 0 && WaitReadable(s, 0) > 0) {
        // The receive buffer is empty and serves as the sink.
        const uint32_t want = bound < kReceiveBufferSize ? bound : kReceiveBufferSize;
        const int got = recv(s, reinterpret_cast<char*>(m_input.Space()), static_cast<int>(want), 0);
        if (got <= 0) {
            break;
        }
        bound -= static_cast<uint32_t>(got);
    }
}

void CTcpClient::DiscardInput()
{
    Drain(UINT32_MAX);
}

uint32_t CTcpClient::Write(int32_t, const uint8_t* buffer, uint32_t length, int32_t* error)
{
    *error = RC_OK;
    if (m_socket == kNoSocket || buffer == nullptr) {
        *error = RC_INVALID_HANDLE;
        return 0;
    }
    // Input not read by now belongs to an earlier exchange, such as a reply that came after its
    // call gave up, and must not be taken as the answer to what is sent now.
    u_long waiting = 0;
    if (ioctlsocket(AsSocket(m_socket), static_cast<long>(FIONREAD), &waiting) != 0) {
        waiting = 0;
    }
    Drain(static_cast<uint32_t>(waiting));
    constexpr uint32_t kMaxSend = 0x7FFFFFFF;
    const int want = static_cast<int>(length < kMaxSend ? length : kMaxSend);
    const int sent = send(AsSocket(m_socket), reinterpret_cast<const char*>(buffer), want, 0);
    if (sent == SOCKET_ERROR) {
        // A full send buffer (WSAEWOULDBLOCK) counts as a system error like any other.
        *error = MapSocketError(WSAGetLastError(), RC_SYSTEM_ERROR);
        return 0;
    }
    const auto count = static_cast<uint32_t>(sent);
    if (count < length) {
        *error = RC_WRITE_FAILED;
    }
    return count;
}

uint32_t CTcpClient::ReadByte(int32_t handle, uint8_t* buffer, int32_t* error)
{
    return Read(handle, buffer, 1, error);
}

uint32_t CTcpClient::Read(int32_t, uint8_t* buffer, uint32_t length, int32_t* error)
{
    *error = RC_OK;
    if (m_socket == kNoSocket || buffer == nullptr) {
        *error = RC_INVALID_HANDLE;
        return 0;
    }
    if (length == 0) {
        return 0;
    }
    const SOCKET s = AsSocket(m_socket);
    return m_input.Serve(buffer, length, error, [&](uint8_t* space, uint32_t size, int32_t* e) -> uint32_t {
        const Deadline wait = Deadline::InMs(m_limit != nullptr ? m_limit->Cap(kReadWaitMs) : kReadWaitMs);
        // Receive first: on a busy link the bytes are already waiting, and the non-blocking recv
        // takes them without a select (under Wine each select is several server round trips).
        // Only an empty socket (WSAEWOULDBLOCK) waits for readiness, within what is left of the
        // read wait; a readiness that the next recv does not confirm waits on the same way.
        for (;;) {
            // A raised cancel ends the read before the next receive too: a link that streams
            // without pause never reaches the wait.
            if (m_cancel != nullptr && m_cancel->Raised()) {
                *e = kCancelled;
                return 0;
            }
            const int got = recv(s, reinterpret_cast<char*>(space), static_cast<int>(size), 0);
            if (got > 0) {
                return static_cast<uint32_t>(got);
            }
            // recv of 0: the peer closed the connection, and no socket error describes that.
            const int failure = got == 0 ? 0 : WSAGetLastError();
            if (failure != WSAEWOULDBLOCK && failure != WSAEINTR) {
                *e = failure == 0 ? RC_READ_FAILED : MapSocketError(failure, RC_READ_FAILED);
                return 0;
            }
            const uint32_t left = wait.LeftMs();
            if (left == 0) {
                *e = RC_TIMEOUT;
                return 0;
            }
            const int ready = WaitReadableOrCancel(s, left, m_cancel);
            if (ready == kWaitCancelled) {
                *e = kCancelled;
                return 0;
            }
            if (ready == 0) {
                *e = RC_TIMEOUT;
                return 0;
            }
            if (ready < 0) {
                *e = MapSocketError(WSAGetLastError(), RC_READ_FAILED);
                return 0;
            }
        }
    });
}

namespace {

bool StartSockets()
{
    if (!g_socketsStarted.load(std::memory_order_acquire)) {
        WSADATA data{};
        if (WSAStartup(kWinsockVersion, &data) != 0) {
            return false;
        }
        g_socketsStarted.store(true, std::memory_order_release);
    }
    return true;
}

// Connects a new non-blocking socket to one address within waitMs; *out gets it on success. A
// receive buffer of receiveBytes (0: the system's) is set first. Returns RC_OK, RC_SYSTEM_ERROR
// or RC_TIMEOUT.
int32_t ConnectOne(const sockaddr* peer, int size, uint32_t waitMs, uint32_t receiveBytes, SOCKET* out)
{
    const SOCKET s = socket(peer->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return RC_SYSTEM_ERROR;
    }
    const auto fail = [s](int32_t rc) {
        (void)closesocket(s);
        return rc;
    };
    if (receiveBytes != 0) {
        const int bytes = receiveBytes > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(receiveBytes);
        if (setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) != 0) {
            return fail(RC_SYSTEM_ERROR);
        }
    }
    u_long nonBlocking = 1;
    (void)ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking);
    if (connect(s, peer, size) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return fail(RC_SYSTEM_ERROR);
        }
        fd_set writable;
        fd_set failed;
        const int ready = WaitConnected(s, &writable, &failed, waitMs);
        if (ready == 0) {
            return fail(RC_TIMEOUT);
        }
        // A refused or otherwise failed attempt shows in the exception set.
        if (ready < 0 || FD_ISSET(s, &failed) || !FD_ISSET(s, &writable)) {
            return fail(RC_SYSTEM_ERROR);
        }
    }
    *out = s;
    return RC_OK;
}

}  // namespace

int32_t CTcpClient::Connect(const char* address, uint16_t port, uint32_t timeLimitMs)
{
    if (!StartSockets()) {
        return RC_SYSTEM_ERROR;
    }
    m_input.Clear();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = inet_addr(address);
    m_peerAddress = peer.sin_addr.s_addr;
    m_peerPort = port;
    SOCKET s = INVALID_SOCKET;
    const int32_t rc = ConnectOne(reinterpret_cast<const sockaddr*>(&peer), sizeof(peer), timeLimitMs, m_receiveBufferBytes, &s);
    if (rc == RC_OK) {
        m_socket = static_cast<intptr_t>(s);
    }
    return rc;
}

int32_t CTcpClient::ConnectHost(const char* host, uint16_t port, uint32_t timeLimitMs)
{
    if (!StartSockets()) {
        return RC_SYSTEM_ERROR;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        return RC_SYSTEM_ERROR;
    }
    // Each address of the name in turn, all within the one limit.
    const Deadline deadline = Deadline::InMs(timeLimitMs);
    int32_t rc = RC_SYSTEM_ERROR;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        sockaddr_storage peer{};
        if (a->ai_addrlen > sizeof peer || (a->ai_family != AF_INET && a->ai_family != AF_INET6)) {
            continue;
        }
        std::memcpy(&peer, a->ai_addr, a->ai_addrlen);
        if (a->ai_family == AF_INET) {
            reinterpret_cast<sockaddr_in*>(&peer)->sin_port = htons(port);
        } else {
            reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = htons(port);
        }
        SOCKET s = INVALID_SOCKET;
        rc = ConnectOne(reinterpret_cast<const sockaddr*>(&peer), static_cast<int>(a->ai_addrlen), deadline.LeftMs(), m_receiveBufferBytes, &s);
        if (rc == RC_OK) {
            m_socket = static_cast<intptr_t>(s);
            m_input.Clear();
            break;
        }
        if (rc == RC_TIMEOUT || deadline.LeftMs() == 0) {
            rc = RC_TIMEOUT;
            break;
        }
    }
    freeaddrinfo(found);
    return rc;
}

}  // namespace pelta
