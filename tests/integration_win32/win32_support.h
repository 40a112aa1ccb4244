// Helpers of the Windows channel tests: Wine detection and the reader's side of a link.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/script_channel.h"

namespace pelta::test {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool UnderWine();

// Starts Winsock for the test program's own sockets (the library starts its own).
void StartSockets();

// The reader's end of a link: a blocking loopback socket with bounded waits.
class Peer {
public:
    Peer() = default;
    explicit Peer(SOCKET s) : m_socket(s) {}
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    Peer(Peer&& other) noexcept : m_socket(other.m_socket) { other.m_socket = INVALID_SOCKET; }
    Peer& operator=(Peer&& other) noexcept;
    ~Peer() { Close(); }

    // Connects to 127.0.0.1:port; false on failure.
    bool Connect(uint16_t port);
    // Starts a non-blocking connection to 127.0.0.1:port and leaves it to complete or hang.
    void StartConnect(uint16_t port);
    bool Send(const Bytes& bytes);
    // Collects up to n bytes, giving up after waitMs without a new byte.
    Bytes Receive(size_t n, uint32_t waitMs = 2000);
    // Closes the connection with a reset instead of an orderly close.
    void Reset();
    void Close();
    bool IsOpen() const { return m_socket != INVALID_SOCKET; }

private:
    SOCKET m_socket = INVALID_SOCKET;
};

// Runs call while peer answers it from a second thread: the peer waits for request, then sends
// reply. The reply must follow the request, since a write purges whatever input came before it.
int32_t AnsweredCall(Peer& peer, const Bytes& request, const Bytes& reply, const std::function<int32_t()>& call);

// A loopback listener on a free port.
class Listener {
public:
    explicit Listener(int backlog = 4);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

    uint16_t port() const { return m_port; }
    // Waits up to waitMs for a connection; the returned peer is closed when none came.
    Peer Accept(uint32_t waitMs = 2000);
    void Close();

private:
    SOCKET m_socket = INVALID_SOCKET;
    uint16_t m_port = 0;
};

// An environment variable, empty when unset.
std::string Env(const char* name);

}  // namespace pelta::test
