#include "client_os.h"

#include <cstdlib>

namespace client {

namespace {
constexpr int kFirstMappedCom = 200;
constexpr int kLastMappedCom = 999;
}  // namespace

std::string ComNameFor(const std::string& device)
{
    int free = 0;
    for (int n = kFirstMappedCom; n <= kLastMappedCom; ++n) {
        std::string var = "PELTA_COM";
        var += std::to_string(n);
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
