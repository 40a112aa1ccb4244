#include "client_os.h"

#include "client_link.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>

namespace client {

namespace {

// Winsock counts its users per process: started once here, for the resolver, and left running.
bool StartWinsock()
{
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// "COM3" from "COM3" or "\\.\COM3" (any case), else empty.
std::string PortNameOf(const std::string& device)
{
    std::string name = device.rfind("\\\\.\\", 0) == 0 ? device.substr(4) : device;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return IsComName(name) ? name : std::string();
}

}  // namespace

std::vector<std::string> ResolveAddresses(const std::string& host)
{
    if (!StartWinsock()) {
        throw LinkSetupError("cannot resolve '" + host + "': Winsock does not start");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        throw LinkSetupError("cannot resolve '" + host + "' to an address: " + gai_strerrorA(rc));
    }
    std::vector<std::string> out;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0 &&
            std::find(out.begin(), out.end(), text) == out.end()) {
            out.emplace_back(text);
        }
    }
    freeaddrinfo(found);
    return out;
}

std::string ComNameFor(const std::string& device)
{
    const std::string name = PortNameOf(device);
    if (name.empty()) {
        throw LinkSetupError(device + " is not a serial port name: Windows names them COM1, COM2, ...");
    }
    return name;
}

std::string DeviceOfCom(const std::string& com) { return "\\\\.\\" + com; }

}  // namespace client
