// Runs pelta-sim as a child process for end-to-end tests: starts it with arguments, reads the one
// line it prints when ready, and stops it (SIGTERM) when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelta::test {

class SimProcess {
public:
    // Starts the emulator at path with args and waits up to limitMs for its ready line.
    SimProcess(const std::string& path, const std::vector<std::string>& args, int limitMs = 5000);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool ok() const { return m_ok; }
    // The ready line as printed, e.g. "tcp 127.0.0.1:40123" or "pty /dev/pts/4".
    const std::string& line() const { return m_line; }
    uint16_t port() const { return m_port; }
    const std::string& ptyPath() const { return m_pty; }
    // Sends SIGTERM and waits for the exit; the exit status, or -1 when it did not exit normally.
    int Stop();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_ok = false;
    std::string m_line;
    uint16_t m_port = 0;
    std::string m_pty;
    int m_status = -1;
};

}  // namespace pelta::test
