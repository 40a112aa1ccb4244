// The reader's network settings: three 32-bit values and one 16-bit value, big-endian on the wire.
#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;
using pelta::Reply;

int32_t pelta::cmd::GRL_SetNetworkInfo(pelta::Link link, uint32_t first, uint32_t second, uint32_t third, uint16_t fourth)
{
    return Command(link, 0x001B, 1500)
        .payload([&](Payload& p) { p.u32(first).u32(second).u32(third).u16(fourth); })
        .length(1)
        .run();
}

PELTA_API Pelta_GRL_SetNetworkInfo(int32_t handle, uint32_t first, uint32_t second, uint32_t third, uint16_t fourth)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetNetworkInfo, first, second, third, fourth);
}

int32_t pelta::cmd::GRL_GetNetworkInfo(pelta::Link link, uint32_t* first, uint32_t* second, uint32_t* third, uint16_t* fourth)
{
    return Command(link, 0x001C, 800)
        .early(first != nullptr && second != nullptr && third != nullptr && fourth != nullptr)
        .length(15)
        .run([&](const Reply& r) {
            *first = r.u32(0);
            *second = r.u32(4);
            *third = r.u32(8);
            *fourth = r.u16(12);
        });
}

PELTA_API Pelta_GRL_GetNetworkInfo(int32_t handle, uint32_t* first, uint32_t* second, uint32_t* third,
                                   uint16_t* fourth)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetNetworkInfo, first, second, third, fourth);
}
