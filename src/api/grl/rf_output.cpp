// Radio output: power, frequency plan, antenna, modulation and air-interface protocol type.
#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;
using pelta::Reply;

namespace {

// Commands 0x000A and 0x000B serve both directions; the first payload byte says which, and the
// reader echoes it as data 0.
constexpr uint8_t kSubSet = 0x01;
// A get sends this byte alone, while a set sends kSubSet followed by the new value.
constexpr uint8_t kSubGet = 0x02;

// Most sets share the long limit and most gets the short one; Pelta_GRL_GetAntenna has its own
// limit of 5000 ms.
constexpr int32_t kSetLimitMs = 10000;
constexpr int32_t kGetLimitMs = 800;

// A get of command 0x000A or 0x000B: the value is stored before its echo is compared.
int32_t GetByEcho(Link link, uint16_t code, uint8_t* value)
{
    // The reply of 3 is status, echoed sub-command and value, so the value sits at data 1 and not
    // at data 0.
    return Command(link, code, kGetLimitMs)
        .early(value != nullptr)
        .payload([&](Payload& p) { p.u8(kSubGet); })
        .length(3)
        .run([&](const Reply& r) {
            *value = r.data(1);
            // The echo is compared here and not through echo(), because the value must be stored
            // first. A caller that gets RC_BAD_REPLY from this line therefore finds its variable
            // already overwritten.
            return r.data(0) == kSubGet ? RC_OK : RC_BAD_REPLY;
        });
}

// The reply holds only the status and the echoed sub-command. Success does not report which value
// the reader now uses; that takes a separate GetByEcho with the same code.
int32_t SetByEcho(Link link, uint16_t code, uint8_t value)
{
    return Command(link, code, kSetLimitMs)
        .payload([&](Payload& p) { p.u8(kSubSet).u8(value); })
        .length(2)
        .echo(0, kSubSet)
        .run();
}

}  // namespace

int32_t pelta::cmd::GRL_SetRFPower(pelta::Link link, uint8_t first, uint8_t second)
{
    return Command(link, 0x0004, kSetLimitMs)
        .payload([&](Payload& p) { p.u8(first).u8(second); })
        .length(1)
        .run();
}

PELTA_API Pelta_GRL_SetRFPower(int32_t handle, uint8_t first, uint8_t second)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetRFPower, first, second);
}

int32_t pelta::cmd::GRL_GetRFPower(pelta::Link link, uint8_t* first, uint8_t* second)
{
    return Command(link, 0x0005, kGetLimitMs)
        .late(first != nullptr && second != nullptr)
        .length(3)
        .run([&](const Reply& r) {
            *first = r.data(0);
            *second = r.data(1);
        });
}

PELTA_API Pelta_GRL_GetRFPower(int32_t handle, uint8_t* first, uint8_t* second)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetRFPower, first, second);
}

// The plan travels as lead byte, three big-endian words, trail byte; record offset 1 is padding.
int32_t pelta::cmd::GRL_SetFreq(pelta::Link link, const FreqParam* freq)
{
    return Command(link, 0x0006, kSetLimitMs)
        .early(freq != nullptr)
        .payload([&](Payload& p) { p.u8(freq->lead).u16(freq->first).u16(freq->second).u16(freq->third).u8(freq->trail); })
        .length(1)
        .run();
}

PELTA_API Pelta_GRL_SetFreq(int32_t handle, const FreqParam* freq)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetFreq, freq);
}

int32_t pelta::cmd::GRL_GetFreq(pelta::Link link, FreqParam* freq)
{
    return Command(link, 0x0007, kGetLimitMs)
        .late(freq != nullptr)
        .length(9)
        .run([&](const Reply& r) {
            freq->lead = r.data(0);
            freq->first = r.u16(1);
            freq->second = r.u16(3);
            freq->third = r.u16(5);
            freq->trail = r.data(7);
        });
}

PELTA_API Pelta_GRL_GetFreq(int32_t handle, FreqParam* freq)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetFreq, freq);
}

// One byte in and out: the request carries the caller's antenna, the reply the reader's.
int32_t pelta::cmd::GRL_SetAntenna(pelta::Link link, uint8_t* antenna)
{
    return Command(link, 0x0008, kSetLimitMs)
        .late(antenna != nullptr)
        .payload([&](Payload& p) { p.u8(*antenna); })
        .length(2)
        .run([&](const Reply& r) { *antenna = r.data(0); });
}

PELTA_API Pelta_GRL_SetAntenna(int32_t handle, uint8_t* antenna)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetAntenna, antenna);
}

int32_t pelta::cmd::GRL_GetAntenna(pelta::Link link, uint8_t* antenna)
{
    return Command(link, 0x0009, 5000)
        .late(antenna != nullptr)
        .length(2)
        .run([&](const Reply& r) { *antenna = r.data(0); });
}

PELTA_API Pelta_GRL_GetAntenna(int32_t handle, uint8_t* antenna)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetAntenna, antenna);
}

int32_t pelta::cmd::GRL_SetModu(pelta::Link link, uint8_t modulation)
{
    return SetByEcho(link, 0x000A, modulation);
}

PELTA_API Pelta_GRL_SetModu(int32_t handle, uint8_t modulation)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetModu, modulation);
}

int32_t pelta::cmd::GRL_GetModu(pelta::Link link, uint8_t* modulation)
{
    return GetByEcho(link, 0x000A, modulation);
}

PELTA_API Pelta_GRL_GetModu(int32_t handle, uint8_t* modulation)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetModu, modulation);
}

int32_t pelta::cmd::GRL_SetRFIDType(pelta::Link link, uint8_t type)
{
    return SetByEcho(link, 0x000B, type);
}

PELTA_API Pelta_GRL_SetRFIDType(int32_t handle, uint8_t type)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SetRFIDType, type);
}

int32_t pelta::cmd::GRL_GetRFIDType(pelta::Link link, uint8_t* type)
{
    return GetByEcho(link, 0x000B, type);
}

PELTA_API Pelta_GRL_GetRFIDType(int32_t handle, uint8_t* type)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_GetRFIDType, type);
}
