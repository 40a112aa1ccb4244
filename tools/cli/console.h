// pelta: the reader console. Shared parts of the commands: the session (link, output mode),
// failures, numbers and hex, and the output of one result object.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client_cli.h"
#include "client_parse.h"
#include "pelta.h"
#include "pelta/session.h"

namespace console {

using json = nlohmann::ordered_json;

// Exit codes of the console.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// A library call failed: the step that failed and its result code.
struct ReaderError {
    int32_t rc;
    std::string what;
    std::vector<std::string> detail = {};  // further lines: the device tried, the OS error
    std::string reader = {};               // the reader's name, when a command runs on several
};

// The failure on stderr (and as a JSON line with --json): the step, the result code, its sentence,
// the details and what to check.
void PrintFailure(ReaderError e);

// A usage problem found after parsing (bad hex, a missing file): exit 2.
struct UsageError {
    std::string message;
};

// The link could not be set up before any library call (a name that does not resolve, an emulator
// that does not start): exit 1.
struct LinkFailure {
    std::string message;
};

// A signal or a closed output ended the command after it cleaned up; `summary` is printed by the
// command itself. Exit 128 + the signal.
struct Interrupted {};

// The user did not confirm a command that cannot be undone: nothing was done, exit 1.
struct Declined {};

// Throws ReaderError for a result other than RC_OK.
void Check(int32_t rc, std::string_view what);

struct Session {
    bool json = false;       // --json
    bool colour = false;     // stdout is a terminal, NO_COLOR unset, no --no-color
    bool stdoutTty = false;  // stdout is a terminal
    bool stderrTty = false;
    bool stdinTty = false;
    bool yes = false;      // --yes: no confirmation asked
    bool verbose = false;  // --verbose
    std::function<pelta_session*()> open;  // opens the link; set by main
    pelta_session* reader = nullptr;      // the session on the link, once opened
    std::function<int()> action;  // the command chosen on the command line
};
Session& S();

// The session on the link, opening it on first use.
pelta_session* Reader();

// Set by Ctrl-C, a request to terminate, a hang-up (SIGINT, SIGTERM, SIGHUP on POSIX), or a
// closed output.
bool InterruptRequested();
bool OutputBroken();
int StopSignal();  // the reason to stop (os::kInterrupt, os::kOutputClosed, ...), or 0
void InstallSignals();
// Whether the first Ctrl-C prints "stopping" (not while a table is redrawn in place).
void AnnounceInterrupt(bool on);

// Numbers (decimal, or hex with 0x), hex and passwords: the shared parsers, which throw
// client::ParseError (a usage error, exit 2).
using client::Hex;
using client::NumberIn;
using client::ParseHex;
using client::ParseNumber;
using client::ParsePassword;
// A CLI11 transform that checks a number against [lo, hi] and hands CLI11 its decimal form.
inline CLI::Validator Num(uint64_t lo, uint64_t hi) { return client::Number(lo, hi); }

// Results on stdout, through one buffer: on a terminal or with --line-buffered each line is
// written at once; otherwise the buffer is written when it holds 64 KiB or its oldest byte is
// 100 ms old (the inventory waits for reports no longer than that), and Emit writes at once. A
// failed write (a closed pipe) drops the rest and asks the command to stop.
class Output {
public:
    void Write(std::string_view text);
    void Flush();
    void FlushIfDue();  // when the oldest buffered byte is 100 ms old
    void EachLine(bool on) { m_eachLine = on; }
    bool Broken() const { return m_broken; }
    // Whether the reader of a pipe on stdout has gone, found without writing (and then Broken()).
    bool PeerGone();
    // How long the oldest buffered byte may still wait (max() when nothing waits).
    std::chrono::milliseconds UntilDue() const;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kFlushBytes = 64 * 1024;
    static constexpr auto kFlushEvery = std::chrono::milliseconds(100);
    std::string m_buffer;
    Clock::time_point m_since{};
    bool m_eachLine = true;
    bool m_broken = false;
};
Output& Out();

template <typename... T> void Print(fmt::format_string<T...> f, T&&... args)
{
    Out().Write(fmt::format(f, std::forward<T>(args)...));
}

// Asks on the terminal before a command that cannot be undone; without a terminal it needs --yes
// (UsageError). Throws Declined unless the answer is yes.
void Confirm(std::string_view what);

// Prints one result: a JSON line with --json, else "name  value" lines.
void Emit(const json& j);
// Prints `text` on stdout unless --json is set.
void Say(std::string_view text);
// A diagnostic line on stderr, prefixed with the program name.
void Note(std::string_view text);

// Colour and emphasis for human output on a terminal.
std::string Bold(std::string_view s);
std::string Red(std::string_view s);
std::string Dim(std::string_view s);

// The current UTC time with milliseconds, ISO 8601.
std::string NowIso();

// UTC milliseconds since the epoch, now.
int64_t NowMs();

// ISO 8601 UTC text with milliseconds ("2027-01-03T11:04:53.094Z") of a time in ms; the date and
// the second are worked out once a second, so that a stream of reports costs a few digits each.
class UtcText {
public:
    std::string_view Of(int64_t ms);

private:
    int64_t m_second = INT64_MIN;
    char m_text[32] = {};
};

// Registers the action of a leaf subcommand; it runs after the whole command line is parsed.
void On(CLI::App* sub, std::function<int()> action);

// The command groups.
void AddReaderCommands(CLI::App& app);
void AddConfigCommands(CLI::App& app);
void AddUpdateCommand(CLI::App& app);
void AddDiagCommands(CLI::App& app);
void AddToolCommands(CLI::App& app);  // completion, discover
void AddEpcCommand(CLI::App& app);    // epc decode|encode

// "pelta 0.2.0 (libpelta 0.2.0)": the program's version and the loaded library's.
std::string VersionText();

}  // namespace console
