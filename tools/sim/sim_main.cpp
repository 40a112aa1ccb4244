// pelta-sim: plays the reader module on a pseudo-terminal or a loopback TCP port.
//
// Once ready it prints one line on standard output, "tcp ADDRESS:PORT" or "pty PATH", and runs
// until it is interrupted. One link at a time: a second client is closed at once, and after a
// close the next connection is served.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "client_cli.h"
#include "client_update_format.h"
#include "pelta_version.h"
#include "sim_faults.h"
#include "sim_output.h"

namespace {

const char kFooter[] = R"(A fault RULE is KIND[:key=value,...] with KIND one of
  noise        'value' noise bytes ahead of the reply (default 4)
  badcheck     a wrong check byte
  gap          the reply split at 'offset', the rest after 'value' ms
  delay        the reply held back 'value' ms
  status       the reply replaced by status 'value'
  statusframe  a status-only frame of status 'value' ahead of the reply
  drop         the link dropped after 'offset' bytes of the reply (on a pty the rest of the
               output is thrown away)
keys: cmd (reply command, default any), nth (first reply hit, default 1), count (replies hit,
      0 for all, default 1), value (ms is a synonym), offset (default 3)
example: --fault status:cmd=0x0005,value=0x15   --fault noise:value=7,count=0
A scenario FILE holds one rule a line; '#' starts a comment.

Firmware update: framed sub-command 01 with a 16-bit block count begins (02 aborts), the reader
asks for the blocks with 'C', takes them in the --update-format answering ACK (06) or NAK (15),
then sends reports 0x10 and 0x11 that the host acknowledges. XMODEM-1K packets (STX, number,
complement, 1024 bytes, CRC-16) are checked: a bad header, number or CRC is answered NAK.
Numbers are decimal, or hex with 0x.)";

CLI::Validator Number(uint32_t lo, uint32_t hi) { return client::Number(lo, hi); }

// A UII in hex: 2 to 62 bytes, an even number of them.
sim::Bytes Uii(const std::string& option, const std::string& text)
{
    sim::Bytes uii;
    bool ok = true;
    try {
        uii = client::ParseHex(text, option);
    } catch (const client::ParseError&) {
        ok = false;
    }
    if (!ok || uii.size() < 2 || uii.size() > 62 || uii.size() % 2 != 0) {
        throw CLI::ValidationError(option, "2 to 62 bytes in hex, an even number of bytes, such as 300833B2DDD9014000000000");
    }
    return uii;
}

