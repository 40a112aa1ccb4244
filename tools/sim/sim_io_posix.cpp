// The link of pelta-sim on POSIX: a loopback TCP listener or a pseudo-terminal, served by one
// ppoll loop that also takes SIGINT and SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "sim_output.h"

namespace sim {
namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

bool SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The listening socket on an IPv4 or an IPv6 address ("::1"); the port it got goes to bound.
int OpenListener(const std::string& address, uint16_t port, uint16_t& bound)
{
    sockaddr_storage a{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        size = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        size = sizeof *v6;
    } else {
        errno = EINVAL;
        return -1;
    }
    const int fd = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = size;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || !SetNonBlocking(fd)) {
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    bound = ntohs(a.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return fd;
}

// Makes the pty pair. The emulator keeps the terminal side open itself so that the master never
// sees a hang-up while no client has the port open; the terminal is raw, 115200 8N2.
bool OpenPty(int& master, int& slave, std::string& path)
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return false;
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        return false;
    }
    path = name;
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        return false;
    }
    termios t{};
    if (tcgetattr(slave, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CSTOPB | CLOCAL | CREAD;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    return tcsetattr(slave, TCSANOW, &t) == 0 && SetNonBlocking(master);
}

int Fail(const std::string& what)
{
    std::cerr << "pelta-sim: " << what << ": " << std::strerror(errno) << '\n';
    return 1;
}

}  // namespace

int Serve(const Options& opt)
{
    // SIGINT and SIGTERM are taken only inside ppoll, so none is lost between a test and a wait.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int listener = -1;
    int link = -1;
    int ptySlave = -1;
    std::string ptyPath;
    if (opt.tcp) {
        uint16_t bound = 0;
        listener = OpenListener(opt.bind, opt.port, bound);
        if (listener < 0) {
            return Fail("cannot listen on " + opt.bind + ":" + std::to_string(opt.port));
        }
        std::cout << "tcp " << (opt.bind.find(':') != std::string::npos ? "[" + opt.bind + "]" : opt.bind) << ":" << bound
                  << std::endl;
    } else {
        if (!OpenPty(link, ptySlave, ptyPath)) {
            return Fail("cannot make a pseudo-terminal");
        }
        if (!opt.link.empty()) {
            struct stat st {};
            // An old link of ours may be replaced; any other file is left alone.
            if (lstat(opt.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                unlink(opt.link.c_str());
            }
            if (symlink(ptyPath.c_str(), opt.link.c_str()) != 0) {
                return Fail("cannot make the link " + opt.link);
            }
        }
        std::cout << "pty " << (opt.link.empty() ? ptyPath : opt.link) << std::endl;
    }

    Reader reader(opt.config);
    Output output(opt.lineRate);
    std::vector<Chunk> chunks;
    const uint64_t startUs = NowUs();
    auto nowMs = [&] { return (NowUs() - startUs) / 1000u; };
    const bool socketLink = opt.tcp;
    auto closeLink = [&] {
        if (socketLink && link >= 0) {
            close(link);
            link = -1;
        }
        reader.LinkReset();
        output.Clear();
        if (opt.verbose) {
            std::cerr << "link closed\n";
        }
    };
    const Output::Writer write = [&](const uint8_t* data, size_t n) -> std::ptrdiff_t {
        const ssize_t w = socketLink ? send(link, data, n, MSG_NOSIGNAL) : ::write(link, data, n);
        if (w >= 0) {
            return w;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Output::kWouldBlock : Output::kFailed;
    };

    uint8_t buf[4096];
    while (g_stop == 0) {
        const uint64_t now = NowUs();
        // The next stream frame is produced only once the output has drained.
        if (link >= 0 && output.Empty()) {
            reader.Poll(nowMs(), chunks);
            output.Add(chunks, now);
        }
        const int64_t waitUs = LoopWaitUs(output, reader, link >= 0, now, nowMs());
        // Requests are not read while the replies to earlier ones wait for a client that does
        // not read them: the client's own sends then stall, and memory stays bounded.
        const bool takeInput = !output.Full();
        if (!takeInput) {
            reader.InputHeld(nowMs());
        }
        pollfd fds[2];
        nfds_t nfds = 0;
        int linkIndex = -1;
        int listenerIndex = -1;
        if (link >= 0) {
            linkIndex = static_cast<int>(nfds);
            fds[nfds++] = pollfd{link, static_cast<short>((takeInput ? POLLIN : 0) | (output.Blocked() ? POLLOUT : 0)), 0};
        }
        if (listener >= 0) {
            listenerIndex = static_cast<int>(nfds);
            fds[nfds++] = pollfd{listener, POLLIN, 0};
        }
        const timespec ts{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
        const int ready = ppoll(fds, nfds, &ts, &waitMask);
        if (ready < 0 && errno != EINTR) {
            return Fail("poll");
        }
        if (g_stop != 0) {
            break;
        }
        // The served link first: a client that closed and at once connects again must find the
        // old link gone, not be turned away as a second client.
        if (ready > 0 && linkIndex >= 0 && (fds[linkIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
            (takeInput || (fds[linkIndex].revents & POLLIN) == 0)) {
            const ssize_t n = read(link, buf, sizeof buf);
            if (n > 0) {
                if (opt.verbose) {
                    LogHex("<", buf, static_cast<size_t>(n));
                }
                reader.Input(buf, static_cast<size_t>(n), nowMs(), chunks);
                output.Add(chunks, NowUs());
            } else if (socketLink && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
                closeLink();
            }
        }
        if (ready > 0 && listenerIndex >= 0 && (fds[listenerIndex].revents & POLLIN) != 0) {
            const int client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0 && link < 0) {
                link = client;
                // A reply can go out in pieces (the noise and gap faults): without this, Nagle holds
                // the second piece until the peer's delayed acknowledgement, some 40 ms a reply.
                const int one = 1;
                setsockopt(link, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                if (opt.verbose) {
                    std::cerr << "link open\n";
                }
            } else if (client >= 0) {
                // The reader has one host port: a second client is closed at once.
                close(client);
                if (opt.verbose) {
                    std::cerr << "second client closed\n";
                }
            }
        }
        if (link >= 0 && !output.Flush(write, opt.verbose, NowUs())) {
            closeLink();
        }
    }

    if (link >= 0) {
        close(link);
    }
    if (ptySlave >= 0) {
        close(ptySlave);
    }
    if (listener >= 0) {
        close(listener);
    }
    if (!opt.link.empty()) {
        unlink(opt.link.c_str());
    }
    return 0;
}

}  // namespace sim
