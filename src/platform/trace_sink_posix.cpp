#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/trace_sink.h"

namespace pelta {

void TraceSink::Reopen()
{
    if (m_owned) {
        close(static_cast<int>(m_handle));
    }
    m_handle = -1;
    m_owned = false;
    const char* target = std::getenv("PELTA_TRACE");
    // Unset, empty or 0: no trace.
    if (target == nullptr || *target == '\0' || std::strcmp(target, "0") == 0) {
        return;
    }
    if (std::strcmp(target, "1") == 0) {
        m_handle = STDERR_FILENO;
        return;
    }
    // Opened without waiting: a FIFO that nothing reads would otherwise hold the open for good.
    // Only a regular file or a character device (a terminal, /dev/null) can take the lines
    // without stalling the call that writes them.
    const int fd = open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        close(fd);
        return;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_handle = fd;
    m_owned = true;
}

void TraceSink::Write(const char* line, size_t length)
{
    if (m_handle != -1) {
        // O_APPEND and one write a line keep lines whole when several processes share a file.
        (void)!write(static_cast<int>(m_handle), line, length);
    }
}

uint64_t TraceSink::NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace pelta
