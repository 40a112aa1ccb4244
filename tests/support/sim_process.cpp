#include "sim_process.h"
#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pelta::test {
namespace {

int64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

SimProcess::SimProcess(const std::string& path, const std::vector<std::string>& args, int limitMs)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    // A cross build's programs run under the target's emulator, which comes first.
    std::vector<std::string> argvStore = SpawnPrefix();
    argvStore.push_back(path);
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    m_out = pipeFds[0];
    if (m_pid < 0) {
        return;
    }
    // The ready line: read byte by byte up to its newline.
    const int64_t start = MonotonicMs();
    for (;;) {
        const int64_t left = limitMs - (MonotonicMs() - start);
        if (left <= 0) {
            return;
        }
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        char c = 0;
        if (read(m_out, &c, 1) != 1) {
            return;
        }
        if (c == '\n') {
            break;
        }
        m_line += c;
    }
    // "tcp 127.0.0.1:PORT" or "tcp [::1]:PORT": the port follows the last colon.
    if (m_line.rfind("tcp ", 0) == 0 && m_line.rfind(':') != std::string::npos) {
        const long port = std::strtol(m_line.c_str() + m_line.rfind(':') + 1, nullptr, 10);
        m_port = static_cast<uint16_t>(port);
        m_ok = port > 0 && port < 65536;
    } else if (m_line.rfind("pty ", 0) == 0) {
        m_pty = m_line.substr(4);
        m_ok = !m_pty.empty();
    }
}

int SimProcess::Stop()
{
    if (m_pid <= 0) {
        return m_status;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    // A clean stop takes well under a second; past that the child is killed.
    for (int i = 0; i < 300; ++i) {
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_status;
        }
        usleep(10000);
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_status = -1;
    return m_status;
}

SimProcess::~SimProcess()
{
    Stop();
    if (m_out >= 0) {
        close(m_out);
    }
}

}  // namespace pelta::test
