#include "win32_support.h"

#include <windows.h>

#include <cstdlib>
#include <thread>

namespace pelta::test {

bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void StartSockets()
{
    static bool started = false;
    if (!started) {
        WSADATA data{};
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool Readable(SOCKET s, uint32_t waitMs)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{static_cast<long>(waitMs / 1000u), static_cast<long>((waitMs % 1000u) * 1000u)};
    return select(0, &set, nullptr, nullptr, &wait) > 0;
}

}  // namespace

Peer& Peer::operator=(Peer&& other) noexcept
{
    if (this != &other) {
        Close();
        m_socket = other.m_socket;
        other.m_socket = INVALID_SOCKET;
    }
    return *this;
}

bool Peer::Connect(uint16_t port)
{
    StartSockets();
    Close();
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in a = Loopback(port);
    if (m_socket == INVALID_SOCKET || connect(m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
        Close();
        return false;
    }
    return true;
}

void Peer::StartConnect(uint16_t port)
{
    StartSockets();
    Close();
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long nonBlocking = 1;
    ioctlsocket(m_socket, static_cast<long>(FIONBIO), &nonBlocking);
    const sockaddr_in a = Loopback(port);
    (void)connect(m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
}

bool Peer::Send(const Bytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = send(m_socket, reinterpret_cast<const char*>(bytes.data() + done),
                           static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

Bytes Peer::Receive(size_t n, uint32_t waitMs)
{
    Bytes got;
    while (got.size() < n && Readable(m_socket, waitMs)) {
        char buffer[512];
        const size_t want = n - got.size() < sizeof(buffer) ? n - got.size() : sizeof(buffer);
        const int r = recv(m_socket, buffer, static_cast<int>(want), 0);
        if (r <= 0) {
            break;
        }
        got.insert(got.end(), buffer, buffer + r);
    }
    return got;
}

void Peer::Reset()
{
    if (m_socket != INVALID_SOCKET) {
        linger hard{1, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof(hard));
        Close();
    }
}

void Peer::Close()
{
    if (m_socket != INVALID_SOCKET) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
}

Listener::Listener(int backlog)
{
    StartSockets();
    m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Loopback(0);
    int size = sizeof(a);
    if (m_socket == INVALID_SOCKET || bind(m_socket, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0 ||
        listen(m_socket, backlog) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        Close();
        return;
    }
    m_port = ntohs(a.sin_port);
}

Listener::~Listener()
{
    Close();
}

Peer Listener::Accept(uint32_t waitMs)
{
    if (m_socket == INVALID_SOCKET || !Readable(m_socket, waitMs)) {
        return Peer();
    }
    return Peer(accept(m_socket, nullptr, nullptr));
}

void Listener::Close()
{
    if (m_socket != INVALID_SOCKET) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
}

int32_t AnsweredCall(Peer& peer, const Bytes& request, const Bytes& reply, const std::function<int32_t()>& call)
{
    std::thread answer([&] {
        if (peer.Receive(request.size()) == request) {
            peer.Send(reply);
        }
    });
    const int32_t rc = call();
    answer.join();
    return rc;
}

}  // namespace pelta::test
