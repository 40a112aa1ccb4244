// Opening the link as a reader session: TCP to a host name or an IPv4 or IPv6 address, a serial
// port by COMn or by device path, or an emulator started for this run.
#include "link.h"

#include "client_os.h"
#include "console_os.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace console {

namespace {

// Turns a LinkSpec into an open library handle over TCP, a serial port or an emulator child
// process. OpenLink picks the route; for an emulator, StartSim forks it, reads the address it
// prints and hands that to the same OpenTcp or OpenSerial a user's own address would take. The
// child's pid sits in g_simPid, set by StartSim and cleared by StopSim, so a repeated StopSim has
// no effect. When the library refuses an open, a second attempt through plain system calls
// supplies the reason. Failures leave as exceptions: ReaderError carries a library code,
// UsageError and LinkFailure a message.
constexpr uint32_t kConnectMs = 3000;
constexpr int kSimReadyMs = 10000;

os::Child g_sim;  // the emulator that --sim started

// Splits at whitespace with no quoting, so a quoted option value with a space inside becomes two
// words. StartSim also uses it on the emulator's ready line, where it drops the newline.
std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

// The addresses a host name stands for, in the order the session tries them; a numeric address
// stands for itself. Throws LinkFailure with the resolver's sentence.
std::vector<std::string> AddressesOf(const std::string& host)
{
    try {
        return os::AddressesOf(host);
    } catch (const std::runtime_error& e) {
        throw LinkFailure{e.what()};
    }
}

// ADDRESS:PORT, with an IPv6 address in brackets.
std::string Endpoint(const std::string& address, uint16_t port)
{
    return address.find(':') == std::string::npos ? fmt::format("{}:{}", address, port)
                                                   : fmt::format("[{}]:{}", address, port);
}

// What the operating system says about a connection to ADDRESS:PORT, for a refused open: the library
// gives only its result code.
std::string ConnectErrorOf(const std::string& address, uint16_t port)
{
    const std::string error = os::ConnectError(address, port, std::chrono::milliseconds(kConnectMs));
    if (error.empty()) {
        return fmt::format("{} accepts a connection now: the reader may have been busy with another client",
                           Endpoint(address, port));
    }
    return fmt::format("{}: {}", Endpoint(address, port), error);
}

pelta_session* OpenTcp(const client::Link& link)
{
    client::SessionSettings settings;
    settings.connectLimitMs = kConnectMs;
    client::SessionPtr session;
    const int32_t rc = client::OpenSession(link, settings, session);
    if (rc == RC_OK) {
        return session.release();
    }
    // The session tries every address of the name; the details name them and what each said.
    const std::vector<std::string> addresses = AddressesOf(link.host);
    std::vector<std::string> detail;
    if (addresses.size() != 1 || addresses.front() != link.host) {
        std::string list;
        for (const auto& a : addresses) {
            list += (list.empty() ? "" : ", ") + a;
        }
        detail.push_back(fmt::format("{} resolved to {}", link.host, list));
    }
    if (rc != RC_TIMEOUT) {  // a time-out would only be waited for again
        for (const auto& a : addresses) {
            detail.push_back(ConnectErrorOf(a, link.port));
        }
    }
    const std::string where = addresses.size() == 1 ? Endpoint(addresses.front(), link.port)
                                                    : Endpoint(link.host, link.port);
    throw ReaderError{rc, fmt::format("connecting to {}", where), detail};
}

std::string OsErrorOf(const std::string& path)
{
    const std::string error = os::DeviceError(path);
    if (!error.empty()) {
        return fmt::format("{}: {}", path, error);
    }
    return fmt::format("{} opens, but the port could not be taken: another program may hold it", path);
}

pelta_session* OpenSerial(const client::Link& link)
{
    client::SessionPtr session;
    const int32_t rc = client::OpenSession(link, {}, session);
    if (rc == RC_OK) {
        return session.release();
    }
    // A COMn name stands for the device PELTA_COMn names (else /dev/ttyS<n-1>) on POSIX, for \\.\COMn
    // on Windows; a path for itself.
    const bool isCom = client::IsComName(link.device);
    const std::string device = isCom ? client::DeviceOfCom(link.device) : link.device;
    std::vector<std::string> detail{OsErrorOf(device)};
    if (const std::string hint = isCom ? os::ComPortHint(link.device) : std::string(); !hint.empty()) {
        detail.push_back(hint);
    }
    throw ReaderError{rc,
                      isCom ? fmt::format("opening serial port {} ({})", link.device, device)
                            : fmt::format("opening serial port {}", device),
                      detail};
}

// The command that starts the emulator: what PELTA_SIM_COMMAND names (a program and any words
// before it, such as a wrapper that runs it: "qemu-aarch64-static -L / /opt/arm/pelta-sim"), else
// pelta-sim beside this program, else pelta-sim on PATH.
std::vector<std::string> FindSim()
{
    if (const char* named = std::getenv("PELTA_SIM_COMMAND"); named != nullptr && !Words(named).empty()) {
        return Words(named);
    }
    namespace fs = std::filesystem;
    const std::string name = os::ExecutableName("pelta-sim");
    const fs::path self = os::ProgramPath();
    if (!self.empty()) {
        for (const fs::path& p : {self.parent_path() / ".." / "sim" / name, self.parent_path() / name}) {
            if (os::IsExecutable(p)) {
                return {p.lexically_normal().string()};
            }
        }
    }
    return {name};  // found on PATH
}

struct SimLink {
    std::string kind;  // "tcp" or "pty"
    // The second word of the ready line: an address for OpenTcp or a device path for OpenSerial,
    // according to kind.
    std::string where;
};

SimLink StartSim(const std::string& options)
{
    std::vector<std::string> args = Words(options);
    bool hasLink = false;
    for (const auto& a : args) {
        hasLink = hasLink || a == "--tcp" || a == "--pty" || a.rfind("--tcp=", 0) == 0;
    }
    const std::vector<std::string> command = FindSim();
    const std::string& program = command.back();
    if (!hasLink) {
        args.insert(args.begin(), {"--tcp", "0"});
    }
    args.insert(args.begin(), command.begin(), command.end());
    if (S().verbose) {
        std::string line;
        for (const auto& a : args) {
            line += (line.empty() ? "" : " ") + (a.find(' ') == std::string::npos ? a : "'" + a + "'");
        }
        Note(fmt::format("starting the emulator: {}", line));
    }
    if (const std::string error = g_sim.Start(args); !error.empty()) {
        throw LinkFailure{fmt::format("cannot start the emulator: {}", error)};
    }
    std::atexit([] { StopSim(); });  // exit() from anywhere; signals and errors stop it in main
    const std::string line = g_sim.FirstLine(std::chrono::milliseconds(kSimReadyMs));
    const auto words = Words(line);
    if (words.size() != 2 || (words[0] != "tcp" && words[0] != "pty")) {
        const bool notFound = g_sim.Stop();
        if (notFound) {
            if (const char* named = std::getenv("PELTA_SIM_COMMAND"); named != nullptr && !Words(named).empty()) {
                throw LinkFailure{fmt::format(
                    "the emulator that PELTA_SIM_COMMAND names could not be run (PELTA_SIM_COMMAND={})", named)};
            }
            throw LinkFailure{fmt::format("the emulator pelta-sim was found neither beside this program nor on PATH "
                                          "(tried {})",
                                          program)};
        }
        throw LinkFailure{fmt::format("the emulator {} did not report ready (got '{}'): check its options with "
                                     "pelta-sim --help",
                                     program, line.substr(0, line.find('\n')))};
    }
    if (S().verbose) {
        Note(fmt::format("the emulator (pid {}) serves {} {}", g_sim.Id(), words[0], words[1]));
    }
    return SimLink{words[0], words[1]};
}

}  // namespace

