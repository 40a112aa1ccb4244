// The console's operating-system parts on Win32.
#include "console_os.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace console::os {

const HelpWords kHelp{"COMn", "COMn (or \\\\.\\COMn)", "COM3",
                      "stopped (130 Ctrl-C, 141 a closed output, 143 Ctrl-Break, 129 the console closed)",
                      "each serial port, COM1 to COM256,", "pelta discover --json"};

namespace {

void (*g_onStop)(int) = nullptr;
// The emulator and the job that holds it, for the stop handler's kill; the handler runs on a
// thread of its own, so these are atomics rather than plain globals.
std::atomic<HANDLE> g_childJob{nullptr};
std::atomic<HANDLE> g_childProcess{nullptr};

BOOL WINAPI OnControl(DWORD event)
{
    if (g_onStop == nullptr) {
        return FALSE;
    }
    switch (event) {
    case CTRL_C_EVENT:
        g_onStop(kInterrupt);
        return TRUE;
    case CTRL_BREAK_EVENT:
        g_onStop(kTerminate);
        return TRUE;
    default:  // the console window closes, the user logs off, the system shuts down
        g_onStop(kHangup);
        return TRUE;
    }
}

HANDLE StdHandle(Stream s)
{
    return GetStdHandle(s == Stream::In ? STD_INPUT_HANDLE : s == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// The system's sentence for an error code, without its line end.
std::string SystemText(DWORD code)
{
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
        out.pop_back();
    }
    return out;
}

// One argument as the C runtime's command-line parser splits it back out: quoted when it holds a
// space, a tab or a quote, with the backslashes before a quote doubled.
void AppendArgument(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty()) {
        line += L' ';
    }
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        line += c;
    }
    line.append(2 * slashes, L'\\');
    line += L'"';
}

std::wstring Wide(const std::string& s)
{
    if (s.empty()) {
        return {};
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

}  // namespace

void WatchStopRequests(void (*onStop)(int reason))
{
    g_onStop = onStop;
    SetConsoleCtrlHandler(OnControl, TRUE);
    // Bytes as they are on the standard streams: no CR before each LF, no Ctrl-Z as an end.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The C runtime buffers stderr when it is a pipe or a file: diagnostics and progress go out at once.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // The console writes UTF-8.
    SetConsoleOutputCP(CP_UTF8);
}

bool TerminalTakesColour()
{
    // Colour is the console's virtual-terminal mode (Windows 10 and later); an older console, or
    // one that refuses the mode, gets none.
    bool any = false;
    for (const Stream s : {Stream::Out, Stream::Err}) {
        DWORD mode = 0;
        const HANDLE h = StdHandle(s);
        if (GetConsoleMode(h, &mode) != 0) {
            if (SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
                return false;
            }
            any = true;
        }
    }
    return any;
}

StopSignalsStayHere::StopSignalsStayHere() = default;
StopSignalsStayHere::~StopSignalsStayHere() = default;

std::string StopName(int reason)
{
    switch (reason) {
    case kInterrupt:
        return "Ctrl-C";
    case kTerminate:
        return "Ctrl-Break";
    case kHangup:
        return "the console's close, a log-off or a shutdown";
    default:
        return "reason " + std::to_string(reason);
    }
}

void WriteErrorNow(std::string_view text)
{
    DWORD written = 0;
    WriteFile(StdHandle(Stream::Err), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void QuitNow(int code)
{
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    for (;;) {
        Sleep(INFINITE);  // TerminateProcess does not return for the current process
    }
}

bool IsTerminal(Stream s)
{
    DWORD mode = 0;
    const HANDLE h = StdHandle(s);
    return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0;
}

std::optional<std::pair<int, int>> TerminalSize()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(StdHandle(Stream::Err), &info) == 0) {
        return std::nullopt;
    }
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    if (rows <= 0 || cols <= 0) {
        return std::nullopt;
    }
    return std::pair<int, int>{rows, cols};
}

long WriteOut(const char* data, size_t size)
{
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
    if (WriteFile(StdHandle(Stream::Out), data, chunk, &written, nullptr) == 0) {
        return -1;  // ERROR_NO_DATA or ERROR_BROKEN_PIPE: the reader has gone
    }
    return static_cast<long>(written);
}

bool OutputGone()
{
    const HANDLE h = StdHandle(Stream::Out);
    if (GetFileType(h) != FILE_TYPE_PIPE) {
        return false;
    }
    DWORD available = 0;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) != 0) {
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA;
}

