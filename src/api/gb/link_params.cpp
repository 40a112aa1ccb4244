// GB link parameters: RF parameter block, sort, query and coil parameters, and their storing.
#include <cstring>

#include "api/air/link_params.h"
#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::MaskBytes;
using pelta::Payload;
using pelta::Reply;

namespace {

// The set sends exactly this many bytes; the get expects one more, 5 + 1 = 6, because a reply's
// length includes its status byte.
constexpr uint8_t kRFParamBytes = 5;

}  // namespace

int32_t pelta::cmd::GB_SetRFParam(pelta::Link link, const uint8_t* block)
{
    return Command(link, 0x0031, 10000)
        .early(block != nullptr)
        .payload([&](Payload& p) { p.bytes(block, kRFParamBytes); })
        .length(1)
        .run();
}

PELTA_API Pelta_GB_SetRFParam(int32_t handle, const uint8_t* block)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_SetRFParam, block);
}

int32_t pelta::cmd::GB_GetRFParam(pelta::Link link, uint8_t* block)
{
    return Command(link, 0x0032, 800)
        .early(block != nullptr)
        .length(kRFParamBytes + 1u)
        .run([&](const Reply& r) { std::memcpy(block, r.bytes(0), kRFParamBytes); });
}

PELTA_API Pelta_GB_GetRFParam(int32_t handle, uint8_t* block)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_GetRFParam, block);
}

// Target and rule share payload byte 0 (bits 5-2 and 1-0).
int32_t pelta::cmd::GB_SetSortPRM(pelta::Link link, const GbSortParam* sort)
{
    return Command(link, 0x0033, 10000)
        .early(sort != nullptr)
        .late(sort != nullptr && sort->target <= 4)
        .late(sort != nullptr && sort->rule <= 3)
        .payload([&](Payload& p) {
            p.u8(static_cast<uint32_t>(sort->target) * 4 + sort->rule).u8(sort->bank).u16(sort->pointer);
            p.u8(sort->mask_bits);
            p.bytes(sort->mask, MaskBytes(sort->mask_bits));
        })
        .length(1)
        .run();
}

PELTA_API Pelta_GB_SetSortPRM(int32_t handle, const GbSortParam* sort)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_SetSortPRM, sort);
}

// The reply's length is checked only from below: every byte after the mask length goes into the
// mask area, whatever the mask length says. Bits 7 and 6 of data 0 are ignored.
int32_t pelta::cmd::GB_GetSortPRM(pelta::Link link, GbSortParam* sort)
{
    return Command(link, 0x0034, 800)
        .early(sort != nullptr)
        .min_length(6)
        .run([&](const Reply& r) {
            sort->target = static_cast<uint8_t>((r.data(0) >> 2) & 0x0F);
            sort->rule = static_cast<uint8_t>(r.data(0) & 0x03);
            sort->bank = r.data(1);
            sort->pointer = r.u16(2);
            sort->mask_bits = r.data(4);
            std::memcpy(sort->mask, r.bytes(5), r.size() - 5);
        });
}

PELTA_API Pelta_GB_GetSortPRM(int32_t handle, GbSortParam* sort)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_GetSortPRM, sort);
}

int32_t pelta::cmd::GB_SetSortMask(pelta::Link link, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask)
{
    return pelta::SetMask(link, 0x004B, 10000, pointer, mask_bits, mask);
}

PELTA_API Pelta_GB_SetSortMask(int32_t handle, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_SetSortMask, pointer, mask_bits, mask);
}

int32_t pelta::cmd::GB_SetQueryPRM(pelta::Link link, const QueryParam* query)
{
    return Command(link, 0x0035, 10000)
        .early(query != nullptr)
        .late(query != nullptr && pelta::QueryInRange(*query))
        .payload([&](Payload& p) { p.u8(pelta::PackQuery(*query)); })
        .length(1)
        .run();
}

PELTA_API Pelta_GB_SetQueryPRM(int32_t handle, const QueryParam* query)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_SetQueryPRM, query);
}

int32_t pelta::cmd::GB_GetQueryPRM(pelta::Link link, QueryParam* query)
{
    return pelta::GetQuery(link, 0x0036, query);
}

PELTA_API Pelta_GB_GetQueryPRM(int32_t handle, QueryParam* query)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_GetQueryPRM, query);
}

int32_t pelta::cmd::GB_SetCoilPRM(pelta::Link link, uint8_t first, uint8_t second, uint8_t third)
{
    return Command(link, 0x0037, 10000)
        .payload([&](Payload& p) { p.u8(first).u8(second).u8(third); })
        .length(1)
        .run();
}

PELTA_API Pelta_GB_SetCoilPRM(int32_t handle, uint8_t first, uint8_t second, uint8_t third)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_SetCoilPRM, first, second, third);
}

int32_t pelta::cmd::GB_GetCoilPRM(pelta::Link link, uint8_t* first, uint8_t* second, uint8_t* third)
{
    return Command(link, 0x0038, 800)
        .early(first != nullptr && second != nullptr)
        .late(third != nullptr)
        .length(4)
        .run([&](const Reply& r) {
            *first = r.data(0);
            *second = r.data(1);
            *third = r.data(2);
        });
}

PELTA_API Pelta_GB_GetCoilPRM(int32_t handle, uint8_t* first, uint8_t* second, uint8_t* third)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_GetCoilPRM, first, second, third);
}

int32_t pelta::cmd::GB_SaveSetting(pelta::Link link)
{
    return Command(link, 0x003B, 10000).length(1).run();
}

PELTA_API Pelta_GB_SaveSetting(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::GB_SaveSetting);
}
