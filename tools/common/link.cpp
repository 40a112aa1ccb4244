#include "client_link.h"

#include <algorithm>

#include "client_parse.h"
#include "pelta/session.h"

namespace client {

namespace {

constexpr std::string_view kGrammar = "tcp://HOST[:PORT] or serial:COMn or serial:DEVICE";

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The sentence for a TCP link that the grammar refuses, by the part at fault; `rest` is what
// follows the scheme, `whole` the link as given.
std::string TcpSentence(int32_t fault, std::string_view rest, const std::string& whole)
{
    if (fault == PELTA_LINK_FAULT_PORT) {
        const size_t colon = rest.rfind(':');
        std::string digits(colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1));
        if (!digits.empty() && digits.back() == '/') {
            digits.pop_back();
        }
        if (!digits.empty() && digits.size() <= 5 && std::all_of(digits.begin(), digits.end(), IsDigit)) {
            return "'" + whole + "': port " + digits + " is out of range 1..65535";
        }
        return "'" + whole + "': the port must be a decimal number from 1 to 65535, not '" + digits + "'";
    }
    if (rest.find('@') != std::string_view::npos) {
        return "'" + whole + "': a reader link takes no user name or password";
    }
    const std::string_view bare = !rest.empty() && rest.back() == '/' ? rest.substr(0, rest.size() - 1) : rest;
    if (bare.find('/') != std::string_view::npos || bare.find('?') != std::string_view::npos) {
        return "'" + whole + "': a reader link has no path or query: tcp://HOST[:PORT]";
    }
    if (!bare.empty() && bare.front() == '[') {
        return "'" + whole + "': a bracketed host must be an IPv6 address, then only :PORT may follow";
    }
    if (std::count(bare.begin(), bare.end(), ':') > 1) {
        return "'" + whole + "': an IPv6 address goes in brackets, such as tcp://[::1]:4001";
    }
    const std::string_view host = bare.substr(0, bare.find(':'));
    if (host.empty()) {
        return "'" + whole + "' names no host: tcp://HOST[:PORT], such as tcp://127.0.0.1:4001";
    }
    return "'" + whole + "': '" + std::string(host) + "' is not a host name, an IPv4 address or an IPv6 address in brackets";
}

// HOST[:PORT] after the scheme, taken apart by the session library's parser, the one grammar of
// every C and C++ user; `text` is the whole link string, for the messages.
Link TcpOf(std::string_view rest, std::string_view text, bool legacy)
{
    const std::string whole(text);
    pelta_link_parts parts{};
    if (pelta_link_parse(("tcp://" + std::string(rest)).c_str(), &parts) != RC_OK) {
        throw LinkError(parts.fault == PELTA_LINK_FAULT_PORT ? "port" : "host", TcpSentence(parts.fault, rest, whole));
    }
    Link link;
    link.kind = Link::Kind::Tcp;
    link.legacy = legacy;
    link.host = parts.host;
    link.port = parts.port;
    link.ipv6 = link.host.find(':') != std::string::npos;
    return link;
}

Link SerialOf(std::string_view name, std::string_view text, bool legacy)
{
    pelta_link_parts parts{};
    if (pelta_link_parse(("serial:" + std::string(name)).c_str(), &parts) != RC_OK) {
        if (name.empty()) {
            throw LinkError("serial", "'" + std::string(text) +
                                          "' names no port: serial:COMn or serial:DEVICE, such as serial:/dev/ttyUSB0");
        }
        throw LinkError("serial", "'" + std::string(text) +
                                      "': a port name is COM and a number from 1 (COM1, COM3, ...), or give a "
                                      "device path such as /dev/ttyUSB0");
    }
    Link link;
    link.kind = Link::Kind::Serial;
    link.legacy = legacy;
    link.device = parts.device;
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

}  // namespace client
