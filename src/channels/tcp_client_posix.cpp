// Placeholder until the socket channel lands.
#include "channels/tcp_client.h"
#include "pelta.h"
namespace pelta {
void CTcpClient::Close() { m_socket = -1; }
int32_t CTcpClient::Cancel() { return m_socket == -1 ? RC_INVALID_HANDLE : RC_OK; }
void CTcpClient::DiscardInput() {}
uint32_t CTcpClient::Write(int32_t, const uint8_t*, uint32_t, int32_t* e) { *e = RC_WRITE_FAILED; return 0; }
uint32_t CTcpClient::ReadByte(int32_t, uint8_t*, int32_t* e) { *e = RC_READ_FAILED; return 0; }
uint32_t CTcpClient::Read(int32_t, uint8_t*, uint32_t, int32_t* e) { *e = RC_READ_FAILED; return 0; }
int32_t CTcpClient::Connect(const char*, uint16_t, uint32_t) { return RC_SYSTEM_ERROR; }
}
