// pelta: the reader console. Every reader feature of the library, grouped as subcommands.
//
//   pelta --tcp 127.0.0.1:4001 info
//   pelta --serial /dev/ttyUSB0 inventory --seconds 2
//   pelta --sim tag read 3 0 4 --json
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "console.h"
#include "console_os.h"
#include "link.h"
#include "client_result.h"

namespace {

using namespace console;

bool g_tcpLink = false;  // the link is a TCP connection (--tcp, or an emulator on TCP)

int UsageFailure(const std::string& message)
{
    fmt::print(stderr, "pelta: {}\n", message);
    if (S().json) {
        Print("{}\n", json{{"ok", false}, {"error", {{"usage", message}}}}.dump());
    }
    return kExitUsage;
}

int Run()
{
    try {
        return S().action();
    } catch (const ReaderError& e) {
        PrintFailure(e);
        return kExitFailed;
    } catch (const client::ParseError& e) {
        return UsageFailure(e.what());
    } catch (const UsageError& e) {
        return UsageFailure(e.message);
    } catch (const LinkFailure& e) {
        fmt::print(stderr, "pelta: {}\n", e.message);
        if (S().json) {
            Print("{}\n", json{{"ok", false}, {"error", {{"text", e.message}}}}.dump());
        }
        return kExitFailed;
    } catch (const Interrupted&) {
        const int sig = StopSignal();
        Note(sig == os::kOutputClosed ? std::string("the output was closed")
             : sig == os::kInterrupt  ? std::string("interrupted")
                                      : fmt::format("stopped by {}", os::StopName(sig)));
        return 128 + (sig != 0 ? sig : os::kInterrupt);
    } catch (const Declined&) {
        Note("not confirmed: nothing was done");
        return kExitFailed;
    }
}

// The command nearest to a mistyped one: the least edits (insert, delete, replace, swap two
// neighbours), if few enough to be a typo.
std::string Nearest(const std::string& typed, const std::vector<std::string>& names)
{
    auto distance = [](const std::string& a, const std::string& b) {
        std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
        for (size_t i = 0; i <= a.size(); ++i) {
            d[i][0] = i;
        }
        for (size_t j = 0; j <= b.size(); ++j) {
            d[0][j] = j;
        }
        for (size_t i = 1; i <= a.size(); ++i) {
            for (size_t j = 1; j <= b.size(); ++j) {
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
                }
            }
        }
        return d[a.size()][b.size()];
    };
    std::string best;
    size_t bestDistance = std::max<size_t>(2, typed.size() / 3) + 1;
    for (const auto& name : names) {
        const size_t d = distance(typed, name);
        if (d < bestDistance || (name.rfind(typed, 0) == 0 && typed.size() >= 3 && best.empty())) {
            best = name;
            bestDistance = std::min(d, bestDistance);
        }
    }
    return best;
}

// A flag with an optional value ("--sim{}" to CLI11) shows as "--sim[=OPTIONS]", its type name in
// the brackets, rather than as CLI11's "--sim{} OPTIONS".
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_name(const CLI::Option* opt, bool positional) const override
    {
        std::string name = CLI::Formatter::make_option_name(opt, positional);
        if (OptionalValue(name)) {
            name.resize(name.size() - 2);
            name += "[=" + opt->get_type_name() + "]";
        }
        return name;
    }
    std::string make_option_opts(const CLI::Option* opt) const override
    {
        std::string opts = CLI::Formatter::make_option_opts(opt);
        const std::string type = " " + opt->get_type_name();
        if (OptionalValue(CLI::Formatter::make_option_name(opt, false)) && opts.rfind(type, 0) == 0) {
            opts.erase(0, type.size());
        }
        return opts;
    }

private:
    static bool OptionalValue(const std::string& name) { return name.size() > 2 && name.ends_with("{}"); }
};

}  // namespace