void StopSim() { g_sim.Stop(); }

std::optional<client::Link> LinkFromEnvironment()
{
    const char* env = std::getenv("PELTA_READER");
    if (env == nullptr || *env == '\0') {
        return std::nullopt;
    }
    try {
        return client::ParseLink(env);
    } catch (const client::LinkError& e) {
        throw UsageError{fmt::format("PELTA_READER: {}", e.what())};
    }
}

// The library writes its frame trace to the file PELTA_TRACE names, and says nothing when that
// file cannot be opened: the console says it, so that an empty trace is not a mystery.
void CheckTraceFile()
{
    const char* target = std::getenv("PELTA_TRACE");
    if (target == nullptr || *target == '\0' || std::strcmp(target, "1") == 0) {
        return;
    }
    std::FILE* f = std::fopen(target, "a");
    if (f == nullptr) {
        Note(fmt::format("PELTA_TRACE names {}, which cannot be written ({}): no frame trace is written", target,
                         std::strerror(errno)));
        return;
    }
    std::fclose(f);
}

LinkSpec& Wanted()
{
    static LinkSpec wanted;
    return wanted;
}

namespace {

// "NAME=LINK": a label of letters, digits, '.', '_' and '-' (a host, a port name or a device
// path never has '=' after such a word); the label is empty when there is none.
std::pair<std::string, std::string> LabelOf(const std::string& value)
{
    const size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) {
        return {{}, value};
    }
    const std::string name = value.substr(0, eq);
    const bool label = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
    });
    return label ? std::pair{name, value.substr(eq + 1)} : std::pair{std::string(), value};
}

}  // namespace

