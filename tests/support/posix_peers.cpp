#include "support/posix_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

namespace pelta::test {

namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Binds a new TCP socket to 127.0.0.1 on a kernel-chosen port; -1 on failure.
int BindLoopback(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a = Loopback(0);
    socklen_t size = sizeof a;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool SendAll(int fd, const Bytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
            if (w <= 0) {
                return false;
            }
            done += static_cast<size_t>(w);
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

Bytes ReceiveUpTo(int fd, size_t n, int limitMs)
{
    Bytes out;
    const int64_t end = NowMs() + limitMs;
    while (out.size() < n) {
        const int64_t left = end - NowMs();
        if (left <= 0) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        uint8_t buf[256];
        const size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
        const ssize_t got = read(fd, buf, want);
        if (got <= 0) {
            break;
        }
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

PtyPair::PtyPair()
{
    char name[128] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_path = name;
}

PtyPair::~PtyPair()
{
    CloseMaster();
    if (m_slave >= 0) {
        close(m_slave);
    }
}

void PtyPair::CloseMaster()
{
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
}

bool PtyPair::WaitForInput(size_t n, int limitMs) const
{
    const int64_t end = NowMs() + limitMs;
    for (;;) {
        int queued = 0;
        if (ioctl(m_slave, FIONREAD, &queued) == 0 && queued >= 0 && static_cast<size_t>(queued) >= n) {
            return true;
        }
        if (NowMs() >= end) {
            return false;
        }
        poll(nullptr, 0, 2);
    }
}

LoopbackListener::LoopbackListener(int backlog)
{
    m_fd = BindLoopback(m_port);
    if (m_fd >= 0 && listen(m_fd, backlog) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

LoopbackListener::~LoopbackListener()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

int LoopbackListener::Accept(int limitMs) const
{
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, limitMs) <= 0) {
        return -1;
    }
    return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

RefusingPort::RefusingPort() { m_fd = BindLoopback(m_port); }

RefusingPort::~RefusingPort()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void ResetConnection(int fd)
{
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

OneShotReader::OneShotReader(int fd, size_t requestSize, Bytes reply, int limitMs)
    : m_thread([this, fd, requestSize, reply = std::move(reply), limitMs] {
          m_request = ReceiveUpTo(fd, requestSize, limitMs);
          if (m_request.size() == requestSize) {
              SendAll(fd, reply);
          }
      })
{
}

OneShotReader::~OneShotReader()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

const Bytes& OneShotReader::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_request;
}

}  // namespace pelta::test
