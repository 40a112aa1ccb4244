// The link grammar that every tool takes, in URL form:
//   tcp://HOST[:PORT]    HOST a name, an IPv4 address, or an IPv6 address in brackets ([::1]);
//                        PORT 4001 when none is given
//   serial:COMn          a port name of the library
//   serial:DEVICE        a device path, such as /dev/ttyUSB0
// and the older forms tcp:HOST[:PORT], sim and sim:OPTIONS (an emulator started for the run).
// tests/data/link_urls.json holds the cases that every implementation of it must agree on. The
// URL forms are taken apart by the session library's parser (pelta_link_parse), the one grammar of
// the C and C++ side; this layer adds the older forms and the sentences of its errors.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace client {

constexpr uint16_t kDefaultTcpPort = 4001;

struct Link {
    enum class Kind { Tcp, Serial, Sim };
    Kind kind = Kind::Tcp;
    std::string host;  // tcp: a name, dotted IPv4 or IPv6 (without its brackets)
    uint16_t port = kDefaultTcpPort;
    bool ipv6 = false;       // host is an IPv6 address
    std::string device;      // serial: COMn or a device path
    std::string simOptions;  // sim: the emulator's own options, as one string
    bool legacy = false;     // written in one of the older forms

    // The link in URL form ("tcp://[::1]:4001", "serial:/dev/ttyUSB0", "sim:--iso-tags 3").
    std::string Url() const;
};

const char* KindName(Link::Kind kind);  // "tcp", "serial", "sim"

// A link string that is not one. `category` says which part is wrong: "form" (not a link at all),
// "host", "port" or "serial"; what() is a sentence that names the text and the grammar.
struct LinkError : std::invalid_argument {
    LinkError(std::string category_, const std::string& sentence)
        : std::invalid_argument(sentence), category(std::move(category_))
    {
    }
    std::string category;
};

// Any form above. Throws LinkError.
Link ParseLink(std::string_view text);

// The short forms of the console's options: HOST[:PORT] for --tcp and COMn or a device path for
// --serial (a whole URL of the right kind is taken too). Throws LinkError.
Link ParseTcp(std::string_view hostPort);
Link ParseSerial(std::string_view name);

// Whether `name` is a port name of the library: COM in upper case and a non-zero number.
bool IsComName(std::string_view name);

}  // namespace client