namespace console {

void PrintFailure(ReaderError e)
{
    if (g_tcpLink && (e.rc == RC_CONNECTION_RESET || e.rc == RC_READ_FAILED)) {
        e.detail.push_back("a reader that serves one client at a time (pelta-sim too) closes another connection at "
                           "once: check that no other program is connected to it");
    }
    const client::ResultFacts f = client::FactsOf(e.rc);
    const std::string code = e.rc > 0 ? f.name : fmt::format("{} ({})", f.name, e.rc);
    const std::string who = e.reader.empty() ? std::string() : e.reader + ": ";
    fmt::print(stderr, "pelta: {}{} failed: {}\n  {}\n", who, e.what, code, f.text);
    for (const auto& d : e.detail) {
        fmt::print(stderr, "  {}\n", d);
    }
    if (!f.check.empty() && f.text.find("check") == std::string::npos) {
        fmt::print(stderr, "  check {}\n", f.check);
    }
    if (S().json) {
        json error{{"step", e.what}};
        error.update(client::ResultJson<json>(e.rc));
        if (!e.detail.empty()) {
            error["detail"] = e.detail;
        }
        json line{{"ok", false}};
        if (!e.reader.empty()) {
            line["reader"] = e.reader;
        }
        line["error"] = error;
        Print("{}\n", line.dump());
    }
}

}  // namespace console