std::vector<NamedLink> LinksOf(const LinkSpec& wanted)
{
    std::vector<NamedLink> links;
    auto add = [&](const char* option, const std::string& value, bool tcp) {
        const auto [label, text] = LabelOf(value);
        NamedLink named;
        try {
            named.link = tcp ? client::ParseTcp(text) : client::ParseSerial(text);
        } catch (const client::LinkError& e) {
            // "dock 1=HOST": the text before '=' was no label, so it was read as part of the link.
            const size_t eq = value.find('=');
            const bool unlabelled = label.empty() && eq != std::string::npos && eq > 0;
            throw UsageError{fmt::format("{}: {}{}", option, e.what(),
                                         unlabelled ? " (a NAME= label has only letters, digits, '.', '_' and '-')"
                                                    : "")};
        }
        named.name = label.empty() ? named.link.Url() : label;
        for (const NamedLink& other : links) {
            if (other.link.Url() == named.link.Url()) {
                throw UsageError{fmt::format("{} {}: the reader {} is named twice", option, value, named.link.Url())};
            }
            if (other.name == named.name) {
                throw UsageError{fmt::format("{} {}: two readers are named '{}'", option, value, named.name)};
            }
        }
        links.push_back(std::move(named));
    };
    for (const auto& t : wanted.tcp) {
        add("--tcp", t, true);
    }
    for (const auto& s : wanted.serial) {
        add("--serial", s, false);
    }
    if (!links.empty()) {
        return links;
    }
    if (wanted.sim) {
        client::Link sim;
        sim.kind = client::Link::Kind::Sim;
        sim.simOptions = wanted.simOptions;
        return {NamedLink{"sim", sim}};
    }
    if (auto env = LinkFromEnvironment()) {
        return {NamedLink{env->Url(), *env}};
    }
    throw UsageError{"no reader named: give --tcp HOST[:PORT], --serial NAME or --sim, or set PELTA_READER "
                     "(tcp://HOST[:PORT], serial:NAME or sim)"};
}

NamedLink LinkOf(const LinkSpec& wanted)
{
    const std::vector<NamedLink> links = LinksOf(wanted);
    if (links.size() > 1) {
        throw UsageError{fmt::format("{} readers named, but only 'pelta inventory' takes several: give one --tcp "
                                     "or --serial",
                                     links.size())};
    }
    return links.front();
}

pelta_session* OpenLink(const client::Link& link, const std::string& name)
{
    CheckTraceFile();
    if (S().verbose && link.kind != client::Link::Kind::Sim) {
        // A reader is known by its label, as in the inventory's table and JSON; the link says where.
        const std::string url = link.Url();
        Note(name.empty() || name == url ? fmt::format("opening {}", url) : fmt::format("opening {} ({})", name, url));
    }
    switch (link.kind) {
    case client::Link::Kind::Tcp:
        return OpenTcp(link);
    case client::Link::Kind::Serial:
        return OpenSerial(link);
    case client::Link::Kind::Sim:
        break;
    }
    const SimLink sim = StartSim(link.simOptions);
    return OpenLink(sim.kind == "tcp" ? client::ParseTcp(sim.where) : client::ParseSerial(sim.where), name);
}

}  // namespace console
