#include <fcntl.h>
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
    const char* spec = std::getenv("PELTA_TRACE");
    if (spec == nullptr || *spec == '\0') {
        return;
    }
    if (std::strcmp(spec, "1") == 0) {
        m_handle = STDERR_FILENO;
        return;
    }
    const int fd = open(spec, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        m_handle = fd;
        m_owned = true;
    }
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