void Define(CLI::App& app, sim::Options& o)
{
    sim::Config& c = o.config;
    app.set_version_flag("--version", std::string("pelta-sim ") + PELTA_VERSION_STRING);
    app.footer(kFooter);
    app.get_formatter()->column_width(32);
    // A repeated option takes its last value, so that a caller can append to a command line;
    // the list options below keep every value.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    auto* tcp = app.add_option("--tcp", o.port, "listen on ADDRESS:PORT (0 picks a free port)")
                    ->type_name("PORT")
                    ->option_text("PORT")
                    ->transform(Number(0, 65535))
                    ->group("link");
    auto* pty = app.add_flag("--pty", o.pty, "make a pseudo-terminal and serve its master side (not on Windows)")
                    ->option_text(" ")
                    ->group("link");
    tcp->excludes(pty);
    app.add_option("--bind", o.bind, "with --tcp: the IPv4 or IPv6 address to listen on (default 127.0.0.1; ::1 for IPv6)")
        ->type_name("ADDRESS")
        ->option_text("ADDRESS")
        ->check(CLI::ValidIPV4 | CLI::Validator(
                                     [](std::string& text) {
                                         // The listener's own parse judges an IPv6 address in full.
                                         const bool v6 = text.find(':') != std::string::npos &&
                                                         text.find_first_not_of("0123456789abcdefABCDEF:.") ==
                                                             std::string::npos;
                                         return v6 ? std::string() : std::string("not an IPv6 address");
                                     },
                                     "IPV6"))
        ->needs(tcp)
        ->group("link");
    app.add_option("--link", o.link, "with --pty: make PATH a symbolic link to the terminal (for PELTA_COM<n>)")
        ->type_name("PATH")
        ->option_text("PATH")
        ->needs(pty)
        ->group("link");
    app.add_flag("--line-rate", o.lineRate, "pace all output at the serial line rate, 115200 baud 8N2 (11 bits a byte)")
        ->group("link");

    const char* reader = "reader";
    app.add_option("--seed", c.seed, "seed of the tag populations (default 1)")
        ->transform(Number(0, 0xFFFFFFFFu))->type_name("S")->group(reader);
    app.add_option("--iso-tags", c.isoTags, "ISO 18000-63 tags in the field (default 4)")
        ->transform(Number(0, 10000))->type_name("N")->group(reader);
    app.add_option("--gb-tags", c.gbTags, "GB/T 29768 tags in the field (default 2)")
        ->transform(Number(0, 10000))->type_name("N")->group(reader);
    app.add_option("--uii-bytes", c.uiiBytes, "UII length of every generated tag, even, 2..62 (default 12)")
        ->transform(Number(2, 62))
        ->check(CLI::Validator([](std::string& t) { return std::stoul(t) % 2 == 0 ? std::string{} : "an even number"; }, ""))
        ->type_name("N")
        ->group(reader);
    app.add_option_function<std::vector<std::string>>(
           "--iso-uii", [&c](const std::vector<std::string>& v) { for (const auto& t : v) c.isoUiis.push_back(Uii("--iso-uii", t)); },
           "the UII of the next ISO tag, in hex (repeatable); the named tags come first")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("HEX")->group(reader);
    app.add_option_function<std::vector<std::string>>(
           "--gb-uii", [&c](const std::vector<std::string>& v) { for (const auto& t : v) c.gbUiis.push_back(Uii("--gb-uii", t)); },
           "the same for the GB tags")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("HEX")->group(reader);
    app.add_option("--user-words", c.userWords, "user memory words of every tag (default 32)")
        ->transform(Number(0, 1024))->type_name("N")->group(reader);
    app.add_option("--rate", c.rate, "stream frames per second, 0 as fast as the link takes (default 50)")
        ->transform(Number(0, 100000))->type_name("N")->group(reader);
    app.add_option("--status-word", c.statusWord, "the device status word (default 0)")
        ->transform(Number(0, 0xFFFF))->type_name("W")->group(reader);
    app.add_option_function<std::string>(
           "--update-format",
           [&c](const std::string& t) {
               try {
                   c.updateFormat = client::ParseUpdateFormat(t, "--update-format");
               } catch (const client::ParseError& e) {
                   throw CLI::ValidationError(e.what());
               }
           },
           "firmware blocks: xmodem-1k (1029-byte packets, each checked; the default), raw (128 bytes) or raw:N")
        ->type_name("FORMAT")->group(reader);
    app.add_option_function<uint32_t>(
           "--update-block",
           [&c](uint32_t n) {
               c.updateFormat.kind = client::UpdateFormat::Kind::Raw;
               c.updateFormat.rawBlock = n;
           },
           "the older spelling of --update-format raw:N")
        ->transform(Number(1, client::kMaxRawBlock))->type_name("N")->group(reader);
    app.add_option("--update-result", c.updateResult, "the value of an update's final report, 0 for success (default 0)")
        ->transform(Number(0, 0xFF))->type_name("V")->group(reader);
    app.add_option("--nak", c.nakPattern, "block attempts answered with NAK whatever they hold, comma separated, 1-based")
        ->delimiter(',')
        ->transform(Number(1, 0xFFFFFFFFu))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("LIST")
        ->group(reader);
    app.add_option("--sjc-frames", c.sjcFrames, "frames of an automatic SJC run (default 8)")
        ->transform(Number(0, 100000))->type_name("N")->group(reader);
    app.add_option("--sens-frames", c.sensFrames, "frames of a sensitivity capture (default 4)")
        ->transform(Number(0, 100000))->type_name("N")->group(reader);

    // Rules keep their command-line order, --fault and --scenario mixed.
    app.add_option_function<std::vector<std::string>>(
           "--fault",
           [&c](const std::vector<std::string>& rules) {
               for (const std::string& r : rules) {
                   try {
                       c.faults.push_back(sim::ParseFault(r));
                   } catch (const std::invalid_argument& e) {
                       throw CLI::ValidationError("--fault", e.what());
                   }
               }
           },
           "inject a fault (repeatable; RULE is below)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("RULE")
        ->trigger_on_parse()
        ->group("faults");
    app.add_option_function<std::vector<std::string>>(
           "--scenario",
           [&c](const std::vector<std::string>& paths) {
               for (const std::string& path : paths) {
                   std::ifstream in(path);
                   if (!in) {
                       throw CLI::ValidationError("--scenario", "'" + path + "' cannot be read");
                   }
                   try {
                       const auto rules = sim::ParseScenario(in);
                       c.faults.insert(c.faults.end(), rules.begin(), rules.end());
                   } catch (const std::invalid_argument& e) {
                       throw CLI::ValidationError("--scenario", path + ":" + e.what());
                   }
               }
           },
           "read fault rules from FILE, one a line (repeatable)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("FILE")
        ->trigger_on_parse()
        ->group("faults");
    app.add_flag("--verbose", o.verbose, "log every request and reply in hex on standard error")->group("other");
}

}  // namespace

int main(int argc, char** argv)
{
    sim::Options options;
    CLI::App app("Plays a UHF RFID reader module. Prints 'tcp ADDRESS:PORT' or 'pty PATH' once ready and runs\n"
                 "until interrupted. One client at a time: another that connects meanwhile is closed.",
                 "pelta-sim");
    Define(app, options);
    try {
        app.parse(argc, argv);
        options.tcp = app.count("--tcp") > 0;
        if (options.tcp == options.pty) {
            throw CLI::RequiredError("give exactly one of --tcp PORT and --pty", CLI::ExitCodes::RequiredError);
        }
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(e);
        }
        std::cerr << "pelta-sim: " << e.what() << "\n(see pelta-sim --help)\n";
        return 2;
    }
    return sim::Serve(options);
}