bool ReadInputByte(char& c)
{
    DWORD got = 0;
    return ReadFile(StdHandle(Stream::In), &c, 1, &got, nullptr) != 0 && got == 1;
}

std::tm Utc(std::time_t t)
{
    std::tm tm{};
    gmtime_s(&tm, &t);
    return tm;
}

std::optional<uint32_t> ParseIpv4(const std::string& text)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) == 1) {
        return ntohl(a.s_addr);
    }
    return std::nullopt;
}

// Winsock counts its users per process: started once here, and left running.
void StartNetwork()
{
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

std::string ConnectError(const std::string& address, uint16_t port, std::chrono::milliseconds limit)
{
    StartNetwork();
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* peer = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &peer) != 0 || peer == nullptr) {
        return "not an address";
    }
    const SOCKET s = ::socket(peer->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        freeaddrinfo(peer);
        return "socket: " + SystemText(static_cast<DWORD>(error));
    }
    // A connect bounded by the limit: started without blocking, then waited for.
    u_long on = 1;
    ioctlsocket(s, static_cast<long>(FIONBIO), &on);
    int error = 0;
    if (::connect(s, peer->ai_addr, static_cast<int>(peer->ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            const long ms = static_cast<long>(limit.count());
            timeval t{ms / 1000, ms % 1000 * 1000};
            const int ready = select(0, nullptr, &writable, &failed, &t);
            if (ready == 0) {
                error = WSAETIMEDOUT;
            } else if (FD_ISSET(s, &failed)) {
                int len = sizeof error;
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
            } else {
                error = ready < 0 ? WSAGetLastError() : 0;
            }
        }
    }
    closesocket(s);
    freeaddrinfo(peer);
    return error == 0 ? std::string() : SystemText(static_cast<DWORD>(error));
}

std::string DeviceError(const std::string& path)
{
    const std::string device = path.rfind("\\\\", 0) == 0 ? path : "\\\\.\\" + path;
    const HANDLE h = CreateFileW(Wide(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return SystemText(GetLastError());
    }
    CloseHandle(h);
    return {};
}

std::string ComPortHint(const std::string&)
{
    std::string ports;
    for (const std::string& name : SerialDevices()) {
        ports += (ports.empty() ? "" : ", ") + name;
    }
    return ports.empty() ? "this system has no serial port" : "the serial ports of this system: " + ports;
}

std::filesystem::path ProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string ExecutableName(const std::string& stem) { return stem + ".exe"; }

bool IsExecutable(const std::filesystem::path& p)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

std::string LoadedLibraryVersion(const void* function_in_it)
{
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(function_in_it), &module) == 0) {
        return {};
    }
    // The fixed part of the DLL's version resource, found by its signature.
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // VS_VERSION_INFO, RT_VERSION
    const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* data = loaded != nullptr ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (data == nullptr) {
        return {};
    }
    const DWORD size = SizeofResource(module, found);
    for (DWORD at = 0; at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, data + at, sizeof info);
        if (info.dwSignature == 0xFEEF04BD) {
            return std::to_string(HIWORD(info.dwFileVersionMS)) + "." + std::to_string(LOWORD(info.dwFileVersionMS)) +
                   "." + std::to_string(HIWORD(info.dwFileVersionLS));
        }
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> EnvironmentWithPrefix(std::string_view prefix)
{
    std::vector<std::pair<std::string, std::string>> out;
    char* block = GetEnvironmentStringsA();
    if (block == nullptr) {
        return out;
    }
    for (const char* e = block; *e != '\0'; e += std::strlen(e) + 1) {
        const std::string_view entry = e;
        const size_t eq = entry.find('=', 1);  // "=C:=C:\..." entries start with '='
        if (eq != std::string_view::npos && entry.substr(0, eq).rfind(prefix, 0) == 0) {
            out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
        }
    }
    FreeEnvironmentStringsA(block);
    return out;
}

