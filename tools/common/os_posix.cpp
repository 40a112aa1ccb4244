#include "client_os.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace client {

namespace {
constexpr int kFirstMappedCom = 200;
constexpr int kLastMappedCom = 999;
}  // namespace

std::string ResolveIpv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        throw LinkSetupError("cannot resolve '" + host + "' to an IPv4 address: " + gai_strerror(rc));
    }
    char buf[INET_ADDRSTRLEN] = {};
    sockaddr_in sin{};
    static_assert(sizeof sin <= sizeof(sockaddr_storage));
    std::memcpy(&sin, res->ai_addr, sizeof sin);
    inet_ntop(AF_INET, &sin.sin_addr, buf, sizeof buf);
    freeaddrinfo(res);
    return buf;
}

std::string ComNameFor(const std::string& device)
{
    int free = 0;
    for (int n = kFirstMappedCom; n <= kLastMappedCom; ++n) {
        const std::string var = "PELTA_COM" + std::to_string(n);
        const char* mapped = std::getenv(var.c_str());
        if (mapped != nullptr && device == mapped) {
            return "COM" + std::to_string(n);
        }
        if (mapped == nullptr && free == 0) {
            free = n;
        }
    }
    if (free == 0) {
        throw LinkSetupError("no free PELTA_COMn variable (COM200 to COM999) to map " + device + " to");
    }
    const std::string var = "PELTA_COM" + std::to_string(free);
    setenv(var.c_str(), device.c_str(), 1);
    return "COM" + std::to_string(free);
}

std::string DeviceOfCom(const std::string& com)
{
    if (const char* mapped = std::getenv(("PELTA_" + com).c_str())) {
        return mapped;
    }
    return "/dev/ttyS" + std::to_string(std::stoul(com.substr(3)) - 1);
}

}  // namespace client
