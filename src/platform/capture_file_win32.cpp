#include <windows.h>

#include "platform/capture_file.h"

namespace pelta {

namespace {

HANDLE AsHandle(intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

}  // namespace

int32_t CaptureFile::Open(const pelta_char16_t* name)
{
    Close();
    if (name == nullptr) {
        return RC_INVALID_PARAM;
    }
    // Write-only and unshared, so nobody reads a half-written capture; an existing file is reused
    // from its start, a missing one created.
    const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    const auto value = reinterpret_cast<intptr_t>(file);
    if (value == -1) {
        return RC_INVALID_PARAM;
    }
    // A pipe that nobody drains would hold a synchronous write forever: only a disk file or a
    // character device such as NUL is taken.
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
        CloseHandle(file);
        return RC_INVALID_PARAM;
    }
    m_handle = value;
    return RC_OK;
}

bool CaptureFile::Write(const uint8_t* data, uint32_t n)
{
    if (m_handle == -1 || (data == nullptr && n != 0)) {
        return false;
    }
    DWORD written = 0;
    if (n == 0) {
        return true;
    }
    if (!WriteFile(AsHandle(m_handle), data, static_cast<DWORD>(n), &written, nullptr)) {
        return false;
    }
    return written == n;
}

void CaptureFile::Close()
{
    if (m_handle != -1) {
        const HANDLE file = AsHandle(m_handle);
        m_handle = -1;
        CloseHandle(file);
    }
}

}  // namespace pelta
