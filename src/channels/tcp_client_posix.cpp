// TCP channel on BSD sockets. The socket is non-blocking for its whole life; waits are polls.
#include "channels/tcp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "pelta.h"
#include "platform/clock.h"

namespace pelta {

namespace {

// What WaitFor returns when a raised cancel ended the wait.
constexpr int kWaitCancelled = -2;

// Waits until the socket reports one of `events` or the deadline passes, going on after
// interrupted waits; a raised cancel ends the wait too. Returns poll's result: > 0 with p.revents
// set, 0 when the deadline passed, kWaitCancelled, < 0 on failure.
int WaitFor(int fd, short events, const Deadline& deadline, pollfd& p, const CancelSignal* cancel)
{
    for (;;) {
        if (cancel != nullptr && cancel->Raised()) {
            return kWaitCancelled;
        }
        const uint32_t left = deadline.LeftMs();
        pollfd both[2] = {{fd, events, 0}, {cancel != nullptr ? static_cast<int>(cancel->WaitObject()) : -1, POLLIN, 0}};
        const int ready = poll(both, cancel != nullptr ? 2 : 1,
                               left > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(left));
        p = both[0];
        if (ready > 0 && p.revents == 0) {
            // The cancel's descriptor alone: the next turn reports a raise, a stale wake goes.
            if (!cancel->Raised()) {
                cancel->DropStaleWake();
            }
            continue;
        }
        if (ready > 0 || (ready < 0 && errno != EINTR) || (ready == 0 && deadline.LeftMs() == 0)) {
            return ready;
        }
    }
}

int32_t ReadErrorCode(int err)
{
    switch (err) {
    case ENOTCONN:
        return RC_NOT_CONNECTED;
    case ECONNRESET:
        return RC_CONNECTION_RESET;
    default:
        return RC_READ_FAILED;
    }
}

// Waits up to waitMs for the socket to become readable, then receives up to length bytes. A peer
// that closed the connection reads as RC_READ_FAILED.
uint32_t ReceiveWithin(int fd, uint8_t* buffer, uint32_t length, uint32_t waitMs, const CancelSignal* cancel,
                       int32_t* error)
{
    const Deadline wait = Deadline::InMs(waitMs);
    for (;;) {
        pollfd p{};
        const int ready = WaitFor(fd, POLLIN, wait, p, cancel);
        if (ready == kWaitCancelled) {
            *error = kCancelled;
            return 0;
        }
        if (ready == 0) {
            *error = RC_TIMEOUT;
            return 0;
        }
        if (ready < 0) {
            *error = RC_READ_FAILED;
            return 0;
        }
        const ssize_t n = recv(fd, buffer, length, 0);
        if (n > 0) {
            return static_cast<uint32_t>(n);
        }
        if (n == 0) {
            *error = RC_READ_FAILED;
            return 0;
        }
        // A readiness report that the receive does not confirm: keep waiting out the read wait.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *error = ReadErrorCode(errno);
            return 0;
        }
        if (wait.LeftMs() == 0) {
            *error = RC_TIMEOUT;
            return 0;
        }
    }
}

// Connects a new non-blocking socket to one address before the deadline; *fdOut gets it on
// success; a receive buffer of receiveBytes (0: the system's) is set first. Returns RC_OK,
// RC_SYSTEM_ERROR or RC_TIMEOUT.
int32_t ConnectOne(const sockaddr* peer, socklen_t size, const Deadline& deadline, uint32_t receiveBytes, int* fdOut)
{
    const int fd = socket(peer->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return RC_SYSTEM_ERROR;
    }
    const auto fail = [fd](int32_t rc) {
        close(fd);
        return rc;
    };
    if (receiveBytes != 0) {
        const int bytes = receiveBytes > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(receiveBytes);
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
            return fail(RC_SYSTEM_ERROR);
        }
    }
    if (connect(fd, peer, size) != 0) {
        // An interrupted connect goes on in the background, like one in progress.
        if (errno != EINPROGRESS && errno != EINTR) {
            return fail(RC_SYSTEM_ERROR);
        }
        pollfd p{};
        const int ready = WaitFor(fd, POLLOUT, deadline, p, nullptr);
        if (ready == 0) {
            return fail(RC_TIMEOUT);
        }
        if (ready < 0) {
            return fail(RC_SYSTEM_ERROR);
        }
        // A refused or failed attempt also reports writable; the socket's pending error tells.
        int soError = 0;
        socklen_t soSize = sizeof soError;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soSize) != 0 || soError != 0) {
            return fail(RC_SYSTEM_ERROR);
        }
    }
    *fdOut = fd;
    return RC_OK;
}

}  // namespace

int32_t CTcpClient::Connect(const char* address, uint16_t port, uint32_t timeLimitMs)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = inet_addr(address);
    m_peerAddress = peer.sin_addr.s_addr;
    m_peerPort = port;
    m_input.Clear();
    int fd = -1;
    const int32_t rc =
        ConnectOne(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, Deadline::InMs(timeLimitMs), m_receiveBufferBytes, &fd);
    if (rc == RC_OK) {
        m_socket = fd;
    }
    return rc;
}

