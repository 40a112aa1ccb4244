// pelta: the reader console. Every reader feature of the library, grouped as subcommands.
//
//   pelta --tcp 127.0.0.1:4001 info
//   pelta --serial /dev/ttyUSB0 inventory --seconds 2
//   pelta --sim tag read 3 0 4 --json
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console.h"
#include "link.h"
#include "client_result.h"

namespace {

using namespace console;

bool g_tcpLink = false;  // the link is a TCP connection (--tcp, or an emulator on TCP)

void PrintFailure(ReaderError e)
{
    if (g_tcpLink && (e.rc == RC_CONNECTION_RESET || e.rc == RC_READ_FAILED)) {
        e.detail.push_back("a reader that serves one client at a time (pelta-sim too) closes another connection at "
                           "once: check that no other program is connected to it");
    }
    const client::ResultFacts f = client::FactsOf(e.rc);
    const std::string code = e.rc > 0 ? f.name : fmt::format("{} ({})", f.name, e.rc);
    fmt::print(stderr, "pelta: {} failed: {}\n  {}\n", e.what, code, f.text);
    for (const auto& d : e.detail) {
        fmt::print(stderr, "  {}\n", d);
    }
    if (!f.check.empty()) {
        fmt::print(stderr, "  check {}\n", f.check);
    }
    if (S().json) {
        json error{{"step", e.what}};
        error.update(client::ResultJson<json>(e.rc));
        if (!e.detail.empty()) {
            error["detail"] = e.detail;
        }
        fmt::print("{}\n", json{{"ok", false}, {"error", error}}.dump());
    }
}

int UsageFailure(const std::string& message)
{
    fmt::print(stderr, "pelta: {}\n", message);
    if (S().json) {
        fmt::print("{}\n", json{{"ok", false}, {"error", {{"usage", message}}}}.dump());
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
            fmt::print("{}\n", json{{"ok", false}, {"error", {{"text", e.message}}}}.dump());
        }
        return kExitFailed;
    } catch (const Interrupted&) {
        Note("interrupted");
        return kExitInterrupted;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    InstallSigint();
    const std::string invoked = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "pelta";
    const bool legacyName = invoked == "pelta-cli";

    CLI::App app{"pelta: drives a UHF RFID reader module over a serial port or TCP."};
    app.name("pelta");
    app.set_version_flag("--version", PELTA_VERSION_STRING, "Print the version and exit");
    app.require_subcommand(1);
    app.fallthrough();
    std::string footer =
        "Links: --tcp HOST[:PORT] (default port 4001), --serial COMn or a device path, --sim to start the\n"
        "emulator pelta-sim; without one, PELTA_READER (tcp:HOST[:PORT], serial:NAME, sim[:OPTIONS]).\n"
        "Numbers are decimal, or hex with 0x. Exit codes: 0 success, 1 the reader or the link failed,\n"
        "2 bad usage, 130 interrupted. Run 'pelta COMMAND --help' for a command's options.";
    if (legacyName) {
        footer += "\n\nDEPRECATED: 'pelta-cli' is the old name of this tool and goes away in the next version;\n"
                  "run 'pelta' instead.";
    }
    app.footer(footer);

    LinkSpec link;
        auto* tcp = app.add_option("--tcp", link.tcp, "Reader on the network, HOST[:PORT] (port 4001 when none)")
                    ->type_name("HOST[:PORT]");
    auto* serial =
        app.add_option("--serial", link.serial, "Serial port: COMn, or a device path such as /dev/ttyUSB0")
            ->type_name("NAME");
    auto* sim = app.add_option("--sim", link.simOptions,
                                  "Start the emulator pelta-sim for this run, with its own options in one "
                                  "argument: --sim='--iso-tags 3 --rate 0'")
                    ->expected(0, 1)
                    ->type_name("[OPTIONS]");
    tcp->excludes(serial)->excludes(sim);
    serial->excludes(sim);
    bool noColour = false;
    app.add_flag("--json", S().json, "Print one JSON object (JSON lines for streams) on stdout");
    app.add_flag("--no-color", noColour, "No colour, even on a terminal (NO_COLOR does the same)");

    AddReaderCommands(app);
    AddConfigCommands(app);
    AddUpdateCommand(app);
    AddDiagCommands(app);

    try {
        app.parse(argc, argv);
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
            // Name the word that is not a command, or the commands there are.
            const auto rest = app.remaining(true);
            std::string names;
            for (const CLI::App* sub : at->get_subcommands([](CLI::App*) { return true; })) {
                names += (names.empty() ? "" : ", ") + sub->get_name();
            }
            message = rest.empty() ? fmt::format("'{}' needs a command: {}", path, names)
                                   : fmt::format("unknown command '{}' for '{}'; the commands are {}", rest.front(),
                                                 path, names);
        }
        for (int i = 1; i + 1 < argc; ++i) {
            // "--sim '--iso-tags 3'": a value that begins with a dash is taken for an option.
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
                fmt::print("{}\n", json{{"ok", false}, {"error", {{"usage", message}}}}.dump());
                break;
            }
        }
        return kExitUsage;
    }
    link.sim = sim->count() > 0;

    S().stdoutTty = isatty(STDOUT_FILENO) != 0;
    S().stderrTty = isatty(STDERR_FILENO) != 0;
    const char* noColourEnv = std::getenv("NO_COLOR");
    S().colour = S().stdoutTty && !noColour && !(noColourEnv != nullptr && *noColourEnv != '\0') && !S().json;

    S().open = [&link] {
        const client::Link chosen = LinkOf(link);
        g_tcpLink = chosen.kind == client::Link::Kind::Tcp ||
                    (chosen.kind == client::Link::Kind::Sim && chosen.simOptions.find("--pty") == std::string::npos);
        return OpenLink(chosen);
    };
    const int rc = Run();
    if (S().opened) {
        Pelta_GRL_CloseDevice(S().handle);
    }
    StopSim();
    return rc;
}
