// Firmware update steps: the raw transfer handshake ('C', blocks answered by ACK or NAK) and the
// framed update command 0x0012 with the reader's reports.
#include <cstdint>

#include "api/commands.h"
#include "pelta.h"
#include "platform/clock.h"
#include "protocol/command.h"

using pelta::Link;
using pelta::Command;
using pelta::g_clock;
using pelta::ElapsedMs;
using pelta::g_proto;
using pelta::Payload;
using pelta::Reply;
using pelta::TickMs;

namespace {

constexpr uint16_t kUpdateCommand = 0x0012;

// Sub-commands that run outside the frame format.
constexpr uint8_t kAwaitRequest = 0xC0;
constexpr uint8_t kSendBlock = 0xC1;

// Handshake bytes of the raw transfer.
constexpr uint8_t kTransferRequest = 0x43;  // 'C'
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// Report codes at the status position of a report frame.
constexpr uint8_t kReportPlain = 0x10;
constexpr uint8_t kReportWithValue = 0x11;

// The answer to a report: 0 accepts it, 1 rejects it.
constexpr uint8_t kReportAccepted = 0x00;
constexpr uint8_t kReportRejected = 0x01;

// 0xC0: nothing is sent; the first byte that arrives must be the reader's transfer request.
int32_t AwaitRequest(Link link, uint16_t limitMs)
{
    uint8_t byte = 0;
    const int32_t rc = link.proto.ReadRawByte(link.handle, TickMs(), limitMs, &byte);
    if (rc != RC_OK) {
        return rc;
    }
    return byte == kTransferRequest ? RC_OK : RC_BAD_REPLY;
}

// 0xC1: the block goes out as it stands and again after every NAK, all within one time limit.
// The limit is consulted only after a read that brought nothing or a NAK.
int32_t SendBlock(Link link, const uint8_t* data, uint16_t length, uint16_t limitMs)
{
    if (length == 0) {
        return RC_INVALID_PARAM;
    }
    int32_t rc = link.proto.WriteRaw(link.handle, data, length);
    if (rc != RC_OK) {
        return rc;
    }
    const uint32_t start = TickMs();
    for (;;) {
        uint8_t answer = 0;
        rc = link.proto.ReadRawByte(link.handle, start, limitMs, &answer);
        if (rc != RC_OK) {
            return rc;
        }
        if (answer == kAck) {
            return RC_OK;
        }
        if (ElapsedMs(start) > limitMs) {
            return RC_TIMEOUT;
        }
        if (answer != kNak) {
            return RC_BAD_REPLY;
        }
        rc = link.proto.WriteRaw(link.handle, data, length);
        if (rc != RC_OK) {
            return rc;
        }
    }
}

// Any other sub-command: command 0x0012 carrying the sub-command and the data. The frame's length
// byte holds at most 254 data bytes; a longer step is refused before anything is sent. The
// reader's status comes back as it stands, not mapped.
int32_t FramedStep(Link link, uint8_t sub, const uint8_t* data, uint16_t length, uint16_t limitMs)
{
    return Command(link, kUpdateCommand, limitMs)
        .payload([&](Payload& p) { p.u8(sub).bytes(data, length); })
        .raw([](const Reply& r) { return static_cast<int32_t>(r.status()); });
}

// The acknowledgement frame of a report; its write is not checked, the report decides the result.
void AnswerReport(Link link, uint8_t answer)
{
    (void)Command(link, kUpdateCommand).payload([&](Payload& p) { p.u8(answer); }).send();
}

}  // namespace

int32_t pelta::cmd::GRL_Update(pelta::Link link, uint8_t sub, uint16_t length, const uint8_t* data, uint16_t time_limit_ms)
{
    if (link.handle == -1) {
        return RC_INVALID_HANDLE;
    }
    if (length != 0 && data == nullptr) {
        return RC_INVALID_PARAM;
    }
    if (const int32_t rc = link.proto.CheckChannel(link.handle); rc != RC_OK) {
        return rc;
    }
    switch (sub) {
    case kAwaitRequest:
        return AwaitRequest(link, time_limit_ms);
    case kSendBlock:
        return SendBlock(link, data, length, time_limit_ms);
    default:
        return FramedStep(link, sub, data, length, time_limit_ms);
    }
}

PELTA_API Pelta_GRL_Update(int32_t handle, uint8_t sub, uint16_t length, const uint8_t* data,
                           uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_Update, sub, length, data, time_limit_ms);
}

int32_t pelta::cmd::GRL_RecvUpdate(pelta::Link link, uint8_t* code, uint8_t* value, uint16_t time_limit_ms)
{
    return Command(link, kUpdateCommand, time_limit_ms)
        .early(code != nullptr && value != nullptr)
        .receive([&](const Reply& r) {
            // The code is handed over for every report, also one that is rejected.
            *code = r.status();
            if (r.status() == kReportPlain) {
                *value = 0;
            } else if (r.status() == kReportWithValue && r.size() >= 1) {
                *value = r.data(0);
            } else {
                AnswerReport(link, kReportRejected);
                return RC_BAD_REPLY;
            }
            AnswerReport(link, kReportAccepted);
            return RC_OK;
        });
}

PELTA_API Pelta_GRL_RecvUpdate(int32_t handle, uint8_t* code, uint8_t* value, uint16_t time_limit_ms)
{
    return pelta::OnDefault(handle, pelta::cmd::GRL_RecvUpdate, code, value, time_limit_ms);
}