int32_t CTcpClient::ConnectHost(const char* host, uint16_t port, uint32_t timeLimitMs)
{
    // A numeric address needs no resolver, which would allocate its list of answers.
    sockaddr_storage literal{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&literal);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&literal);
    socklen_t literalSize = 0;
    if (inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        literalSize = sizeof *v4;
    } else if (inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        literalSize = sizeof *v6;
    }
    if (literalSize != 0) {
        int fd = -1;
        const int32_t rc =
            ConnectOne(reinterpret_cast<const sockaddr*>(&literal), literalSize, Deadline::InMs(timeLimitMs), m_receiveBufferBytes, &fd);
        if (rc == RC_OK) {
            m_socket = fd;
            m_input.Clear();
        }
        return rc;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        return RC_SYSTEM_ERROR;
    }
    // Each address of the name in turn, all within the one limit: a name such as localhost has
    // an IPv6 and an IPv4 address, and the reader may listen on one of them only.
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
        int fd = -1;
        rc = ConnectOne(reinterpret_cast<const sockaddr*>(&peer), a->ai_addrlen, deadline, m_receiveBufferBytes, &fd);
        if (rc == RC_OK) {
            m_socket = fd;
            m_input.Clear();
            break;
        }
        if (rc == RC_TIMEOUT) {
            break;
        }
    }
    freeaddrinfo(found);
    return rc;
}

bool CTcpClient::ConnectedTo(const char* address, uint16_t port) const
{
    return m_socket != -1 && inet_addr(address) == m_peerAddress && port == m_peerPort;
}

void CTcpClient::Close()
{
    m_input.Clear();
    if (m_socket != -1) {
        const int fd = static_cast<int>(m_socket);
        m_socket = -1;
        close(fd);
    }
}

int32_t CTcpClient::Cancel()
{
    if (m_socket == -1) {
        return RC_INVALID_HANDLE;
    }
    m_input.Clear();
    (void)shutdown(static_cast<int>(m_socket), SHUT_WR);
    return RC_OK;
}

void CTcpClient::Drain(uint32_t bound)
{
    m_input.Clear();
    if (m_socket == -1) {
        return;
    }
    const int fd = static_cast<int>(m_socket);
    while (bound > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            return;
        }
        // The receive buffer is empty and serves as the sink.
        const uint32_t want = bound < kReceiveBufferSize ? bound : kReceiveBufferSize;
        const ssize_t n = recv(fd, m_input.Space(), want, 0);
        // A closed or failed connection stays readable forever; the drain ends there.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        bound -= static_cast<uint32_t>(n);
    }
}

void CTcpClient::DiscardInput()
{
    Drain(UINT32_MAX);
}

uint32_t CTcpClient::Write(int32_t, const uint8_t* buffer, uint32_t length, int32_t* error)
{
    *error = RC_OK;
    if (m_socket == -1 || buffer == nullptr) {
        *error = RC_INVALID_HANDLE;
        return 0;
    }
    // Input not read by now belongs to an earlier exchange, such as a reply that came after its
    // call gave up, and must not be taken as the answer to what is sent now.
    int waiting = 0;
    if (ioctl(static_cast<int>(m_socket), FIONREAD, &waiting) != 0 || waiting < 0) {
        waiting = 0;
    }
    Drain(static_cast<uint32_t>(waiting));
    ssize_t n = 0;
    do {
        // A broken connection must give a result code, never SIGPIPE in the host process.
        n = send(static_cast<int>(m_socket), buffer, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        switch (errno) {
        case ENOTCONN:
            *error = RC_NOT_CONNECTED;
            break;
        case ECONNRESET:
        case EPIPE:
            *error = RC_CONNECTION_RESET;
            break;
        default:
            *error = RC_SYSTEM_ERROR;
            break;
        }
        return 0;
    }
    const auto sent = static_cast<uint32_t>(n);
    if (sent < length) {
        *error = RC_WRITE_FAILED;
    }
    return sent;
}

uint32_t CTcpClient::ReadByte(int32_t handle, uint8_t* buffer, int32_t* error)
{
    return Read(handle, buffer, 1, error);
}

uint32_t CTcpClient::Read(int32_t, uint8_t* buffer, uint32_t length, int32_t* error)
{
    *error = RC_OK;
    if (m_socket == -1 || buffer == nullptr) {
        *error = RC_INVALID_HANDLE;
        return 0;
    }
    if (length == 0) {
        return 0;
    }
    const int fd = static_cast<int>(m_socket);
    return m_input.Serve(buffer, length, error, [&](uint8_t* space, uint32_t size, int32_t* e) {
        const uint32_t wait = m_limit != nullptr ? m_limit->Cap(kReadWaitMs) : kReadWaitMs;
        return ReceiveWithin(fd, space, size, wait, m_cancel, e);
    });
}

}  // namespace pelta
