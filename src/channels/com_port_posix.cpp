// Serial channel on termios. The descriptor is non-blocking; every wait is a poll with a deadline.
#include "channels/com_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pelta.h"
#include "platform/clock.h"

namespace pelta {

namespace {

constexpr char kEnvPrefix[] = "PELTA_";
constexpr size_t kEnvPrefixLength = sizeof kEnvPrefix - 1;
// Port numbers above nine digits name no device; "/dev/ttyS" and nine digits fit the buffer.
constexpr size_t kMaxPortDigits = 9;

// The flow-control bits that must be off once configured.
constexpr tcflag_t kIflagOff = IXON | IXOFF | IXANY;
constexpr tcflag_t kCflagMask = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;

int ToFd(intptr_t h) { return static_cast<int>(h); }

int WaitArg(const Deadline& d)
{
    return static_cast<int>(d.Cap(INT32_MAX));
}

// The termios speed of a baud rate; B0 for one the driver interface does not name.
speed_t SpeedOf(uint32_t baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

// The control bits of the line settings.
tcflag_t CflagOf(const LineSettings& line)
{
    tcflag_t c = 0;
    switch (line.dataBits) {
    case 5: c |= CS5; break;
    case 6: c |= CS6; break;
    case 7: c |= CS7; break;
    default: c |= CS8; break;
    }
    if (line.parity == 'E') {
        c |= PARENB;
    } else if (line.parity == 'O') {
        c |= PARENB | PARODD;
    }
    if (line.stopBits == 2) {
        c |= CSTOPB;
    }
    return c;
}

// The settings, no flow control, raw bytes; reads never block in the driver (the channel's own
// poll does the waiting).
void ApplyLineSettings(termios& t, const LineSettings& line)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | kIflagOff);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~kCflagMask;
    t.c_cflag |= CflagOf(line) | CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, SpeedOf(line.baud));
    cfsetospeed(&t, SpeedOf(line.baud));
}

bool LineSettingsHeld(const termios& t, const LineSettings& line)
{
    const speed_t speed = SpeedOf(line.baud);
    return cfgetispeed(&t) == speed && cfgetospeed(&t) == speed && (t.c_cflag & kCflagMask) == CflagOf(line) &&
           (t.c_iflag & kIflagOff) == 0 && (t.c_lflag & ICANON) == 0;
}

// The I/O runs on the caller's handle, which must be this port's own descriptor: a stale or
// foreign number could name some other file of the host process.
bool IoArgumentsHold(int32_t handle, int32_t own, const uint8_t* buffer, int32_t* error)
{
    *error = RC_OK;
    if (handle == -1 || handle != own) {
        *error = RC_INVALID_HANDLE;
        return false;
    }
    if (buffer == nullptr) {
        *error = RC_SYSTEM_ERROR;
        return false;
    }
    return true;
}

int32_t ReadErrorCode(int err)
{
    return err == EBADF ? RC_INVALID_HANDLE : RC_READ_FAILED;
}

// Polls the port for events until the wait passes, and the cancel's descriptor beside it. False
// when a raised cancel ended the wait.
bool PollPort(pollfd& p, int waitMs, const CancelSignal* cancel, int* ready)
{
    if (cancel == nullptr) {
        *ready = poll(&p, 1, waitMs);
        return true;
    }
    if (cancel->Raised()) {
        return false;
    }
    pollfd both[2] = {p, {static_cast<int>(cancel->WaitObject()), POLLIN, 0}};
    *ready = poll(both, 2, waitMs);
    p = both[0];
    if (*ready > 0 && p.revents == 0) {
        if (cancel->Raised()) {
            return false;
        }
        // A stale wake: the port has nothing, which the caller takes as an empty turn.
        cancel->DropStaleWake();
        *ready = 0;
    }
    return true;
}

// Reads 1 to length bytes, waiting at most the port's read wait for the first of them.
uint32_t ReadWithin(int fd, uint8_t* buffer, uint32_t length, const CancelSignal* cancel, int32_t* error)
{
    const Deadline wait = Deadline::InMs(CComPort::kReadWaitMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = 0;
        if (!PollPort(p, WaitArg(wait), cancel, &ready)) {
            *error = kCancelled;
            return 0;
        }
        if (ready < 0 && errno != EINTR) {
            *error = RC_READ_FAILED;
            return 0;
        }
        if (ready > 0) {
            if ((p.revents & POLLNVAL) != 0) {
                *error = RC_INVALID_HANDLE;
                return 0;
            }
            const ssize_t n = read(fd, buffer, length);
            if (n > 0) {
                return static_cast<uint32_t>(n);
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                *error = ReadErrorCode(errno);
                return 0;
            }
            // Nothing to read although the line reported a hang-up or an error: polling again
            // would report the same at once, so the device is taken as gone.
            if (!(n < 0 && errno == EINTR) && (p.revents & (POLLHUP | POLLERR)) != 0) {
                *error = RC_READ_FAILED;
                return 0;
            }
        }
        if (wait.LeftMs() == 0) {
            *error = RC_TIMEOUT;
            return 0;
        }
    }
}

}  // namespace

