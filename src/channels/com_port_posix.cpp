// Placeholder until the termios channel lands.
#include "channels/com_port.h"
#include "pelta.h"
namespace pelta {
void CComPort::Close() { m_port = -1; }
int32_t CComPort::Cancel() { return m_port == -1 ? RC_INVALID_HANDLE : RC_OK; }
void CComPort::DiscardInput() {}
uint32_t CComPort::Write(int32_t, const uint8_t*, uint32_t, int32_t* e) { *e = RC_WRITE_FAILED; return 0; }
uint32_t CComPort::ReadByte(int32_t, uint8_t*, int32_t* e) { *e = RC_READ_FAILED; return 0; }
uint32_t CComPort::Read(int32_t, uint8_t*, uint32_t, int32_t* e) { *e = RC_READ_FAILED; return 0; }
int32_t CComPort::Open(const char*) { return RC_OPEN_FAILED; }
}
