// The capture file on POSIX: the UTF-16 name becomes UTF-8 in a fixed buffer, the file is opened
// for writing without truncation and held under an exclusive lock so that no one else shares it.
// Only a regular file or a character device is taken: a FIFO, socket or other special file could
// hold the caller's thread in open() or write() past every time limit.
#include "platform/capture_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pelta {
namespace {

// Encodes the NUL-terminated UTF-16 name as NUL-terminated UTF-8 into out[0..size). False for a
// lone surrogate or a name that does not fit.
bool ToUtf8(const pelta_char16_t* name, char* out, size_t size)
{
    size_t n = 0;
    const auto put = [&](uint32_t byte) {
        if (n + 1 >= size) {  // room for the terminating NUL is kept
            return false;
        }
        out[n++] = static_cast<char>(byte);
        return true;
    };
    for (size_t i = 0; name[i] != 0; ++i) {
        uint32_t cp = static_cast<uint16_t>(name[i]);
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;  // a low surrogate with no high one before it
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const uint32_t low = static_cast<uint16_t>(name[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;  // a high surrogate not followed by a low one (the NUL included)
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        bool ok = true;
        if (cp < 0x80) {
            ok = put(cp);
        } else if (cp < 0x800) {
            ok = put(0xC0 | (cp >> 6)) && put(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            ok = put(0xE0 | (cp >> 12)) && put(0x80 | ((cp >> 6) & 0x3F)) && put(0x80 | (cp & 0x3F));
        } else {
            ok = put(0xF0 | (cp >> 18)) && put(0x80 | ((cp >> 12) & 0x3F)) && put(0x80 | ((cp >> 6) & 0x3F)) &&
                 put(0x80 | (cp & 0x3F));
        }
        if (!ok) {
            return false;
        }
    }
    out[n] = '\0';
    return true;
}

}  // namespace

int32_t CaptureFile::Open(const pelta_char16_t* name)
{
    Close();
    if (name == nullptr) {
        return RC_INVALID_PARAM;
    }
    char path[PATH_MAX];
    if (!ToUtf8(name, path, sizeof path)) {
        return RC_INVALID_PARAM;
    }
    // Non-blocking, so that a FIFO with no reader fails at once instead of waiting for one; a
    // terminal never becomes the process's controlling terminal.
    int fd = -1;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        return RC_INVALID_PARAM;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(fd);
        return RC_INVALID_PARAM;
    }
    // A regular file takes plain blocking writes; a character device stays non-blocking, so a
    // terminal nobody reads fails a write instead of holding it.
    if (S_ISREG(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
            ::close(fd);
            return RC_INVALID_PARAM;
        }
    }
    // Another holder of the file refuses the capture rather than sharing it.
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked == -1 && errno == EINTR);
    if (locked == -1) {
        ::close(fd);
        return RC_INVALID_PARAM;
    }
    m_handle = fd;
    return RC_OK;
}

bool CaptureFile::Write(const uint8_t* data, uint32_t n)
{
    if (m_handle == -1) {
        return false;
    }
    const int fd = static_cast<int>(m_handle);
    uint32_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(w);
    }
    return true;
}

void CaptureFile::Close()
{
    if (m_handle != -1) {
        ::close(static_cast<int>(m_handle));  // releases the lock too
        m_handle = -1;
    }
}

}  // namespace pelta
