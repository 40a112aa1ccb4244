#include "session/link_url.h"

#include <cstring>

namespace pelta {

namespace {

constexpr char kTcp[] = "tcp://";
constexpr char kSerial[] = "serial:";
constexpr size_t kTcpLength = sizeof kTcp - 1;
constexpr size_t kSerialLength = sizeof kSerial - 1;
constexpr size_t kMaxName = sizeof(pelta_link_parts{}.host) - 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A host name or IPv4 address: letters, digits, '-', '.' and '_' (found in local names).
bool IsHostName(const char* s, size_t n)
{
    if (n == 0) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        const bool ok = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The text between brackets: hex groups and colons, with at most one "::", and an IPv4 tail
// ("::ffff:127.0.0.1"). The resolver makes the final judgement; this keeps out what is plainly
// not an address.
bool IsIpv6Text(const char* s, size_t n)
{
    if (n < 2) {
        return false;
    }
    size_t colons = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == ':') {
            ++colons;
        } else if (!IsHex(c) && c != '.') {
            return false;
        }
    }
    return colons >= 2 && colons <= 7;
}

// 1 to 65535, digits only.
bool ParsePort(const char* s, size_t n, uint16_t* port)
{
    if (n == 0 || n > 5) {
        return false;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigit(s[i])) {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    }
    if (v == 0 || v > 65535) {
        return false;
    }
    *port = static_cast<uint16_t>(v);
    return true;
}

int32_t ParseTcp(const char* s, pelta_link_parts* link)
{
    const size_t n = std::strlen(s);
    const char* host = s;
    size_t hostLength = 0;
    const char* rest = nullptr;
    if (s[0] == '[') {
        const char* close = std::strchr(s, ']');
        if (close == nullptr) {
            return RC_INVALID_PARAM;
        }
        host = s + 1;
        hostLength = static_cast<size_t>(close - host);
        if (!IsIpv6Text(host, hostLength)) {
            return RC_INVALID_PARAM;
        }
        rest = close + 1;
    } else {
        const char* colon = std::strchr(s, ':');
        hostLength = colon != nullptr ? static_cast<size_t>(colon - s) : n;
        if (!IsHostName(host, hostLength)) {
            return RC_INVALID_PARAM;  // an empty host, a bare IPv6 address, a path or query
        }
        rest = s + hostLength;
    }
    uint16_t port = PELTA_DEFAULT_PORT;
    if (*rest == ':') {
        if (!ParsePort(rest + 1, std::strlen(rest + 1), &port)) {
            return RC_INVALID_PARAM;
        }
    } else if (*rest != '\0') {
        return RC_INVALID_PARAM;
    }
    if (hostLength > kMaxName) {
        return RC_INVALID_PARAM;
    }
    *link = pelta_link_parts{};
    link->kind = PELTA_LINK_TCP;
    link->port = port;
    std::memcpy(link->host, host, hostLength);
    link->host[hostLength] = '\0';
    return RC_OK;
}

// COM and a non-zero decimal number, digits only.
bool IsComName(const char* s)
{
    if (std::strncmp(s, "COM", 3) != 0 || s[3] == '\0') {
        return false;
    }
    bool nonZero = false;
    for (const char* p = s + 3; *p != '\0'; ++p) {
        if (!IsDigit(*p)) {
            return false;
        }
        nonZero = nonZero || *p != '0';
    }
    return nonZero;
}

// A POSIX path or a Windows device path; each system opens only its own kind, and the other
// fails at the open as a device that does not exist.
bool IsDevicePath(const char* s)
{
    return (s[0] == '/' && s[1] != '\0') || (std::strncmp(s, "\\\\.\\", 4) == 0 && s[4] != '\0');
}

int32_t ParseSerial(const char* s, pelta_link_parts* link)
{
    const size_t n = std::strlen(s);
    if (n > kMaxName || !(IsComName(s) || IsDevicePath(s))) {
        return RC_INVALID_PARAM;
    }
    *link = pelta_link_parts{};
    link->kind = PELTA_LINK_SERIAL;
    std::memcpy(link->device, s, n + 1);
    return RC_OK;
}

}  // namespace

int32_t ParseLinkUrl(const char* text, pelta_link_parts* link)
{
    if (text == nullptr || link == nullptr) {
        return RC_INVALID_PARAM;
    }
    if (std::strncmp(text, kTcp, kTcpLength) == 0) {
        return ParseTcp(text + kTcpLength, link);
    }
    if (std::strncmp(text, kSerial, kSerialLength) == 0) {
        return ParseSerial(text + kSerialLength, link);
    }
    return RC_INVALID_PARAM;
}

}  // namespace pelta
