// Serial channel on a Win32 COM port, opened for synchronous (non-overlapped) I/O.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "channels/com_port.h"
#include "pelta.h"

namespace pelta {

namespace {

constexpr intptr_t kNoPort = -1;
// The device path: "\\.\" and the port name, 127 characters and a terminator.
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";
constexpr size_t kPrefixLength = 4;
constexpr size_t kPathSize = 128;
// The mode string of line settings, such as "115200,N,8,2" for the compatible link's; naming no
// flow control turns XON/XOFF and hardware flow control off.
void LineMode(const LineSettings& line, wchar_t (&mode)[32])
{
    std::swprintf(mode, 32, L"%lu,%lc,%u,%u", static_cast<unsigned long>(line.baud),
                  static_cast<wint_t>(line.parity), static_cast<unsigned>(line.dataBits),
                  static_cast<unsigned>(line.stopBits));
}

// A 32-bit handle value (the caller's, or the stored one) widens by sign extension, as Win32
// handles do: -1 stays INVALID_HANDLE_VALUE.
HANDLE AsHandle(intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

bool IoArgumentsHold(int32_t handle, const uint8_t* buffer, int32_t* error)
{
    *error = RC_OK;
    if (handle == -1) {
        *error = RC_INVALID_HANDLE;
        return false;
    }
    if (buffer == nullptr) {
        *error = RC_SYSTEM_ERROR;
        return false;
    }
    return true;
}

int32_t MapReadError(DWORD error)
{
    switch (error) {
    case ERROR_TIMEOUT:
    case ERROR_IO_PENDING:
        return RC_TIMEOUT;
    case ERROR_INVALID_HANDLE:
        return RC_INVALID_HANDLE;
    default:
        return RC_READ_FAILED;
    }
}

}  // namespace

void CComPort::Close()
{
    m_input.Clear();
    if (m_port != kNoPort) {
        const HANDLE port = AsHandle(m_port);
        m_port = kNoPort;
        CloseHandle(port);
    }
    for (intptr_t* event : {&m_event1, &m_event2}) {
        if (*event != 0) {
            const HANDLE old = AsHandle(*event);
            *event = 0;
            CloseHandle(old);
        }
    }
}

int32_t CComPort::Cancel()
{
    if (m_port == kNoPort) {
        return RC_INVALID_HANDLE;
    }
    m_input.Clear();
    const HANDLE port = AsHandle(m_port);
    (void)CancelIo(port);
    if (!PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        return RC_SYSTEM_ERROR;
    }
    return RC_OK;
}

void CComPort::DiscardInput()
{
    m_input.Clear();
    if (m_port != kNoPort) {
        (void)PurgeComm(AsHandle(m_port), PURGE_RXCLEAR);
    }
}

uint32_t CComPort::Write(int32_t handle, const uint8_t* buffer, uint32_t length, int32_t* error)
{
    if (!IoArgumentsHold(handle, buffer, error)) {
        return 0;
    }
    if (length == 0) {
        return 0;
    }
    const HANDLE port = AsHandle(handle);
    // Input not read by now belongs to an earlier exchange and must not be taken as this one's reply.
    m_input.Clear();
    (void)PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR);
    DWORD written = 0;
    if (!WriteFile(port, buffer, static_cast<DWORD>(length), &written, nullptr)) {
        *error = GetLastError() == ERROR_INVALID_HANDLE ? RC_INVALID_HANDLE : RC_WRITE_FAILED;
        return 0;
    }
    if (written < length) {
        // The write time-out ended the transfer early.
        *error = RC_WRITE_FAILED;
        return static_cast<uint32_t>(written);
    }
    return length;
}

uint32_t CComPort::ReadByte(int32_t handle, uint8_t* buffer, int32_t* error)
{
    return Read(handle, buffer, 1, error);
}

uint32_t CComPort::Read(int32_t handle, uint8_t* buffer, uint32_t length, int32_t* error)
{
    if (!IoArgumentsHold(handle, buffer, error)) {
        return 0;
    }
    if (length == 0) {
        return 0;
    }
    const HANDLE port = AsHandle(handle);
    return m_input.Serve(buffer, length, error, [&](uint8_t* space, uint32_t size, int32_t* e) -> uint32_t {
        if (m_limit != nullptr) {
            m_limit->Start();
        }
        // A synchronous read cannot watch an event: a session's cancel is seen between two reads,
        // which wait at most the port's read time-out.
        if (m_cancel != nullptr && m_cancel->Raised()) {
            *e = kCancelled;
            return 0;
        }
        // What is waiting, but at least one byte, so that an idle line waits out the read time-out
        // and a byte that comes during it ends the wait at once. A port whose queue state cannot
        // be read is asked for one byte, and the read reports what is wrong with it.
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port, &errors, &status)) {
            status.cbInQue = 0;
        }
        DWORD want = status.cbInQue < size ? status.cbInQue : static_cast<DWORD>(size);
        if (want == 0) {
            want = 1;
        }
        DWORD got = 0;
        if (!ReadFile(port, space, want, &got, nullptr)) {
            *e = MapReadError(GetLastError());
            return 0;
        }
        if (got == 0) {
            // The port's read time-out passed without a byte.
            *e = RC_TIMEOUT;
            return 0;
        }
        return static_cast<uint32_t>(got);
    });
}

int32_t CComPort::Open(const char* name, const LineSettings& line)
{
    if (name == nullptr) {
        return RC_INVALID_HANDLE;
    }
    // A device path ("\\.\COM12") is opened as it stands, a port name behind the prefix.
    const size_t prefix = std::strncmp(name, "\\\\.\\", kPrefixLength) == 0 ? 0 : kPrefixLength;
    // A longer name would not fit the device path; such a device cannot exist.
    const size_t nameLength = std::strlen(name);
    if (nameLength + prefix > kMaxNameLength + kPrefixLength) {
        return RC_OPEN_FAILED;
    }
    wchar_t path[kPathSize] = {};
    std::memcpy(path, kDevicePrefix, prefix * sizeof(wchar_t));
    const int converted = MultiByteToWideChar(CP_ACP, 0, name, -1, path + prefix, static_cast<int>(kPathSize - prefix));
    if (converted == 0) {
        return RC_OPEN_FAILED;
    }

    const HANDLE port = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    m_port = reinterpret_cast<intptr_t>(port);
    m_input.Clear();
    if (m_port == kNoPort) {
        return RC_OPEN_FAILED;
    }
    if (!SetupComm(port, kInputQueue, kOutputQueue)) {
        Close();
        return RC_OPEN_FAILED;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(port, &dcb)) {
        Close();
        return RC_SYSTEM_ERROR;
    }
    wchar_t mode[32];
    LineMode(line, mode);
    if (!BuildCommDCBW(mode, &dcb) || !SetCommState(port, &dcb)) {
        Close();
        return RC_INVALID_PARAM;
    }
    // Two unsignalled manual-reset events belong to an open port.
    const HANDLE event1 = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_event1 = reinterpret_cast<intptr_t>(event1);
    const HANDLE event2 = event1 == nullptr ? nullptr : CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_event2 = reinterpret_cast<intptr_t>(event2);
    if (event1 == nullptr || event2 == nullptr) {
        Close();
        return RC_SYSTEM_ERROR;
    }
    // A read returns what has arrived after 50 ms at most; a write gives up after 1000 ms.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadWaitMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteLimitMs;
    (void)SetCommTimeouts(port, &timeouts);
    (void)PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);
    return RC_OK;
}

}  // namespace pelta
