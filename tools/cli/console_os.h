// What the console needs from the operating system, one file for POSIX and one for Win32: stop
// requests, the terminal, the standard streams, the emulator as a child process, and the facts
// that a failure message names (what a connect or an open says, the library's version).
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace console::os {

// The reasons to stop, numbered as the POSIX signals they are there, so that the exit code is
// 128 + the number on every system: 130 for Ctrl-C, 143 for a request to terminate.
constexpr int kHangup = 1;
constexpr int kInterrupt = 2;
constexpr int kOutputClosed = 13;
constexpr int kTerminate = 15;

// Calls `onStop` with a reason above whenever one comes: SIGINT, SIGTERM and SIGHUP in the signal
// handler (no restart, so that a blocking read returns early) on POSIX; on Win32 Ctrl-C
// (kInterrupt), Ctrl-Break (kTerminate), and closing the console window, logging off or shutting
// down (kHangup), on the console's control thread. A closed output shows as a failed write
// instead of a signal. On Win32 it also sets the standard streams to bytes as they are (no CR
// before LF) and the console's output to UTF-8.
void WatchStopRequests(void (*onStop)(int reason));
// While one lives, the threads that this thread starts take no stop signal (POSIX: SIGINT,
// SIGTERM, SIGHUP, SIGPIPE are blocked for them), so that the stop handler runs on this thread.
// Nothing to do on Win32, where the handler runs on a thread of its own.
class StopSignalsStayHere {
public:
    StopSignalsStayHere();
    ~StopSignalsStayHere();
    StopSignalsStayHere(const StopSignalsStayHere&) = delete;
    StopSignalsStayHere& operator=(const StopSignalsStayHere&) = delete;
};
// The reason's name for a message: "SIGTERM" on POSIX, "Ctrl-Break" on Win32.
std::string StopName(int reason);
// Writes to stderr from the stop handler (async-signal-safe on POSIX).
void WriteErrorNow(std::string_view text);
// Ends the process at once with `code`, without running exit handlers.
[[noreturn]] void QuitNow(int code);

// The words of the help that differ by system: how a serial port is named, an example of one,
// which ports discover probes, and the stop requests behind the exit codes 128 + N.
struct HelpWords {
    const char* serialLinks;      // "COMn or a device path"
    const char* serialOption;     // "COMn, or a device path such as /dev/ttyUSB0"
    const char* serialExample;    // "/dev/ttyUSB0"
    const char* stops;            // "ended by signal N (130 Ctrl-C, ...)"
    const char* discoverPorts;    // "each serial port (and each PELTA_COMn)"
    const char* discoverExample;  // "PELTA_COM3=/dev/ttyAMA0 pelta discover --json"
};
extern const HelpWords kHelp;

enum class Stream { In, Out, Err };
bool IsTerminal(Stream s);
// Whether the terminals on stdout and stderr show colour escapes: always on POSIX; on Win32 once
// the console's virtual-terminal mode is on (Windows 10 and later).
bool TerminalTakesColour();
// Rows and columns of the terminal on stderr, if it is one.
std::optional<std::pair<int, int>> TerminalSize();

// Writes to stdout: the bytes written (> 0), 0 when interrupted before any, -1 when the output is
// broken (its reader has gone).
long WriteOut(const char* data, size_t size);
// Whether the reader of a pipe on stdout has gone, found without writing.
bool OutputGone();
// One byte from stdin; false at its end.
bool ReadInputByte(char& c);

// Broken-down UTC of a time.
std::tm Utc(std::time_t t);

// The IPv4 address in dotted form, host order; none for other text.
std::optional<uint32_t> ParseIpv4(const std::string& text);

// Makes the sockets API ready (Winsock's start on Win32, once; nothing on POSIX).
void StartNetwork();
// The addresses of `host` (a name, or a numeric IPv4 or IPv6 address, which stands for itself) as
// numeric text, in the resolver's order, each once: the order in which a session tries them.
// Throws std::runtime_error with the resolver's sentence.
std::vector<std::string> AddressesOf(const std::string& host);

// What the operating system says when it connects to ADDRESS:PORT (numeric) over TCP now, within
// `limit` ("Connection refused"); empty when the connection is accepted.
std::string ConnectError(const std::string& address, uint16_t port, std::chrono::milliseconds limit);
// What the operating system says when it opens the serial device `path` now; empty when it opens.
std::string DeviceError(const std::string& path);

// A hint for a port name that did not open: on POSIX how to map it to a device (when PELTA_COMn
// does not), on Win32 the ports there are. Empty when there is nothing to add.
std::string ComPortHint(const std::string& com);

// The console's own executable.
std::filesystem::path ProgramPath();
// The emulator's file name here: "pelta-sim" or "pelta-sim.exe".
std::string ExecutableName(const std::string& stem);
bool IsExecutable(const std::filesystem::path& p);

// The version of the compatible library this process loaded, from its file (libpelta.so.0.2.0, or
// pelta.dll's version resource); empty when it cannot be told.
std::string LoadedLibraryVersion(const void* function_in_it);

// Every environment variable whose name starts with `prefix`, as (name, value).
std::vector<std::pair<std::string, std::string>> EnvironmentWithPrefix(std::string_view prefix);
// Serial devices that may hold a reader, by the names the library opens.
std::vector<std::string> SerialDevices();

// A child process whose stdout comes to the console through a pipe: the emulator that --sim
// starts. It does not see the console's Ctrl-C (the console stops it), and it goes when the
// console goes, even when the console is killed.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    // Starts `args` (args[0] the program, looked up on PATH when it has no directory). Returns
    // an error text, or empty.
    std::string Start(const std::vector<std::string>& args);
    // What the child wrote up to and with its first line, or up to `limit` or its exit.
    std::string FirstLine(std::chrono::milliseconds limit);
    // Stops the child and waits for it. True when it could not be run at all (not found).
    bool Stop();
    bool Running() const;
    long Id() const;
    // From the stop handler: kills the child at once.
    static void KillNow();

private:
    struct State;
    State* m_state = nullptr;
};

}  // namespace console::os
