// ISO link parameters: RF parameter, select, query and coil parameters, and their storing.
#include <cstring>

#include "api/air/link_params.h"
#include "api/air/rf_param.h"
#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::MaskBytes;
using pelta::Payload;
using pelta::Reply;

int32_t pelta::cmd::ISO_SetRFParam(pelta::Link link, uint8_t selector, uint8_t value)
{
    return pelta::SetRFParam(link, selector, value);
}

PELTA_API Pelta_ISO_SetRFParam(int32_t handle, uint8_t selector, uint8_t value)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_SetRFParam, selector, value);
}

int32_t pelta::cmd::ISO_GetRFParam(pelta::Link link, uint8_t selector, uint8_t* value)
{
    return pelta::GetRFParam(link, selector, value);
}

PELTA_API Pelta_ISO_GetRFParam(int32_t handle, uint8_t selector, uint8_t* value)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_GetRFParam, selector, value);
}

// Flag, target and action share payload byte 1 (bits 6, 5-3 and 2-0); the caller keeps them in
// range, since a larger value spills into its neighbour.
int32_t pelta::cmd::ISO_SetSelectPRM(pelta::Link link, const IsoSelectParam* select)
{
    return Command(link, 0x0053, 10000)
        .late(select != nullptr)
        .payload([&](Payload& p) {
            const uint32_t fields = (static_cast<uint32_t>(select->flag) << 6) |
                                    (static_cast<uint32_t>(select->target) << 3) | select->action;
            p.u8(select->lead).u8(fields).u8(select->bank).u16(select->pointer).u8(select->mask_bits);
            p.bytes(select->mask, MaskBytes(select->mask_bits));
        })
        .length(1)
        .run();
}

PELTA_API Pelta_ISO_SetSelectPRM(int32_t handle, const IsoSelectParam* select)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_SetSelectPRM, select);
}

// The reply holds six fixed bytes and exactly the mask that its mask length announces.
int32_t pelta::cmd::ISO_GetSelectPRM(pelta::Link link, IsoSelectParam* select)
{
    return Command(link, 0x0054, 800)
        .early(select != nullptr)
        .min_length(7)
        .run([&](const Reply& r) -> int32_t {
            const uint8_t bits = r.data(5);
            if (r.length() != MaskBytes(bits) + 7) {
                return RC_BAD_REPLY;
            }
            const uint8_t fields = r.data(1);
            select->lead = r.data(0);
            select->flag = static_cast<uint8_t>((fields >> 6) & 0x01);
            select->target = static_cast<uint8_t>((fields >> 3) & 0x07);
            select->action = static_cast<uint8_t>(fields & 0x07);
            select->bank = r.data(2);
            select->pointer = r.u16(3);
            select->mask_bits = bits;
            std::memcpy(select->mask, r.bytes(6), MaskBytes(bits));
            return RC_OK;
        });
}

PELTA_API Pelta_ISO_GetSelectPRM(int32_t handle, IsoSelectParam* select)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_GetSelectPRM, select);
}

int32_t pelta::cmd::ISO_SetSelectMask(pelta::Link link, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask)
{
    return pelta::SetMask(link, 0x006B, 800, pointer, mask_bits, mask);
}

PELTA_API Pelta_ISO_SetSelectMask(int32_t handle, uint16_t pointer, uint8_t mask_bits, const uint8_t* mask)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_SetSelectMask, pointer, mask_bits, mask);
}

int32_t pelta::cmd::ISO_SetQueryPRM(pelta::Link link, const QueryParam* query)
{
    return Command(link, 0x0055, 10000)
        .late(query != nullptr && pelta::QueryInRange(*query))
        .payload([&](Payload& p) { p.u8(pelta::PackQuery(*query)); })
        .length(1)
        .run();
}

PELTA_API Pelta_ISO_SetQueryPRM(int32_t handle, const QueryParam* query)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_SetQueryPRM, query);
}

int32_t pelta::cmd::ISO_GetQueryPRM(pelta::Link link, QueryParam* query)
{
    return pelta::GetQuery(link, 0x0056, query);
}

PELTA_API Pelta_ISO_GetQueryPRM(int32_t handle, QueryParam* query)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_GetQueryPRM, query);
}

int32_t pelta::cmd::ISO_SetCoilPRM(pelta::Link link, uint8_t first, uint8_t second)
{
    return Command(link, 0x0057, 10000)
        .payload([&](Payload& p) { p.u8(first).u8(second); })
        .length(1)
        .run();
}

PELTA_API Pelta_ISO_SetCoilPRM(int32_t handle, uint8_t first, uint8_t second)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_SetCoilPRM, first, second);
}

int32_t pelta::cmd::ISO_GetCoilPRM(pelta::Link link, uint8_t* first, uint8_t* second)
{
    return Command(link, 0x0058, 800)
        .early(first != nullptr && second != nullptr)
        .length(3)
        .run([&](const Reply& r) {
            *first = r.data(0);
            *second = r.data(1);
        });
}

PELTA_API Pelta_ISO_GetCoilPRM(int32_t handle, uint8_t* first, uint8_t* second)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_GetCoilPRM, first, second);
}

int32_t pelta::cmd::ISO_SaveSetting(pelta::Link link)
{
    return Command(link, 0x005B, 10000).length(1).run();
}

PELTA_API Pelta_ISO_SaveSetting(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::ISO_SaveSetting);
}
