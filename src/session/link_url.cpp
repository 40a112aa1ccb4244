#include "session/link_url.h"

#include <cstring>

namespace pelta {

namespace {

constexpr char kTcp[] = "tcp://";
constexpr char kSerial[] = "serial:";
constexpr size_t kTcpLength = sizeof kTcp - 1;
constexpr size_t kSerialLength = sizeof kSerial - 1;
constexpr size_t kMaxName = sizeof(pelta_link_parts{}.host) - 1;
constexpr size_t kMaxHostName = 253;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Dotted-decimal IPv4: four numbers 0 to 255, no leading zeros.
bool IsIpv4(const char* s, size_t n)
{
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= n || s[i] != '.') {
                return false;
            }
            ++i;
        }
        const size_t start = i;
        unsigned v = 0;
        while (i < n && IsDigit(s[i]) && i - start < 3) {
            v = v * 10 + static_cast<unsigned>(s[i] - '0');
            ++i;
        }
        const size_t digits = i - start;
        if (digits == 0 || v > 255 || (digits > 1 && s[start] == '0')) {
            return false;
        }
    }
    return i == n;
}

// The text forms of an IPv6 address: eight groups of 1 to 4 hex digits, one "::" standing for
// one or more zero groups, and a dotted IPv4 address in place of the last two groups.
bool IsIpv6(const char* s, size_t n)
{
    size_t i = 0;
    int groups = 0;
    bool compressed = false;
    if (n >= 2 && s[0] == ':' && s[1] == ':') {
        compressed = true;
        i = 2;
    } else if (n > 0 && s[0] == ':') {
        return false;
    }
    while (i < n) {
        size_t j = i;
        while (j < n && IsHex(s[j]) && j - i < 5) {
            ++j;
        }
        if (j < n && s[j] == '.') {
            // The IPv4 tail: two groups' worth, and the end of the text.
            if (!IsIpv4(s + i, n - i)) {
                return false;
            }
            groups += 2;
            i = n;
            break;
        }
        if (j == i || j - i > 4) {
            return false;
        }
        ++groups;
        i = j;
        if (i == n) {
            break;
        }
        if (s[i] != ':') {
            return false;
        }
        ++i;
        if (i < n && s[i] == ':') {
            if (compressed) {
                return false;
            }
            compressed = true;
            ++i;
        } else if (i == n) {
            return false;  // a single ':' at the end
        }
    }
    return compressed ? groups < 8 : groups == 8;
}

// Letters, digits and '-', labels of 1 to 63 characters between dots, no label beginning or
// ending with '-'.
bool IsHostName(const char* s, size_t n)
{
    if (n == 0 || n > kMaxHostName) {
        return false;
    }
    size_t label = 0;
    char prev = '.';
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '.') {
            if (label == 0 || prev == '-') {
                return false;
            }
            label = 0;
        } else if (IsAlnum(c) || (c == '-' && label > 0)) {
            if (++label > 63) {
                return false;
            }
        } else {
            return false;
        }
        prev = c;
    }
    return prev != '-' && label > 0;
}

bool OnlyDigitsAndDots(const char* s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigit(s[i]) && s[i] != '.') {
            return false;
        }
    }
    return true;
}

// 1 to 65535, decimal digits only.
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

int32_t Fault(pelta_link_parts* link, int32_t fault)
{
    link->fault = fault;
    return RC_INVALID_PARAM;
}

int32_t ParseTcp(const char* s, pelta_link_parts* link)
{
    size_t n = std::strlen(s);
    if (n > 0 && s[n - 1] == '/') {
        --n;  // "tcp://host:4001/": a URL's empty path
    }
    for (size_t i = 0; i < n; ++i) {
        // No user name or password, path or query in a reader link.
        if (s[i] == '@' || s[i] == '/' || s[i] == '?' || s[i] == '#') {
            return Fault(link, PELTA_LINK_FAULT_HOST);
        }
    }
    const char* host = s;
    size_t hostLength = 0;
    size_t at = 0;  // where the rest after the host begins
    if (n > 0 && s[0] == '[') {
        const char* close = static_cast<const char*>(std::memchr(s, ']', n));
        if (close == nullptr) {
            return Fault(link, PELTA_LINK_FAULT_HOST);
        }
        host = s + 1;
        hostLength = static_cast<size_t>(close - host);
        at = hostLength + 2;
        if (!IsIpv6(host, hostLength) || (at < n && s[at] != ':')) {
            return Fault(link, PELTA_LINK_FAULT_HOST);
        }
    } else {
        const char* colon = static_cast<const char*>(std::memchr(s, ':', n));
        hostLength = colon != nullptr ? static_cast<size_t>(colon - s) : n;
        if (colon != nullptr && std::memchr(colon + 1, ':', n - hostLength - 1) != nullptr) {
            return Fault(link, PELTA_LINK_FAULT_HOST);  // an IPv6 address goes in brackets
        }
        at = hostLength;
        const bool numeric = OnlyDigitsAndDots(host, hostLength);
        if (hostLength == 0 || (numeric ? !IsIpv4(host, hostLength) : !IsHostName(host, hostLength))) {
            return Fault(link, PELTA_LINK_FAULT_HOST);
        }
    }
    uint16_t port = PELTA_DEFAULT_PORT;
    if (at < n && !ParsePort(s + at + 1, n - at - 1, &port)) {
        return Fault(link, PELTA_LINK_FAULT_PORT);
    }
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
// fails at the open as a device that does not exist. "//" is a URL's authority, not a path.
bool IsDevicePath(const char* s)
{
    return (s[0] == '/' && s[1] != '\0' && s[1] != '/') || (std::strncmp(s, "\\\\.\\", 4) == 0 && s[4] != '\0');
}

int32_t ParseSerial(const char* s, pelta_link_parts* link)
{
    const size_t n = std::strlen(s);
    if (n > kMaxName || !(IsComName(s) || IsDevicePath(s))) {
        return Fault(link, PELTA_LINK_FAULT_SERIAL);
    }
    link->kind = PELTA_LINK_SERIAL;
    std::memcpy(link->device, s, n + 1);
    return RC_OK;
}

}  // namespace

int32_t ParseLinkUrl(const char* text, pelta_link_parts* link)
{
    if (link == nullptr) {
        return RC_INVALID_PARAM;
    }
    *link = pelta_link_parts{};
    if (text == nullptr) {
        return Fault(link, PELTA_LINK_FAULT_FORM);
    }
    if (std::strncmp(text, kTcp, kTcpLength) == 0) {
        return ParseTcp(text + kTcpLength, link);
    }
    if (std::strncmp(text, kSerial, kSerialLength) == 0) {
        return ParseSerial(text + kSerialLength, link);
    }
    return Fault(link, PELTA_LINK_FAULT_FORM);
}

}  // namespace pelta
