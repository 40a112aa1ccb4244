// Shared parts of the console: failures, numbers, hex, output.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "console.h"
#include "console_os.h"

namespace console {

namespace {
// Lock-free atomics: written by a signal handler (POSIX) or the console's control thread (Win32).
std::atomic<int> g_stopSignal{0};  // the reason to stop (os::kInterrupt, ...), or os::kOutputClosed
std::atomic<int> g_announce{1};    // say so on the first Ctrl-C
static_assert(std::atomic<int>::is_always_lock_free);

// The first Ctrl-C (or request to terminate, or hang-up) asks the command to stop cleanly: it
// finishes the library call under way (whose time limit bounds the wait) and tells the reader to
// stop or abort. A second one quits at once, taking the emulator with it.
void OnStopRequest(int reason)
{
    if (g_stopSignal != 0) {
        os::WriteErrorNow("\npelta: quit at once; the reader may still be busy\n");
        os::Child::KillNow();
        os::QuitNow(128 + reason);
    }
    g_stopSignal = reason;
    if (g_announce == 0 || reason != os::kInterrupt) {
        return;
    }
    os::WriteErrorNow("\npelta: stopping (Ctrl-C again quits at once)\n");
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
            Print("{:{}}{}\n", "", indent, Bold(key));
            PrintObject(value, indent + 2);
        } else if (value.is_array() && !value.empty() && value.front().is_object()) {
            Print("{:{}}{}\n", "", indent, Bold(key));
            for (const auto& e : value) {
                PrintValue(e, indent + 2);
            }
        } else if (value.is_array()) {
            std::string line;
            for (const auto& e : value) {
                if (!line.empty()) {
                    line += ' ';
                }
                line += Scalar(e);
            }
            Print("{:{}}{:<{}} {}\n", "", indent, key, 18 - indent > 0 ? 18 - indent : 1, line);
        } else {
            Print("{:{}}{:<{}} {}\n", "", indent, key, 18 - indent > 0 ? 18 - indent : 1, Scalar(value));
        }
    }
}

void PrintValue(const json& v, int indent)
{
    if (v.is_object()) {
        PrintObject(v, indent);
        Print("\n");
    } else {
        Print("{:{}}{}\n", "", indent, Scalar(v));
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

pelta_session* Reader()
{
    if (S().reader == nullptr) {
        S().reader = S().open();
    }
    return S().reader;
}

bool InterruptRequested() { return g_stopSignal != 0; }
bool OutputBroken() { return g_stopSignal == os::kOutputClosed; }
int StopSignal() { return g_stopSignal; }
void AnnounceInterrupt(bool on) { g_announce = on ? 1 : 0; }

void InstallSignals() { os::WatchStopRequests(OnStopRequest); }

Output& Out()
{
    static Output out;
    return out;
}

void Output::Write(std::string_view text)
{
    if (m_broken) {
        return;
    }
    if (m_buffer.empty()) {
        m_since = Clock::now();
    }
    m_buffer.append(text);
    if (m_eachLine || m_buffer.size() >= kFlushBytes || Clock::now() - m_since >= kFlushEvery) {
        Flush();
    }
}

void Output::FlushIfDue()
{
    if (!m_buffer.empty() && Clock::now() - m_since >= kFlushEvery) {
        Flush();
    }
}

void Output::Flush()
{
    size_t done = 0;
    while (done < m_buffer.size() && !m_broken) {
        const long n = os::WriteOut(m_buffer.data() + done, m_buffer.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0) {
            m_broken = true;
            if (g_stopSignal == 0) {
                g_stopSignal = os::kOutputClosed;
            }
        }
    }
    m_buffer.clear();
}

bool Output::PeerGone()
{
    if (!m_broken) {
        if (os::OutputGone()) {
            m_broken = true;
            m_buffer.clear();
            if (g_stopSignal == 0) {
                g_stopSignal = os::kOutputClosed;
            }
        }
    }
    return m_broken;
}

std::chrono::milliseconds Output::UntilDue() const
{
    if (m_buffer.empty()) {
        return std::chrono::milliseconds::max();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_since + kFlushEvery - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

void Confirm(std::string_view what)
{
    if (S().yes) {
        return;
    }
    if (!S().stdinTty || !S().stderrTty) {
        throw UsageError{fmt::format("{}: the console asks before this, and with no terminal to ask on it needs "
                                     "--yes",
                                     what)};
    }
    fmt::print(stderr, "pelta: {}? This cannot be undone. Type yes to go on: ", what);
    std::fflush(stderr);
    std::string answer;
    for (char c = 0; os::ReadInputByte(c) && c != '\n';) {
        if (c != '\r') {  // a Windows console ends the line with CR LF
            answer.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    if (answer != "yes" && answer != "y") {
        throw Declined{};
    }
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
        Print("{}\n", j.dump());
    } else if (j.is_object()) {
        PrintObject(j, 0);
    } else {
        PrintValue(j, 0);
    }
    // A result, or a frame of a stream that may pause for long in the reader: out at once. Only
    // the inventory's reports, which come fast, wait in the buffer (at most 100 ms).
    Out().Flush();
}

void Say(std::string_view text)
{
    if (!S().json) {
        Out().Write(text);
    }
}

void Note(std::string_view text) { fmt::print(stderr, "pelta: {}\n", text); }

std::string Bold(std::string_view s) { return Paint(s, "1"); }
std::string Red(std::string_view s) { return Paint(s, "31"); }
std::string Dim(std::string_view s) { return Paint(s, "2"); }

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string_view UtcText::Of(int64_t ms)
{
    const int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second != m_second) {
        const auto t = static_cast<std::time_t>(second);
        const std::tm tm = os::Utc(t);
        std::strftime(m_text, sizeof m_text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
        m_second = second;
    }
    const auto milli = static_cast<unsigned>(ms - second * 1000);
    m_text[20] = static_cast<char>('0' + milli / 100);
    m_text[21] = static_cast<char>('0' + milli / 10 % 10);
    m_text[22] = static_cast<char>('0' + milli % 10);
    return {m_text, 24};
}

std::string NowIso()
{
    UtcText text;
    return std::string(text.Of(NowMs()));
}

void On(CLI::App* sub, std::function<int()> action)
{
    sub->callback([action] { S().action = action; });
}

}  // namespace console
