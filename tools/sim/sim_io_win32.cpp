// The link of pelta-sim on Windows: a TCP listener through Winsock, served by one select loop.
// There is no pseudo-terminal here; Ctrl-C, Ctrl-Break and a console close stop the loop.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <vector>

#include "sim_output.h"

namespace sim {
namespace {

std::atomic<bool> g_stop{false};

BOOL WINAPI OnConsoleEvent(DWORD)
{
    g_stop = true;
    return TRUE;
}

bool SetNonBlocking(SOCKET s)
{
    u_long on = 1;
    return ioctlsocket(s, static_cast<long>(FIONBIO), &on) == 0;
}

// The listening socket on an IPv4 or an IPv6 address ("::1"); the port it got goes to bound.
SOCKET OpenListener(const std::string& address, uint16_t port, uint16_t& bound)
{
    sockaddr_storage a{};
    int size = 0;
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
        return INVALID_SOCKET;
    }
    const SOCKET s = socket(a.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return s;
    }
    // One owner of a port at a time, as a listener should be.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    int len = size;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 || !SetNonBlocking(s)) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    bound = ntohs(a.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return s;
}

int Fail(const std::string& what)
{
    std::cerr << "pelta-sim: " << what << ": Winsock error " << WSAGetLastError() << '\n';
    return 1;
}

}  // namespace

int Serve(const Options& opt)
{
    if (opt.pty) {
        std::cerr << "pelta-sim: --pty needs a POSIX system; on Windows use --tcp PORT\n(see pelta-sim --help)\n";
        return 2;
    }
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        std::cerr << "pelta-sim: Winsock cannot start\n";
        return 1;
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

    uint16_t bound = 0;
    const SOCKET listener = OpenListener(opt.bind, opt.port, bound);
    if (listener == INVALID_SOCKET) {
        const int rc = Fail("cannot listen on " + opt.bind + ":" + std::to_string(opt.port));
        WSACleanup();
        return rc;
    }
    std::cout << "tcp " << (opt.bind.find(':') != std::string::npos ? "[" + opt.bind + "]" : opt.bind) << ":" << bound
                  << std::endl;

    Reader reader(opt.config);
    Output output(opt.lineRate);
    std::vector<Chunk> chunks;
    const uint64_t startUs = NowUs();
    auto nowMs = [&] { return (NowUs() - startUs) / 1000u; };
    SOCKET link = INVALID_SOCKET;
    auto closeLink = [&] {
        if (link != INVALID_SOCKET) {
            closesocket(link);
            link = INVALID_SOCKET;
        }
        reader.LinkReset();
        output.Clear();
        if (opt.verbose) {
            std::cerr << "link closed\n";
        }
    };
    const Output::Writer write = [&](const uint8_t* data, size_t n) -> std::ptrdiff_t {
        const int w = send(link, reinterpret_cast<const char*>(data), static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
        if (w >= 0) {
            return w;
        }
        return WSAGetLastError() == WSAEWOULDBLOCK ? Output::kWouldBlock : Output::kFailed;
    };

    char buf[4096];
    while (!g_stop) {
        const uint64_t now = NowUs();
        // The next stream frame is produced only once the output has drained.
        if (link != INVALID_SOCKET && output.Empty()) {
            reader.Poll(nowMs(), chunks);
            output.Add(chunks, now);
        }
        // Short waits: the console handler runs on a thread of its own and only sets the flag.
        const int64_t waitUs = LoopWaitUs(output, reader, link != INVALID_SOCKET, now, nowMs());
        // Requests are not read while the replies to earlier ones wait for a client that does
        // not read them: the client's own sends then stall, and memory stays bounded.
        const bool takeInput = !output.Full();
        if (link != INVALID_SOCKET && !takeInput) {
            reader.InputHeld(nowMs());
        }
        fd_set readable;
        fd_set writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(listener, &readable);
        if (link != INVALID_SOCKET && takeInput) {
            FD_SET(link, &readable);
        }
        if (link != INVALID_SOCKET && output.Blocked()) {
            FD_SET(link, &writable);
        }
        timeval tv{static_cast<long>(waitUs / 1000000), static_cast<long>(waitUs % 1000000)};
        const int ready = select(0, &readable, &writable, nullptr, &tv);
        if (ready == SOCKET_ERROR) {
            closeLink();
            closesocket(listener);
            const int rc = Fail("select");
            WSACleanup();
            return rc;
        }
        // The served link first: a client that closed and at once connects again must find the
        // old link gone, not be turned away as a second client.
        if (ready > 0 && link != INVALID_SOCKET && FD_ISSET(link, &readable)) {
            const int n = recv(link, buf, sizeof buf, 0);
            if (n > 0) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(buf);
                if (opt.verbose) {
                    LogHex("<", bytes, static_cast<size_t>(n));
                }
                reader.Input(bytes, static_cast<size_t>(n), nowMs(), chunks);
                output.Add(chunks, NowUs());
            } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
                closeLink();
            }
        }
        if (ready > 0 && FD_ISSET(listener, &readable)) {
            const SOCKET client = accept(listener, nullptr, nullptr);
            if (client != INVALID_SOCKET && link == INVALID_SOCKET && SetNonBlocking(client)) {
                link = client;
                // A reply can go out in pieces (the noise and gap faults): without this, Nagle holds
                // the second piece until the peer's delayed acknowledgement, some 40 ms a reply.
                const BOOL one = TRUE;
                setsockopt(link, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
                if (opt.verbose) {
                    std::cerr << "link open\n";
                }
            } else if (client != INVALID_SOCKET) {
                // The reader has one host port: a second client is closed at once.
                closesocket(client);
                if (opt.verbose) {
                    std::cerr << "second client closed\n";
                }
            }
        }
        if (link != INVALID_SOCKET && !output.Flush(write, opt.verbose, NowUs())) {
            closeLink();
        }
    }

    closeLink();
    closesocket(listener);
    WSACleanup();
    return 0;
}

}  // namespace sim
