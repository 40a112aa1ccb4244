// Real peers for the POSIX channels: a pty pair whose master plays the reader on a serial line,
// and loopback TCP listeners. Everything stays on this host (ptys and 127.0.0.1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace pelta::test {

using Bytes = std::vector<uint8_t>;

// Writes all bytes to a descriptor; false on failure.
bool SendAll(int fd, const Bytes& bytes);
// Reads until n bytes came, the peer closed, or limitMs passed; returns what came.
Bytes ReceiveUpTo(int fd, size_t n, int limitMs);
// Milliseconds on the monotonic clock, for loose bounds on real waits.
int64_t NowMs();

// A pty pair. The slave's path is what the library opens; the test holds the master.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_master >= 0 && m_slave >= 0; }
    int master() const { return m_master; }
    // The test's own descriptor of the slave, for tcgetattr and queue checks.
    int slave() const { return m_slave; }
    const char* path() const { return m_path.c_str(); }
    void CloseMaster();
    // Waits until the slave's input queue holds at least n bytes.
    bool WaitForInput(size_t n, int limitMs) const;

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

// A TCP listener on 127.0.0.1 with a kernel-chosen port.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 8);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool ok() const { return m_fd >= 0; }
    uint16_t port() const { return m_port; }
    // An accepted connection's descriptor (the caller closes it), or -1 after limitMs.
    int Accept(int limitMs) const;

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port on 127.0.0.1 that is bound but never listened on, so connections to it are refused.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    bool ok() const { return m_fd >= 0; }
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Resets a connection: closes it with a zero linger, so the other end gets an RST.
void ResetConnection(int fd);

// A reader on the far side of a descriptor that answers one request: it reads requestSize bytes,
// keeps them in `request`, then writes `reply`. Joined by the destructor.
class OneShotReader {
public:
    OneShotReader(int fd, size_t requestSize, Bytes reply, int limitMs = 3000);
    ~OneShotReader();
    OneShotReader(const OneShotReader&) = delete;
    OneShotReader& operator=(const OneShotReader&) = delete;
    // Waits for the thread and returns the request it saw.
    const Bytes& Join();

private:
    Bytes m_request;
    std::thread m_thread;
};

}  // namespace pelta::test
