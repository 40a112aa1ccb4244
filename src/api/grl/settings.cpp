// Duty cycle, temperature, sleep time, stored settings and the RF IC register entry.
#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::g_proto;
using pelta::Payload;
using pelta::Reply;

int32_t pelta::cmd::GRL_SetDuty(pelta::Link link, uint8_t duty, uint32_t word)
{
    return Command(link, 0x0010, 1500)
        .payload([&](Payload& p) { p.u8(duty).u32(word); })
        .length(1)
        .run();
}

PELTA_API Pelta_GRL_SetDuty(int32_t handle, uint8_t duty, uint32_t word)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetDuty, duty, word);
}

int32_t pelta::cmd::GRL_GetDuty(pelta::Link link, uint8_t* duty, uint32_t* word)
{
    return Command(link, 0x0011, 800)
        .early(duty != nullptr && word != nullptr)
        .length(6)
        .run([&](const Reply& r) {
            *duty = r.data(0);
            *word = r.u32(1);
        });
}

PELTA_API Pelta_GRL_GetDuty(int32_t handle, uint8_t* duty, uint32_t* word)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetDuty, duty, word);
}

// The reader's reply needs 200 ms to settle before it can be read; the limit runs after the pause.
int32_t pelta::cmd::GRL_SetTemperature(pelta::Link link, uint8_t first, uint8_t second)
{
    return Command(link, 0x0013, 2000)
        .settle(200)
        .payload([&](Payload& p) { p.u8(first).u8(second); })
        .length(1)
        .run();
}

PELTA_API Pelta_GRL_SetTemperature(int32_t handle, uint8_t first, uint8_t second)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetTemperature, first, second);
}

int32_t pelta::cmd::GRL_GetTemperature(pelta::Link link, uint8_t* first, uint8_t* second)
{
    return Command(link, 0x0014, 2000)
        .early(first != nullptr && second != nullptr)
        .length(3)
        .run([&](const Reply& r) {
            *first = r.data(0);
            *second = r.data(1);
        });
}

PELTA_API Pelta_GRL_GetTemperature(int32_t handle, uint8_t* first, uint8_t* second)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetTemperature, first, second);
}

int32_t pelta::cmd::GRL_SetSleepTime(pelta::Link link, uint16_t sleep_time, uint8_t option)
{
    return Command(link, 0x0019, 1500)
        .payload([&](Payload& p) { p.u16(sleep_time).u8(option); })
        .length(1)
        .run();
}

PELTA_API Pelta_GRL_SetSleepTime(int32_t handle, uint16_t sleep_time, uint8_t option)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetSleepTime, sleep_time, option);
}

int32_t pelta::cmd::GRL_GetSleepTime(pelta::Link link, uint16_t* sleep_time)
{
    return Command(link, 0x001A, 800)
        .early(sleep_time != nullptr)
        .length(3)
        .run([&](const Reply& r) { *sleep_time = r.u16(0); });
}

PELTA_API Pelta_GRL_GetSleepTime(int32_t handle, uint16_t* sleep_time)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetSleepTime, sleep_time);
}

int32_t pelta::cmd::GRL_SaveSetting(pelta::Link link)
{
    return Command(link, 0x000E, 10000).length(1).run();
}

PELTA_API Pelta_GRL_SaveSetting(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SaveSetting);
}

int32_t pelta::cmd::GRL_RestoreSetting(pelta::Link link)
{
    return Command(link, 0x000F, 800).length(1).run();
}

PELTA_API Pelta_GRL_RestoreSetting(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_RestoreSetting);
}

// The reader offers no RF IC register command: the entry only tests its arguments and the link.
int32_t pelta::cmd::GRL_GetRFIcReg(pelta::Link link, void* reg, uint8_t flag)
{
    if (link.handle == -1) {
        return RC_INVALID_HANDLE;
    }
    if (flag == 0 || reg == nullptr) {
        return RC_INVALID_PARAM;
    }
    return link.proto.CheckChannel(link.handle);
}

PELTA_API Pelta_GRL_GetRFIcReg(int32_t handle, void* reg, uint8_t flag)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetRFIcReg, reg, flag);
}

// The set name is the same entry point under a second name (GCC makes the alias on ELF and PE).
PELTA_API Pelta_GRL_SetRFIcReg(int32_t handle, void* reg, uint8_t flag) __attribute__((alias("Pelta_GRL_GetRFIcReg")));