int main(int argc, char** argv)
{
    InstallSignals();
    const std::string invoked = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "pelta";
    const bool legacyName = invoked == "pelta-cli";

    CLI::App app{"pelta: drives a UHF RFID reader module over a serial port or TCP."};
    app.name("pelta");
    // Options are --name and -n on every system: on Windows too, "/path" is a file, not an option.
    // Subcommands take this from the app as they are added.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", VersionText(), "Print the version of pelta and of the library, and exit");
    app.require_subcommand(1);
    app.fallthrough();
    app.formatter(std::make_shared<HelpFormatter>());
    // What every command's help ends with: the links, numbers, exit codes and streams; then the
    // examples of that command (pelta's own here), then the note of the old name.
    const std::string general = fmt::format(
        "Links: --tcp HOST[:PORT] (default port 4001), --serial {}, --sim to start the\n"
        "emulator pelta-sim (--sim='OPTIONS' gives it options); without one, PELTA_READER\n"
        "(tcp://HOST[:PORT], serial:NAME, sim[:OPTIONS]). Numbers are decimal, or hex with 0x.\n"
        "Exit codes: 0 success, 1 the reader or the link failed (or a confirmation was refused),\n"
        "2 bad usage, 128+N {}.\n"
        "Results go to stdout, progress and diagnostics to stderr.\n",
        os::kHelp.serialLinks, os::kHelp.stops);
    const std::string deprecated =
        legacyName ? "\n\nDEPRECATED: 'pelta-cli' is the old name of this tool and goes away in the next version;\n"
                     "run 'pelta' instead."
                   : "";
    app.footer(fmt::format("{}\n"
                           "Examples:\n"
                           "  pelta --sim info\n"
                           "  pelta --tcp 192.0.2.10 inventory --seconds 5 --json > tags.jsonl\n"
                           "  pelta --serial {} tag read 3 0 4\n"
                           "Run 'pelta COMMAND --help' for a command's options and examples.{}",
                           general, os::kHelp.serialExample, deprecated));

    LinkSpec& link = Wanted();
    // One value each time: "--tcp A inventory" must not take the command for a second link.
    auto* tcp = app.add_option("--tcp", link.tcp,
                               "Reader on the network, HOST[:PORT] (port 4001 when none); inventory takes several, "
                               "each may be labelled NAME=HOST[:PORT]")
                    ->type_name("HOST[:PORT]")
                    ->allow_extra_args(false);
    auto* serial = app.add_option("--serial", link.serial,
                                  fmt::format("Serial port: {}; inventory takes several, each may be labelled "
                                              "NAME=PORT",
                                              os::kHelp.serialOption))
                       ->type_name("NAME")
                       ->allow_extra_args(false);
    // A flag with an optional value after '=' only: a word after a bare --sim is a command.
    auto* sim = app.add_flag("--sim{}", link.simOptions,
                             "Start the emulator pelta-sim for this run; its own options go after '=' in one "
                             "argument: --sim='--iso-tags 3 --rate 0'")
                    ->type_name("OPTIONS");
    tcp->excludes(sim);
    serial->excludes(sim);
    bool noColour = false;
    bool lineBuffered = false;
    app.add_flag("--json", S().json, "Print one JSON object (JSON lines for streams) on stdout, and nothing else");
    app.add_flag("--no-color", noColour, "No colour, even on a terminal (NO_COLOR does the same)");
    app.add_flag("-y,--yes", S().yes, "Run a command that cannot be undone without asking (needed without a terminal)");
    app.add_flag("--line-buffered", lineBuffered,
                 "Write each line of output at once (otherwise output to a pipe or file is written at least every "
                 "100 ms)");
    app.add_flag("-v,--verbose", S().verbose, "Say on stderr what is started and opened");

    AddReaderCommands(app);
    AddConfigCommands(app);
    AddUpdateCommand(app);
    AddDiagCommands(app);
    AddToolCommands(app);
    AddEpcCommand(app);
    // Examples at the foot of each command family's --help, in place of pelta's own where the family
    // took pelta's footer, else after what the family prints there.
    const std::string statusExample = fmt::format("pelta --serial {} status", os::kHelp.serialExample);
    const std::pair<const char*, const char*> kExamples[] = {
        {"info", "pelta --sim info\n  pelta --tcp 192.0.2.10 --json info"},
        {"status", statusExample.c_str()},
        {"reboot", "pelta --tcp 192.0.2.10 reboot          asks first\n  pelta --tcp 192.0.2.10 --yes reboot"},
        {"inventory", "pelta --sim inventory --seconds 5        a live table on a terminal\n"
                      "  pelta --tcp 192.0.2.10 inventory --json > tags.jsonl\n"
                      "  pelta --serial COM3 inventory --gb --tags 10\n"
                      "  pelta --tcp door=192.0.2.10 --tcp dock=192.0.2.11 inventory --json   two readers at once"},
        {"tag", "pelta --sim tag read 3 0 4               bank 3 (user), word 0, 4 words\n"
                "  pelta --sim tag write 3 0 CAFEBABE --password 00000000\n"
                "  pelta --sim --yes tag kill --password 0BADF00D"},
        {"config", "pelta --sim config show\n  pelta --sim config set rf-power 30 30\n"
                   "  pelta --tcp 192.0.2.10 config export settings.json"},
        {"network", "pelta --tcp 192.0.2.10 network show\n  pelta --tcp 192.0.2.10 network set --address 192.0.2.11"},
        {"select", "pelta --sim select set --target 4 --action 1 --bank 1 --pointer 0x20 --mask E280\n"
                   "  pelta --sim select rule-get 1"},
        {"sort", "pelta --sim sort get\n  pelta --sim sort set --target 2 --rule 1 --mask 0F0F"},
        {"query", "pelta --sim query get\n  pelta --sim query set 1 2 1"},
        {"link", "pelta --sim link coil\n  pelta --sim link rf-param 3 7"},
        {"diag", "pelta --sim diag reg read 0x10\n  pelta --sim diag log --length 200"},
        {"epc", "pelta epc decode 3074257BF7194E4000001A85\n"
                "  pelta --json epc decode --pc 3000 3074257BF7194E4000001A85\n"
                "  pelta epc encode urn:epc:id:sgtin:0614141.812345.6789 --filter 3\n"
                "  pelta epc encode '(01)80614141123458(21)6789' --gcp-length 7\n"
                "  pelta epc encode '(01)79521141123453(21)32a/b(10)ABC' --plus auto   sgtin+ with (10) after it"},
    };
    for (const auto& [name, lines] : kExamples) {
        CLI::App* family = app.get_subcommand(name);
        const std::string before = family->get_footer();
        if (before == app.get_footer()) {
            family->footer(fmt::format("{}\nExamples:\n  {}{}", general, lines, deprecated));
        } else {
            family->footer(fmt::format("{}{}Examples:\n  {}", before, before.empty() ? "" : "\n", lines));
        }
        // Its commands that took pelta's footer or the family's, such as 'tag read', show the
        // family's examples too.
        std::vector<CLI::App*> below = family->get_subcommands([](CLI::App*) { return true; });
        while (!below.empty()) {
            CLI::App* sub = below.back();
            below.pop_back();
            if (sub->get_footer() == app.get_footer() || sub->get_footer() == before) {
                sub->footer(family->get_footer());
            }
            for (CLI::App* deeper : sub->get_subcommands([](CLI::App*) { return true; })) {
                below.push_back(deeper);
            }
        }
    }

    try {
        app.parse(argc, argv);
        if (link.tcp.size() + link.serial.size() > 1 && !app.got_subcommand("inventory")) {
            throw CLI::ValidationError(fmt::format("{} readers named, but only 'pelta inventory' takes several: "
                                                   "give one --tcp or --serial",
                                                   link.tcp.size() + link.serial.size()));
        }
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        // Point to the help of the command the error is in.
        std::string path = "pelta";
        CLI::App* at = &app;
        while (!at->get_subcommands().empty()) {
            at = at->get_subcommands().front();
            path += " " + at->get_name();
        }
        std::string message = e.what();
        if (message.find("subcommand is required") != std::string::npos) {
            // Name the word that is not a command, the nearest command, or the commands there are.
            const auto rest = app.remaining(true);
            std::string names;
            std::vector<std::string> known;
            for (const CLI::App* sub : at->get_subcommands([](CLI::App*) { return true; })) {
                names += (names.empty() ? "" : ", ") + sub->get_name();
                known.push_back(sub->get_name());
            }
            if (rest.empty()) {
                message = fmt::format("'{}' needs a command: {}", path, names);
            } else {
                const std::string near = Nearest(rest.front(), known);
                message = near.empty() ? fmt::format("unknown command '{}' for '{}'; the commands are {}",
                                                     rest.front(), path, names)
                                       : fmt::format("unknown command '{}' for '{}'; did you mean '{}'?",
                                                     rest.front(), path, near);
            }
        }
        for (int i = 1; i + 1 < argc; ++i) {
            // "--sim '--iso-tags 3'": the emulator's options must follow '='.
            const std::string_view next = argv[i + 1];
            if (std::string_view(argv[i]) == "--sim" && next.size() > 1 && next[0] == '-' &&
                message.find(next) != std::string::npos) {
                message += fmt::format("\n  the emulator's options follow --sim with '=': --sim='{}'", next);
                break;
            }
        }
        fmt::print(stderr, "pelta: {}\nRun '{} --help' for usage.\n", message, path);
        for (int i = 1; i < argc; ++i) {
            if (std::string_view(argv[i]) == "--") {
                break;
            }
            if (std::string_view(argv[i]) == "--json") {
                Print("{}\n", json{{"ok", false}, {"error", {{"usage", message}}}}.dump());
                break;
            }
        }
        Out().Flush();
        return kExitUsage;
    }
    link.sim = sim->count() > 0;

    S().stdoutTty = os::IsTerminal(os::Stream::Out);
    S().stderrTty = os::IsTerminal(os::Stream::Err);
    S().stdinTty = os::IsTerminal(os::Stream::In);
    Out().EachLine(S().stdoutTty || lineBuffered);
    const char* noColourEnv = std::getenv("NO_COLOR");
    S().colour = (S().stdoutTty || S().stderrTty) && !noColour && !(noColourEnv != nullptr && *noColourEnv != '\0') &&
                 !S().json && os::TerminalTakesColour();

    S().open = [&link] {
        const NamedLink named = LinkOf(link);
        const client::Link& chosen = named.link;
        g_tcpLink = chosen.kind == client::Link::Kind::Tcp ||
                    (chosen.kind == client::Link::Kind::Sim && chosen.simOptions.find("--pty") == std::string::npos);
        return OpenLink(chosen, named.name);
    };
    const int rc = Run();
    Out().Flush();
    if (S().reader != nullptr) {
        pelta_session_close(S().reader);
    }
    StopSim();
    return rc;
}
