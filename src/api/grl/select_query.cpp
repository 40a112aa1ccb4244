// Select/sort rules and query configuration, each addressed by a selector the reader echoes.
#include <cstddef>
#include <cstring>

#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::MaskBytes;
using pelta::Payload;
using pelta::Reply;

namespace {

// Sets and gets share this one limit.
constexpr int32_t kLimitMs = 800;
constexpr size_t kQueryConfigSize = 3;
// Reply data of a select/sort rule ahead of its mask: selector, 4 control bytes, pointer, mask length.
constexpr uint32_t kRuleHead = 8;

}  // namespace

int32_t pelta::cmd::GRL_SelectOrSortSet(pelta::Link link, uint8_t selector, const SelectSortParam* param)
{
    return Command(link, 0x0087, kLimitMs)
        .early(param != nullptr)
        .payload([&](Payload& p) {
            p.u8(selector).bytes(param->control, sizeof param->control).u16(param->pointer).u8(param->mask_bits);
            p.bytes(param->mask, MaskBytes(param->mask_bits));
        })
        .length(2)
        .echo(0, selector)
        .run();
}

PELTA_API Pelta_GRL_SelectOrSortSet(int32_t handle, uint8_t selector, const SelectSortParam* param)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SelectOrSortSet, selector, param);
}

int32_t pelta::cmd::GRL_SelectOrSortGet(pelta::Link link, uint8_t selector, SelectSortParam* param)
{
    return Command(link, 0x0088, kLimitMs)
        .early(param != nullptr)
        .payload([&](Payload& p) { p.u8(selector); })
        .min_length(kRuleHead + 1)
        .echo(0, selector)
        .run([&](const Reply& r) {
            const uint8_t bits = r.data(7);
            const size_t n = MaskBytes(bits);
            // A mask length that announces more bytes than the reply carries is a malformed reply.
            if (r.size() < kRuleHead + n) {
                return RC_BAD_REPLY;
            }
            std::memcpy(param->control, r.bytes(1), sizeof param->control);
            param->pointer = r.u16(5);
            param->mask_bits = bits;
            if (n != 0) {
                std::memcpy(param->mask, r.bytes(kRuleHead), n);
            }
            return RC_OK;
        });
}

PELTA_API Pelta_GRL_SelectOrSortGet(int32_t handle, uint8_t selector, SelectSortParam* param)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_SelectOrSortGet, selector, param);
}

int32_t pelta::cmd::GRL_QueryCfgSet(pelta::Link link, uint8_t selector, const uint8_t* config)
{
    return Command(link, 0x0089, kLimitMs)
        .early(config != nullptr)
        .payload([&](Payload& p) { p.u8(selector).bytes(config, kQueryConfigSize); })
        .length(2)
        .echo(0, selector)
        .run();
}

PELTA_API Pelta_GRL_QueryCfgSet(int32_t handle, uint8_t selector, const uint8_t* config)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_QueryCfgSet, selector, config);
}

int32_t pelta::cmd::GRL_QueryCfgGet(pelta::Link link, uint8_t selector, uint8_t* config)
{
    return Command(link, 0x008A, kLimitMs)
        .early(config != nullptr)
        .payload([&](Payload& p) { p.u8(selector); })
        .length(5)  // status, selector echo, three bytes
        .echo(0, selector)
        .run([&](const Reply& r) { std::memcpy(config, r.bytes(1), kQueryConfigSize); });
}

PELTA_API Pelta_GRL_QueryCfgGet(int32_t handle, uint8_t selector, uint8_t* config)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_QueryCfgGet, selector, config);
}