// The COMn names that the system knows, in their numbers' order. Each name is asked for in turn,
// and one that the list of device names lacks is opened once: a port that appears after the
// system started (a Wine prefix's dosdevices link) opens before it is listed. A port that another
// program holds still counts.
std::vector<std::string> SerialDevices()
{
    std::vector<std::string> out;
    char target[1024];
    for (int n = 1; n <= 256; ++n) {
        const std::string name = "COM" + std::to_string(n);
        bool there = QueryDosDeviceA(name.c_str(), target, sizeof target) != 0;
        if (!there) {
            const HANDLE h = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
            const DWORD error = GetLastError();
            there = h != INVALID_HANDLE_VALUE || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
            }
        }
        if (there) {
            out.push_back(name);
        }
    }
    return out;
}

// ---- the child ---------------------------------------------------------------------------------

struct Child::State {
    PROCESS_INFORMATION process{};
    HANDLE job = nullptr;
    HANDLE out = nullptr;  // the read end of the child's stdout
    bool notFound = false;
};

Child::~Child() { Stop(); }

std::string Child::Start(const std::vector<std::string>& args)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (CreatePipe(&readEnd, &writeEnd, &inherit, 0) == 0) {
        return SystemText(GetLastError());
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring line;
    for (const auto& a : args) {
        AppendArgument(line, Wide(a));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    auto* state = new State;
    // A process group of its own, which the console's Ctrl-C does not reach (the console stops it),
    // started suspended so that it is in the job before it runs: the job goes, and the emulator
    // with it, when the console's handle to it closes, even when the console is killed.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                       nullptr, nullptr, &startup, &state->process) == 0) {
        const DWORD error = GetLastError();
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            state->notFound = true;  // as a POSIX child that exits 127
            m_state = state;
            return {};
        }
        delete state;
        return SystemText(error);
    }
    CloseHandle(writeEnd);
    state->out = readEnd;
    state->job = CreateJobObjectW(nullptr, nullptr);
    if (state->job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(state->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        if (AssignProcessToJobObject(state->job, state->process.hProcess) == 0) {
            CloseHandle(state->job);
            state->job = nullptr;
        }
    }
    g_childJob = state->job;
    g_childProcess = state->process.hProcess;
    ResumeThread(state->process.hThread);
    m_state = state;
    return {};
}

std::string Child::FirstLine(std::chrono::milliseconds limit)
{
    std::string line;
    if (m_state == nullptr || m_state->notFound) {
        return line;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        DWORD available = 0;
        if (PeekNamedPipe(m_state->out, nullptr, 0, nullptr, &available, nullptr) == 0) {
            break;  // the child has gone and its end of the pipe with it
        }
        if (available == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        char buf[256];
        DWORD got = 0;
        if (ReadFile(m_state->out, buf, std::min<DWORD>(available, sizeof buf), &got, nullptr) == 0 || got == 0) {
            break;
        }
        line.append(buf, got);
    }
    // The pipe stays open (and unread) so that the child's later output does not break it.
    return line;
}

bool Child::Stop()
{
    if (m_state == nullptr) {
        return false;
    }
    const bool notFound = m_state->notFound;
    if (!notFound) {
        g_childJob = nullptr;
        g_childProcess = nullptr;
        TerminateProcess(m_state->process.hProcess, 1);
        WaitForSingleObject(m_state->process.hProcess, 5000);
        if (m_state->job != nullptr) {
            TerminateJobObject(m_state->job, 1);  // anything the child started
            CloseHandle(m_state->job);
        }
        CloseHandle(m_state->process.hThread);
        CloseHandle(m_state->process.hProcess);
        CloseHandle(m_state->out);
    }
    delete m_state;
    m_state = nullptr;
    return notFound;
}

bool Child::Running() const { return m_state != nullptr && !m_state->notFound; }

long Child::Id() const { return Running() ? static_cast<long>(m_state->process.dwProcessId) : -1; }

void Child::KillNow()
{
    if (const HANDLE job = g_childJob.load(); job != nullptr) {
        TerminateJobObject(job, 1);
    } else if (const HANDLE process = g_childProcess.load(); process != nullptr) {
        TerminateProcess(process, 1);
    }
}

}  // namespace console::os
