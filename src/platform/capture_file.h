// The file that a sensitivity capture writes: opened for writing, created when missing, never
// truncated, held without sharing, and closed on every path (the destructor closes it too).
#pragma once

#include <cstdint>

#include "pelta.h"

namespace pelta {

class CaptureFile {
public:
    constexpr CaptureFile() = default;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;
    ~CaptureFile() { Close(); }

    // Opens the NUL-terminated UTF-16 name; writing starts at the beginning of the file.
    // RC_OK, or RC_INVALID_PARAM when the name is invalid, the file cannot be opened, or it is
    // neither a regular file nor a character device (a pipe or socket could block a write forever).
    int32_t Open(const pelta_char16_t* name);
    // Writes n bytes at the current position; false when they were not all written.
    bool Write(const uint8_t* data, uint32_t n);
    void Close();
    bool IsOpen() const { return m_handle != -1; }

private:
    intptr_t m_handle = -1;
};

}  // namespace pelta