const char* CComPort::DevicePath(const char* name, char* buffer)
{
    // A long name is refused before anything is copied: cut short, it could be another port's.
    const size_t length = strnlen(name, kMaxNameLength + 1);
    if (length > kMaxNameLength) {
        return nullptr;
    }
    if (length < 3 || std::strncmp(name, "COM", 3) != 0) {
        return nullptr;
    }
    // A '=' would make the variable's name run into its value.
    if (std::strchr(name, '=') == nullptr) {
        char var[kEnvPrefixLength + kMaxNameLength + 1];
        std::memcpy(var, kEnvPrefix, kEnvPrefixLength);
        std::memcpy(var + kEnvPrefixLength, name, length + 1);
        if (const char* mapped = std::getenv(var)) {
            return mapped;
        }
    }
    const char* digits = name + 3;
    const size_t count = length - 3;
    if (count == 0 || count > kMaxPortDigits) {
        return nullptr;
    }
    unsigned long number = 0;
    for (size_t i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return nullptr;
        }
        number = number * 10 + static_cast<unsigned long>(digits[i] - '0');
    }
    if (number == 0) {
        return nullptr;
    }
    std::snprintf(buffer, kDevicePathSize, "/dev/ttyS%lu", number - 1);
    return buffer;
}

int32_t CComPort::Open(const char* name, const LineSettings& line)
{
    if (SpeedOf(line.baud) == B0) {
        return RC_INVALID_PARAM;
    }
    char buffer[kDevicePathSize];
    const char* path = name[0] == '/' ? name : DevicePath(name, buffer);
    if (path == nullptr) {
        return RC_OPEN_FAILED;
    }
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return RC_OPEN_FAILED;
    }
    // No sharing: a second opener of the device finds the lock taken. Root ignores TIOCEXCL, so
    // the advisory lock is what every well-behaved user of the port honours.
    if (isatty(fd) == 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return RC_OPEN_FAILED;
    }
    m_port = fd;
    m_input.Clear();

    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        Close();
        return RC_SYSTEM_ERROR;
    }
    ApplyLineSettings(t, line);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        Close();
        return RC_INVALID_PARAM;
    }
    // tcsetattr succeeds when any one change was taken, so the settings are read back.
    termios held{};
    if (tcgetattr(fd, &held) != 0) {
        Close();
        return RC_SYSTEM_ERROR;
    }
    if (!LineSettingsHeld(held, line)) {
        Close();
        return RC_INVALID_PARAM;
    }
    (void)tcflush(fd, TCIOFLUSH);
    return RC_OK;
}

void CComPort::Close()
{
    m_input.Clear();
    if (m_port != -1) {
        const int fd = ToFd(m_port);
        m_port = -1;
        close(fd);
    }
}

int32_t CComPort::Cancel()
{
    if (m_port == -1) {
        return RC_INVALID_HANDLE;
    }
    // Synchronous I/O leaves nothing pending; dropping both queues is the whole cancel.
    m_input.Clear();
    return tcflush(ToFd(m_port), TCIOFLUSH) == 0 ? RC_OK : RC_SYSTEM_ERROR;
}

void CComPort::DiscardInput()
{
    m_input.Clear();
    if (m_port != -1) {
        (void)tcflush(ToFd(m_port), TCIFLUSH);
    }
}

uint32_t CComPort::Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error)
{
    if (!IoArgumentsHold(handle, GetHandle(), buffer, error)) {
        return 0;
    }
    if (length == 0) {
        return 0;
    }
    const int fd = handle;
    // Input that has not been read is never taken as the reply to what is sent now.
    m_input.Clear();
    (void)tcflush(fd, TCIFLUSH);

    const Deadline limit = Deadline::InMs(kWriteLimitMs);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, buffer + done, length - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            if (done == 0) {
                *error = errno == EBADF ? RC_INVALID_HANDLE : RC_WRITE_FAILED;
                return 0;
            }
            break;
        }
        const int wait = WaitArg(limit);
        if (wait == 0) {
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        if (!PollPort(p, wait, m_cancel, &ready)) {
            *error = kCancelled;
            return done;
        }
        if (ready > 0 && (p.revents & POLLNVAL) != 0) {
            break;
        }
    }
    if (done < length) {
        *error = RC_WRITE_FAILED;
    }
    return done;
}

uint32_t CComPort::ReadByte(int32_t handle, uint8_t* buffer, int32_t* error)
{
    return Read(handle, buffer, 1, error);
}

uint32_t CComPort::Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error)
{
    if (!IoArgumentsHold(handle, GetHandle(), buffer, error)) {
        return 0;
    }
    if (length == 0) {
        return 0;
    }
    return m_input.Serve(buffer, length, error, [&](uint8_t* space, uint32_t size, int32_t* e) {
        if (m_limit != nullptr) {
            m_limit->Start();
        }
        return ReadWithin(handle, space, size, m_cancel, e);
    });
}

}  // namespace pelta
