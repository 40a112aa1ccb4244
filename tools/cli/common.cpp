// Shared parts of the console: failures, numbers, hex, output.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <unistd.h>

#include "console.h"

namespace console {

namespace {
volatile std::sig_atomic_t g_interrupt = 0;
volatile std::sig_atomic_t g_announce = 1;  // say so on the first Ctrl-C

// The first Ctrl-C asks the command to stop cleanly (it finishes the library call under way, whose
// time limit bounds the wait); a second one quits at once.
extern "C" void OnSigint(int)
{
    if (g_interrupt != 0) {
        static const char kQuit[] = "\npelta: quit at once; the reader may still be busy\n";
        (void)!::write(STDERR_FILENO, kQuit, sizeof kQuit - 1);
        _exit(130);
    }
    g_interrupt = 1;
    if (g_announce == 0) {
        return;
    }
    static const char kStopping[] = "\npelta: stopping (Ctrl-C again quits at once)\n";
    (void)!::write(STDERR_FILENO, kStopping, sizeof kStopping - 1);
}

void PrintValue(const json& v, int indent);

std::string Scalar(const json& v)
{
    if (v.is_string()) {
        return v.get<std::string>();
    }
    if (v.is_boolean()) {
        return v.get<bool>() ? "yes" : "no";
    }
    if (v.is_null()) {
        return "-";
    }
    return v.dump();
}

void PrintObject(const json& j, int indent)
{
    for (const auto& [key, value] : j.items()) {
        if (value.is_object()) {
            fmt::print("{:{}}{}\n", "", indent, Bold(key));
            PrintObject(value, indent + 2);
        } else if (value.is_array() && !value.empty() && value.front().is_object()) {
            fmt::print("{:{}}{}\n", "", indent, Bold(key));
            for (const auto& e : value) {
                PrintValue(e, indent + 2);
            }
        } else if (value.is_array()) {
            std::string line;
            for (const auto& e : value) {
                line += (line.empty() ? "" : " ") + Scalar(e);
            }
            fmt::print("{:{}}{:<{}} {}\n", "", indent, key, 18 - indent > 0 ? 18 - indent : 1, line);
        } else {
            fmt::print("{:{}}{:<{}} {}\n", "", indent, key, 18 - indent > 0 ? 18 - indent : 1, Scalar(value));
        }
    }
}

void PrintValue(const json& v, int indent)
{
    if (v.is_object()) {
        PrintObject(v, indent);
        fmt::print("\n");
    } else {
        fmt::print("{:{}}{}\n", "", indent, Scalar(v));
    }
}

std::string Paint(std::string_view s, const char* code)
{
    if (!S().colour) {
        return std::string(s);
    }
    return fmt::format("\x1b[{}m{}\x1b[0m", code, s);
}
}  // namespace

Session& S()
{
    static Session s;
    return s;
}

int32_t Handle()
{
    if (!S().opened) {
        S().handle = S().open();
        S().opened = true;
    }
    return S().handle;
}

bool InterruptRequested() { return g_interrupt != 0; }
void AnnounceInterrupt(bool on) { g_announce = on ? 1 : 0; }

void InstallSigint()
{
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns early on Ctrl-C
    sigaction(SIGINT, &sa, nullptr);
}

void Check(int32_t rc, std::string_view what)
{
    if (rc != RC_OK) {
        throw ReaderError{rc, std::string(what)};
    }
}

void Emit(const json& j)
{
    if (S().json) {
        fmt::print("{}\n", j.dump());
    } else if (j.is_object()) {
        PrintObject(j, 0);
    } else {
        PrintValue(j, 0);
    }
    std::fflush(stdout);
}

void Say(std::string_view text)
{
    if (!S().json) {
        fmt::print("{}", text);
        std::fflush(stdout);
    }
}

void Note(std::string_view text) { fmt::print(stderr, "pelta: {}\n", text); }

std::string Bold(std::string_view s) { return Paint(s, "1"); }
std::string Red(std::string_view s) { return Paint(s, "31"); }
std::string Dim(std::string_view s) { return Paint(s, "2"); }

std::string NowIso()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return fmt::format("{}.{:03}Z", buf, ms % 1000);
}

void On(CLI::App* sub, std::function<int()> action)
{
    sub->callback([action] { S().action = action; });
}

}  // namespace console
