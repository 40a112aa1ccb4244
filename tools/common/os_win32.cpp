#include "client_os.h"

#include "client_link.h"

#include <algorithm>
#include <cctype>

namespace client {

namespace {

// "COM3" from "COM3" or "\\.\COM3" (any case), else empty.
std::string PortNameOf(const std::string& device)
{
    std::string name = device.rfind("\\\\.\\", 0) == 0 ? device.substr(4) : device;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return IsComName(name) ? name : std::string();
}

}  // namespace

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
