#include "client_link.h"

#include <algorithm>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include "client_parse.h"

namespace client {

namespace {

constexpr std::string_view kGrammar = "tcp://HOST[:PORT] or serial:COMn or serial:DEVICE";

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIpv4(const std::string& host)
{
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

bool IsIpv6(const std::string& host)
{
    in6_addr a{};
    return inet_pton(AF_INET6, host.c_str(), &a) == 1;
}

// Letters, digits, '-' and '.', labels of 1 to 63 characters, no label beginning or ending in '-'.
bool IsHostName(std::string_view host)
{
    if (host.empty() || host.size() > 253) {
        return false;
    }
    size_t label = 0;
    char prev = '.';
    for (const char c : host) {
        const bool alnum = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == '.') {
            if (label == 0 || prev == '-') {
                return false;
            }
            label = 0;
        } else if (alnum || (c == '-' && label > 0)) {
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

uint16_t PortOf(std::string_view digits, std::string_view text)
{
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), IsDigit)) {
        throw LinkError("port", "'" + std::string(text) + "': the port must be a decimal number from 1 to 65535, not '" +
                                    std::string(digits) + "'");
    }
    const unsigned long v = std::stoul(std::string(digits));
    if (v < 1 || v > 65535) {
        throw LinkError("port", "'" + std::string(text) + "': port " + std::string(digits) + " is out of range 1..65535");
    }
    return static_cast<uint16_t>(v);
}

// HOST[:PORT] after the scheme; `text` is the whole link string, for the messages.
Link TcpOf(std::string_view rest, std::string_view text, bool legacy)
{
    Link link;
    link.kind = Link::Kind::Tcp;
    link.legacy = legacy;
    const std::string whole(text);
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);  // "tcp://host:4001/": a URL's empty path
    }
    if (rest.find('@') != std::string_view::npos) {
        throw LinkError("host", "'" + whole + "': a reader link takes no user name or password");
    }
    if (rest.find('/') != std::string_view::npos || rest.find('?') != std::string_view::npos) {
        throw LinkError("host", "'" + whole + "': a reader link has no path or query: tcp://HOST[:PORT]");
    }
    std::string_view portText;
    bool hasPort = false;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            throw LinkError("host", "'" + whole + "': an IPv6 address in brackets lacks its ']'");
        }
        link.host = std::string(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                throw LinkError("host", "'" + whole + "': only :PORT may follow the bracketed address");
            }
            portText = after.substr(1);
            hasPort = true;
        }
        if (!IsIpv6(link.host)) {
            throw LinkError("host", "'" + whole + "': [" + link.host + "] is not an IPv6 address");
        }
        link.ipv6 = true;
    } else {
        const size_t colons = static_cast<size_t>(std::count(rest.begin(), rest.end(), ':'));
        if (colons > 1) {
            throw LinkError("host", "'" + whole + "': an IPv6 address goes in brackets, such as tcp://[::1]:4001");
        }
        const size_t colon = rest.find(':');
        link.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            hasPort = true;
        }
        if (link.host.empty()) {
            throw LinkError("host", "'" + whole + "' names no host: tcp://HOST[:PORT], such as tcp://127.0.0.1:4001");
        }
        const bool numeric = std::all_of(link.host.begin(), link.host.end(),
                                         [](char c) { return IsDigit(c) || c == '.'; });
        if (numeric ? !IsIpv4(link.host) : !IsHostName(link.host)) {
            throw LinkError("host", "'" + whole + "': '" + link.host + "' is " +
                                        (numeric ? "not an IPv4 address" : "not a host name"));
        }
    }
    if (hasPort) {
        link.port = PortOf(portText, text);
    }
    return link;
}

// COM in any case then digits only: a port name, never a device path.
bool ComLike(std::string_view name)
{
    return name.size() >= 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm' &&
           std::all_of(name.begin() + 3, name.end(), IsDigit);
}

Link SerialOf(std::string_view name, std::string_view text, bool legacy)
{
    Link link;
    link.kind = Link::Kind::Serial;
    link.legacy = legacy;
    if (name.empty()) {
        throw LinkError("serial", "'" + std::string(text) + "' names no port: serial:COMn or serial:DEVICE, such as "
                                                            "serial:/dev/ttyUSB0");
    }
    if (ComLike(name) && !IsComName(name)) {
        throw LinkError("serial", "'" + std::string(text) +
                                      "': a port name is COM and a number from 1 (COM1, COM3, ...), or give a "
                                      "device path such as /dev/ttyUSB0");
    }
    link.device = std::string(name);
    return link;
}

}  // namespace

const char* KindName(Link::Kind kind)
{
    switch (kind) {
    case Link::Kind::Tcp:
        return "tcp";
    case Link::Kind::Serial:
        return "serial";
    case Link::Kind::Sim:
        return "sim";
    }
    return "?";
}

std::string Link::Url() const
{
    switch (kind) {
    case Kind::Tcp:
        return "tcp://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    case Kind::Serial:
        return "serial:" + device;
    case Kind::Sim:
        return simOptions.empty() ? "sim" : "sim:" + simOptions;
    }
    return {};
}

bool IsComName(std::string_view name)
{
    return name.size() > 3 && StartsWith(name, "COM") && std::all_of(name.begin() + 3, name.end(), IsDigit) &&
           name.find_first_not_of('0', 3) != std::string_view::npos;
}

Link ParseLink(std::string_view text)
{
    if (StartsWith(text, "tcp://")) {
        return TcpOf(text.substr(6), text, false);
    }
    if (StartsWith(text, "tcp:")) {
        return TcpOf(text.substr(4), text, true);
    }
    if (StartsWith(text, "serial://")) {
        throw LinkError("serial", "'" + std::string(text) + "': a serial link has no '//': serial:COMn or serial:DEVICE");
    }
    if (StartsWith(text, "serial:")) {
        return SerialOf(text.substr(7), text, false);
    }
    if (text == "sim" || StartsWith(text, "sim:")) {
        Link link;
        link.kind = Link::Kind::Sim;
        link.legacy = true;
        link.simOptions = std::string(text.substr(std::min<size_t>(text.size(), 4)));
        return link;
    }
    throw LinkError("form", "'" + std::string(text) + "' is not a reader link: " + std::string(kGrammar) +
                                " (or the older tcp:HOST[:PORT], sim, sim:OPTIONS)");
}

Link ParseTcp(std::string_view hostPort)
{
    if (StartsWith(hostPort, "tcp:")) {
        return ParseLink(hostPort);
    }
    return TcpOf(hostPort, hostPort, false);
}

Link ParseSerial(std::string_view name)
{
    if (StartsWith(name, "serial:")) {
        return ParseLink(name);
    }
    return SerialOf(name, name, false);
}

void RequireIpv4(const Link& link)
{
    if (link.kind == Link::Kind::Tcp && link.ipv6) {
        throw LinkError("host", "'" + link.Url() +
                                    "' is an IPv6 address: this library connects over IPv4 only, so give the "
                                    "reader's IPv4 address or a host name that has one");
    }
}

}  // namespace client
