// The reader's test shell and the register batch.
#include <cstring>

#include "api/commands.h"
#include "pelta.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::Payload;
using pelta::Reply;

namespace {

constexpr int32_t kShellLimitMs = 1500;
constexpr int32_t kBatchLimitMs = 2000;
// An entry whose op has bit 0 set carries its value twice on the wire.
constexpr uint8_t kLongForm = 0x01;
// Status byte, the first data byte and the second: a batch reply needs at least these.
constexpr uint8_t kMinBatchReply = 3;

}  // namespace

int32_t pelta::cmd::TEST_EnterShell(pelta::Link link)
{
    return Command(link, 0x00D1, kShellLimitMs).length(1).run();
}

PELTA_API Pelta_TEST_EnterShell(int32_t handle)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_EnterShell);
}

int32_t pelta::cmd::TEST_BatchReadWriteRegs(pelta::Link link, uint8_t count, const RegEntry* entries, RegBatchResult* result)
{
    Command cmd(link, 0x00D2, kBatchLimitMs);
    // A batch longer than the length byte can count is refused here, before anything is sent.
    cmd.early(entries != nullptr).early(result != nullptr).payload([&](Payload& p) {
        p.u8(count);
        for (uint32_t i = 0; i < count; ++i) {
            const RegEntry& e = entries[i];
            p.u8(e.op).u16(e.address).u16(e.value);
            if ((e.op & kLongForm) != 0) {
                p.u16(e.value);
            }
        }
    });
    // Every argument failure leaves the result's first two fields cleared; later failures leave
    // the record as it was.
    if (!cmd.ok() && result != nullptr) {
        result->first = 0;
        result->second = 0;
    }
    return cmd.min_length(kMinBatchReply).run([&](const Reply& r) {
        result->first = r.data(0);
        result->second = r.data(1);
        std::memcpy(result->data, r.bytes(2), r.size() - 2u);
    });
}

PELTA_API Pelta_TEST_BatchReadWriteRegs(int32_t handle, uint8_t count, const RegEntry* entries,
                                        RegBatchResult* result)
{
    return pelta::OnDefault(handle, pelta::cmd::TEST_BatchReadWriteRegs, count, entries, result);
}
