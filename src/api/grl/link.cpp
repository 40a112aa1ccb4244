// Opening and closing the link, and the reader's identity, status and reboot.
#include <cstring>

#include "pelta.h"
#include "protocol/command.h"

using pelta::Command;
using pelta::g_proto;
using pelta::Reply;

PELTA_API Pelta_GRL_OpenDevice(int32_t* handle, const char* port)
{
    const pelta::CallHold held(pelta::g_proto);
    if (handle == nullptr || port == nullptr) {
        return RC_INVALID_HANDLE;
    }
    const int32_t rc = g_proto.OpenComPort(port);
    if (rc != RC_OK) {
        return rc;
    }
    *handle = g_proto.m_comPort.GetHandle();
    return RC_OK;
}

PELTA_API Pelta_GRL_OpenNetConnection(int32_t* handle, const char* address, uint16_t port, uint32_t time_limit_ms)
{
    const pelta::CallHold held(pelta::g_proto);
    if (handle == nullptr || address == nullptr || port == 0) {
        return RC_INVALID_HANDLE;
    }
    // A connection to this very reader is only made current again; one to another reader is
    // closed, and the reader asked for is connected.
    if (!g_proto.m_tcpClient.ConnectedTo(address, port)) {
        g_proto.m_tcpClient.Close();
        const int32_t rc = g_proto.m_tcpClient.Connect(address, port, time_limit_ms);
        if (rc != RC_OK) {
            return rc;
        }
    }
    g_proto.m_pDevice = &g_proto.m_tcpClient;
    *handle = g_proto.m_tcpClient.GetHandle();
    return RC_OK;
}

PELTA_API Pelta_GRL_CloseDevice(int32_t handle)
{
    const pelta::CallHold held(pelta::g_proto);
    if (g_proto.CheckHandle(handle) != RC_OK) {
        return RC_INVALID_HANDLE;
    }
    (void)g_proto.m_pDevice->Cancel();
    g_proto.m_pDevice->Close();
    return RC_OK;
}

// Identity: the reply's first two 32-byte blocks are stored crosswise, the rest follows.
PELTA_API Pelta_GRL_GetInfo(int32_t handle, ReaderInfo* info)
{
    const pelta::CallHold held(pelta::g_proto);
    constexpr uint8_t kMinLength = 73;  // status, two blocks, at least 8 tail bytes
    Command cmd(handle, 0x0001, 800);
    if (cmd.late(info != nullptr, RC_INVALID_HANDLE).ok()) {
        std::memset(info, 0, 4);  // cleared before the exchange, and left so if it fails
    }
    return cmd.min_length(kMinLength).run([&](const Reply& r) {
        std::memcpy(info->block_a, r.bytes(0), 32);
        std::memcpy(info->block_b, r.bytes(32), 32);
        std::memcpy(info->tail, r.bytes(64), r.size() - 64);
    });
}

PELTA_API Pelta_GRL_GetDeviceSta(int32_t handle, uint16_t* status)
{
    const pelta::CallHold held(pelta::g_proto);
    return Command(handle, 0x0002, 800)
        .late(status != nullptr)
        .length(3)
        .run([&](const Reply& r) { *status = r.u16(0); });
}

PELTA_API Pelta_GRL_RebootDevice(int32_t handle)
{
    const pelta::CallHold held(pelta::g_proto);
    return Command(handle, 0x0003, 800).length(1).run();
}
