/*
 * Sends trace lines to standard error or an appended file. Reopen sets the handle and whether it
 * is owned; Write drops lines while none is set. NowUs depends on neither and reads the
 * performance counter.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/trace_sink.h"

namespace pelta {

void TraceSink::Reopen()
{
    // Standard error belongs to the process, so it is not closed here.
    if (m_owned) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
    m_handle = -1;
    m_owned = false;
    char target[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA("PELTA_TRACE", target, sizeof target);
    // Unset, empty, too long for a path, or 0: no trace.
    if (n == 0 || n >= sizeof target || std::strcmp(target, "0") == 0) {
        return;
    }
    if (std::strcmp(target, "1") == 0) {
        const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        if (err != nullptr && err != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<intptr_t>(err);
        }
        return;
    }
    // Append access without general write access puts each write at the file's current end, even
    // when writers share it.
    const HANDLE file = CreateFileA(target, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        m_handle = reinterpret_cast<intptr_t>(file);
        m_owned = true;
    }
}

void TraceSink::Write(const char* line, size_t length)
{
    if (m_handle != -1) {
        DWORD written = 0;
        (void)WriteFile(reinterpret_cast<HANDLE>(m_handle), line, static_cast<DWORD>(length), &written, nullptr);
    }
}

uint64_t TraceSink::NowUs()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    // Seconds and remainder are scaled apart to keep the products small: at 10 MHz, 25000000 ticks
    // give 2000000 + 500000 microseconds.
    return static_cast<uint64_t>(now.QuadPart / frequency.QuadPart) * 1000000u +
           static_cast<uint64_t>(now.QuadPart % frequency.QuadPart) * 1000000u /
               static_cast<uint64_t>(frequency.QuadPart);
}

}  // namespace pelta
