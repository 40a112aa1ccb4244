// The COMn names of serial devices: the name a device path can be given, the device a name
// stands for. os_posix.cpp and os_win32.cpp.
#pragma once

#include <stdexcept>
#include <string>

namespace client {

// A device path that cannot be given a port name.
struct LinkSetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The COMn name under which the library opens `device`. POSIX: the one PELTA_COMn already maps
// to it, else the first free PELTA_COMn from COM200 up, set in this process's environment (the low
// numbers stay for the names a user sets); throws LinkSetupError when none is free. Win32: the
// port's own name (COMn, or \\.\COMn); another device path throws, as Windows opens serial ports
// by name.
std::string ComNameFor(const std::string& device);

// The device that COMn opens: PELTA_COMn, else /dev/ttyS<n-1> (POSIX); \\.\COMn (Win32).
std::string DeviceOfCom(const std::string& com);

}  // namespace client
