// The console's operating-system parts on POSIX (Linux).
#include "console_os.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

extern char** environ;

namespace console::os {

const HelpWords kHelp{"COMn or a device path", "COMn, or a device path such as /dev/ttyUSB0", "/dev/ttyUSB0",
                      "ended by signal N (130 Ctrl-C, 141 a closed output, 143 SIGTERM)",
                      "each serial port (and each PELTA_COMn)", "PELTA_COM3=/dev/ttyAMA0 pelta discover --json"};

namespace {

void (*g_onStop)(int) = nullptr;
volatile std::sig_atomic_t g_childGroup = 0;  // the process group of the running child

extern "C" void OnSignal(int sig)
{
    if (g_onStop != nullptr) {
        g_onStop(sig == SIGINT ? kInterrupt : sig == SIGHUP ? kHangup : kTerminate);
    }
}

}  // namespace

void WatchStopRequests(void (*onStop)(int reason))
{
    g_onStop = onStop;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns early
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
    }
    // A closed output shows as EPIPE from write(), which stops the command like a signal does.
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {
sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&set, sig);
    }
    return set;
}
}  // namespace

// The mask is per thread and inherited by the threads started while it holds.
StopSignalsStayHere::StopSignalsStayHere()
{
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignalsStayHere::~StopSignalsStayHere()
{
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::string StopName(int reason)
{
    const char* name = sigabbrev_np(reason);
    return std::string("SIG") + (name != nullptr ? name : "?");
}

void WriteErrorNow(std::string_view text) { (void)!::write(STDERR_FILENO, text.data(), text.size()); }

void QuitNow(int code) { _exit(code); }

bool IsTerminal(Stream s)
{
    return isatty(s == Stream::In ? STDIN_FILENO : s == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

bool TerminalTakesColour() { return true; }

std::optional<std::pair<int, int>> TerminalSize()
{
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        return std::pair<int, int>{ws.ws_row, ws.ws_col};
    }
    return std::nullopt;
}

long WriteOut(const char* data, size_t size)
{
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
        return errno == EINTR ? 0 : -1;
    }
    return static_cast<long>(n);
}

bool OutputGone()
{
    // A pipe whose reader has gone polls POLLERR before anything is written to it.
    pollfd p{STDOUT_FILENO, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

bool ReadInputByte(char& c) { return ::read(STDIN_FILENO, &c, 1) == 1; }

std::tm Utc(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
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

void StartNetwork() {}

std::string ConnectError(const std::string& address, uint16_t port, std::chrono::milliseconds limit)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* peer = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &peer) != 0 || peer == nullptr) {
        return "not an address";
    }
    const int fd = ::socket(peer->ai_family, SOCK_STREAM, 0);
    if (fd < 0) {
        freeaddrinfo(peer);
        return std::string("socket: ") + std::strerror(errno);
    }
    timeval t{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);  // bounds connect() too
    const int rc = ::connect(fd, peer->ai_addr, peer->ai_addrlen);
    const int err = errno;
    ::close(fd);
    freeaddrinfo(peer);
    return rc == 0 ? std::string() : std::strerror(err);
}

std::string DeviceError(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    return {};
}

std::string ComPortHint(const std::string& com)
{
    if (std::getenv(("PELTA_" + com).c_str()) != nullptr) {
        return {};
    }
    return "set PELTA_" + com + "=/dev/... or pass the device path to --serial";
}

std::filesystem::path ProgramPath()
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::string ExecutableName(const std::string& stem) { return stem; }

bool IsExecutable(const std::filesystem::path& p) { return ::access(p.c_str(), X_OK) == 0; }

std::string LoadedLibraryVersion(const void* function_in_it)
{
    Dl_info where{};
    if (dladdr(function_in_it, &where) == 0 || where.dli_fname == nullptr) {
        return {};
    }
    std::error_code ec;
    const std::string real = std::filesystem::canonical(where.dli_fname, ec).filename().string();
    const size_t so = real.find(".so.");
    return so == std::string::npos ? std::string{} : real.substr(so + 4);
}

std::vector<std::pair<std::string, std::string>> EnvironmentWithPrefix(std::string_view prefix)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string_view::npos && entry.substr(0, eq).rfind(prefix, 0) == 0) {
            out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
        }
    }
    return out;
}

// USB adapters, ACM devices, the ports named by id, and the on-board ports that the kernel found
// hardware for.
std::vector<std::string> SerialDevices()
{
    namespace fs = std::filesystem;
    std::set<std::string> seen;
    std::vector<std::string> out;
    auto add = [&](const fs::path& p) {
        std::error_code ec;
        const fs::path real = fs::canonical(p, ec);
        if (!ec && seen.insert(real.string()).second) {
            out.push_back(p.string());
        }
    };
    std::error_code ec;
    if (fs::is_directory("/dev/serial/by-id", ec)) {
        for (const auto& e : fs::directory_iterator("/dev/serial/by-id", ec)) {
            add(e.path());
        }
    }
    std::vector<fs::path> dev;
    for (const auto& e : fs::directory_iterator("/dev", ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
            dev.push_back(e.path());
        } else if (name.rfind("ttyS", 0) == 0) {
            // An 8250 port without hardware says type 0.
            std::ifstream type("/sys/class/tty/" + name + "/type");
            int t = 0;
            if (type >> t && t != 0) {
                dev.push_back(e.path());
            }
        }
    }
    std::sort(dev.begin(), dev.end());
    for (const auto& p : dev) {
        add(p);
    }
    return out;
}

// ---- the child ---------------------------------------------------------------------------------

struct Child::State {
    pid_t pid = -1;
    int out = -1;  // the read end of the child's stdout
};

Child::~Child()
{
    Stop();
}

std::string Child::Start(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return std::strerror(errno);
    }
    std::vector<std::string> copy = args;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own: the terminal's Ctrl-C is the console's, and the console
        // stops the whole group. It also goes when the console dies without a word.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char*> argv;
        for (auto& a : copy) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "pelta: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return std::strerror(errno);
    }
    setpgid(pid, pid);  // also here, so that the group exists before the console may signal it
    g_childGroup = pid;
    m_state = new State{pid, fds[0]};
    return {};
}

std::string Child::FirstLine(std::chrono::milliseconds limit)
{
    std::string line;
    if (m_state == nullptr) {
        return line;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{m_state->out, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buf[256];
        const ssize_t n = ::read(m_state->out, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        line.append(buf, static_cast<size_t>(n));
    }
    // The pipe stays open (and unread) so that the child's later output does not break it.
    return line;
}

bool Child::Stop()
{
    if (m_state == nullptr) {
        return false;
    }
    int status = 0;
    ::kill(-m_state->pid, SIGTERM);
    ::waitpid(m_state->pid, &status, 0);
    ::kill(-m_state->pid, SIGKILL);  // anything the child left in its group
    g_childGroup = 0;
    ::close(m_state->out);
    delete m_state;
    m_state = nullptr;
    return WIFEXITED(status) && WEXITSTATUS(status) == 127;
}

bool Child::Running() const { return m_state != nullptr; }

long Child::Id() const { return m_state != nullptr ? m_state->pid : -1; }

void Child::KillNow()
{
    if (g_childGroup > 0) {
        ::kill(-static_cast<pid_t>(g_childGroup), SIGKILL);
    }
}

}  // namespace console::os
