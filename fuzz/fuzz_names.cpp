// libFuzzer target: the names a caller gives the library, the serial port name with its mapping to
// a device node, and the UTF-16 name of the sensitivity capture file.
//
// Input layout: byte 0 picks the kind (bit 0 set: a capture name, else a port name); the rest is
// the name: for a port, narrow characters up to the first NUL; for a capture file, UTF-16 code
// units, two bytes each, least significant first, up to the first zero unit.
//
// Port names: the mapping never writes past its buffer, maps nothing that is not "COM" and digits
// (or a name the environment maps), refuses names longer than 123 characters, and otherwise
// yields /dev/ttyS and the number minus one.
// Capture names: the name is put under a scratch directory with every '/' replaced, so that the
// fuzzer creates files there and nowhere else. A name opens exactly when it is valid UTF-16 whose
// UTF-8 form fits a path, and then the file exists under that UTF-8 name.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "channels/com_port.h"
#include "pelta.h"
#include "platform/capture_file.h"

namespace {

std::string g_dir;

[[noreturn]] void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    abort();
}

// The reference encoding: UTF-16 units to UTF-8; false for a lone surrogate.
bool Utf8(const std::u16string& units, std::string& out)
{
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

void EmptyScratch()
{
    DIR* d = opendir(g_dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            unlink((g_dir + "/" + e->d_name).c_str());
        }
    }
    closedir(d);
}

void PortName(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str();  // up to the first NUL
    // The buffer sits between guard bytes that must stay as they are.
    char area[8 + pelta::CComPort::kDevicePathSize + 8];
    std::memset(area, 0x5C, sizeof area);
    char* buffer = area + 8;
    const char* path = pelta::CComPort::DevicePath(name.c_str(), buffer);
    for (size_t i = 0; i < 8; ++i) {
        if (area[i] != 0x5C || area[sizeof area - 1 - i] != 0x5C) {
            Fail("the device path ran past its buffer", name);
        }
    }
    const bool mapped = name.find('=') == std::string::npos && name.size() <= pelta::CComPort::kMaxNameLength &&
                        std::getenv(("PELTA_" + name).c_str()) != nullptr && name.compare(0, 3, "COM") == 0;
    if (name.size() > pelta::CComPort::kMaxNameLength || name.compare(0, 3, "COM") != 0) {
        if (path != nullptr) {
            Fail("a name that is not a port name mapped to a device", name);
        }
        return;
    }
    if (mapped) {
        if (path == nullptr || std::strcmp(path, std::getenv(("PELTA_" + name).c_str())) != 0) {
            Fail("a name the environment maps did not take the mapping", name);
        }
        return;
    }
    const std::string digits = name.substr(3);
    const bool number = !digits.empty() && digits.size() <= 9 &&
                        digits.find_first_not_of("0123456789") == std::string::npos &&
                        digits.find_first_not_of('0') != std::string::npos;
    if (!number) {
        if (path != nullptr) {
            Fail("a name without a port number mapped to a device", name);
        }
        return;
    }
    if (path == nullptr) {
        Fail("a port number mapped to no device", name);
    }
    const std::string expected = "/dev/ttyS" + std::to_string(std::stoul(digits) - 1);
    if (expected != path) {
        Fail("a port number mapped to the wrong device", name + " -> " + path);
    }
}

void CaptureName(const uint8_t* data, size_t size)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t u = char16_t(data[i] | data[i + 1] << 8);
        if (u == 0) {
            break;
        }
        if (u == u'/') {
            u = u'_';
        }
        units += u;
    }
    const std::u16string full = std::u16string(g_dir.begin(), g_dir.end()) + u"/" + units;
    std::string utf8;
    const bool valid = Utf8(full, utf8) && utf8.size() < PATH_MAX;

    pelta::CaptureFile file;
    const int32_t rc = file.Open(full.c_str());
    if (rc != RC_OK && rc != RC_INVALID_PARAM) {
        Fail("an open gave another result than OK or INVALID_PARAM", std::to_string(rc));
    }
    if (rc == RC_OK && !valid) {
        Fail("a name that is not valid UTF-16 or too long opened", utf8);
    }
    if (rc == RC_OK) {
        struct stat st {};
        if (stat(utf8.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            Fail("the file opened is not under the name's UTF-8 form", utf8);
        }
    }
    file.Close();
    if (rc == RC_OK) {
        EmptyScratch();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/pelta-fuzz-names-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        abort();
    }
    g_dir = dir;
    // A few mapped names, so that the mapping's branch is reached too.
    setenv("PELTA_COM3", "/dev/serial/by-id/reader", 1);
    setenv("PELTA_COM-1", "/dev/ttyUSB0", 1);
    setenv("PELTA_COMX", "/dev/ttyACM0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    if ((data[0] & 1) != 0) {
        CaptureName(data + 1, size - 1);
    } else {
        PortName(data + 1, size - 1);
    }
    return 0;
}
