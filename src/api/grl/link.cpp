// Opening and closing the link, and the reader's identity, status and reboot.
#include <cstring>

#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::g_proto;
using pelta::Reply;

PELTA_API Pelta_GRL_OpenDevice(int32_t* handle, const char* port)
{
    const pelta::CallHold held(g_proto);
    if (handle == nullptr || port == nullptr) {
        return RC_INVALID_HANDLE;
    }
    return g_proto.OpenSerial(port, handle);
}

PELTA_API Pelta_GRL_OpenNetConnection(int32_t* handle, const char* address, uint16_t port, uint32_t time_limit_ms)
{
    const pelta::CallHold held(g_proto);
    if (handle == nullptr || address == nullptr || port == 0) {
        return RC_INVALID_HANDLE;
    }
    return g_proto.OpenTcp(address, port, time_limit_ms, handle);
}

PELTA_API Pelta_GRL_CloseDevice(int32_t handle)
{
    const pelta::CallHold held(g_proto);
    return g_proto.Close(handle);
}

// Identity: the reply's first two 32-byte blocks are stored crosswise, the rest follows.
int32_t pelta::cmd::GRL_GetInfo(pelta::Link link, ReaderInfo* info)
{
    constexpr uint8_t kMinLength = 73;  // status, two blocks, at least 8 tail bytes
    Command cmd(link, 0x0001, 800);
    if (cmd.late(info != nullptr, RC_INVALID_HANDLE).ok()) {
        std::memset(info, 0, 4);  // cleared before the exchange, and left so if it fails
    }
    return cmd.min_length(kMinLength).run([&](const Reply& r) {
        std::memcpy(info->block_a, r.bytes(0), 32);
        std::memcpy(info->block_b, r.bytes(32), 32);
        std::memcpy(info->tail, r.bytes(64), r.size() - 64);
    });
}

PELTA_API Pelta_GRL_GetInfo(int32_t handle, ReaderInfo* info)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetInfo, info);
}

int32_t pelta::cmd::GRL_GetDeviceSta(pelta::Link link, uint16_t* status)
{
    return Command(link, 0x0002, 800)
        .late(status != nullptr)
        .length(3)
        .run([&](const Reply& r) { *status = r.u16(0); });
}

PELTA_API Pelta_GRL_GetDeviceSta(int32_t handle, uint16_t* status)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetDeviceSta, status);
}

int32_t pelta::cmd::GRL_RebootDevice(pelta::Link link)
{
    return Command(link, 0x0003, 800).length(1).run();
}

PELTA_API Pelta_GRL_RebootDevice(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_RebootDevice);
}
