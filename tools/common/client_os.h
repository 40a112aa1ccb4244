// What a link needs from the operating system before the library opens it: a host name's IPv4
// address, and a COMn name for a device path. POSIX.
#pragma once

#include <stdexcept>
#include <string>

namespace client {

// A name that does not resolve, or a device path that cannot be given a port name.
struct LinkSetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The first IPv4 address of `host` (a name or dotted IPv4) through getaddrinfo. Throws
// LinkSetupError with the resolver's sentence.
std::string ResolveIpv4(const std::string& host);

// The COMn name under which the library opens `device`: the one PELTA_COMn already maps to it,
// else the first free PELTA_COMn from COM200 up, set in this process's environment. The low
// numbers stay for the names a user sets. Throws LinkSetupError when none is free.
std::string ComNameFor(const std::string& device);

// The device that COMn opens: PELTA_COMn, else /dev/ttyS<n-1>.
std::string DeviceOfCom(const std::string& com);

}  // namespace client
