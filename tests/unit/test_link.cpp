// Reader identity, status, reboot and close over the scripted channel; the open functions' checks.
#include <gtest/gtest.h>

#include <cstring>

#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

class Link : public ProtoTest {};

Bytes Sequence(size_t n, uint8_t first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

// The first 32 data bytes land in block_a and the next 32 in block_b; what remains goes to tail,
// so its size follows from the length of the reply.
TEST_F(Link, GetInfoStoresTheBlocksCrosswise)
{
    // The length byte counts the status too: 73 leaves 72 data bytes and a tail of 73 - 65 = 8,
    // and 255 leaves 254 with a tail of 190. The next test shows that 72 is refused.
    for (size_t length : {73u, 255u}) {
        SCOPED_TRACE(length);
        const Bytes data = Sequence(length - 1, 1);
        chan.Feed(Reply(0x0001, 0, data));
        uint8_t buf[300];
        std::memset(buf, 0xEE, sizeof buf);
        auto* info = reinterpret_cast<ReaderInfo*>(buf);
        ASSERT_EQ(Pelta_GRL_GetInfo(h(), info), RC_OK);
        EXPECT_EQ(Bytes(info->block_b, info->block_b + 32), Bytes(data.begin() + 32, data.begin() + 64));
        EXPECT_EQ(Bytes(info->block_a, info->block_a + 32), Bytes(data.begin(), data.begin() + 32));
        const size_t tail = length - 65;
        EXPECT_EQ(Bytes(info->tail, info->tail + tail), Bytes(data.begin() + 64, data.end()));
        // Exactly 64 + tail bytes are written: 72 for the shortest reply, 254 for the longest.
        for (size_t i = 64 + tail; i < sizeof buf; ++i) {
            ASSERT_EQ(buf[i], 0xEE) << "offset " << i;
        }
    }
    EXPECT_EQ(chan.writes.front(), (Bytes{0xBD, 0x00, 0x01, 0x00, 0xBC}));
}

// The first 4 bytes are zeroed before a reply is known, as even a silent reader leaves them so;
// the rest keeps the caller's bytes. A failure status with data still gives the status code here,
// whereas the tag collectors call such a reply bad.
TEST_F(Link, GetInfoFailuresLeaveOnlyTheClearedHead)
{
    struct Case {
        const char* what;
        Bytes reply;
        int32_t rc;
    };
    const Case cases[] = {
        {"72 is one short", Reply(0x0001, 0, Bytes(71, 0x33)), RC_BAD_REPLY},
        {"status first", Reply(0x0001, 0x15, Bytes(100, 0x33)), RC_DEVICE_STATUS_15},
        {"silent reader", Bytes{}, RC_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.Feed(c.reply);
        ReaderInfo info;
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(Pelta_GRL_GetInfo(h(), &info), c.rc);
        const auto* raw = reinterpret_cast<const uint8_t*>(&info);
        EXPECT_EQ(Bytes(raw, raw + 4), Bytes(4, 0));
        for (size_t i = 4; i < sizeof info; ++i) {
            ASSERT_EQ(raw[i], 0xEE);
        }
    }
}

TEST_F(Link, GetInfoArgumentChecks)
{
    ReaderInfo info;
    std::memset(&info, 0xEE, sizeof info);
    // A null record gives RC_INVALID_HANDLE here, while GetDeviceSta answers RC_INVALID_PARAM for
    // its null pointer.
    EXPECT_EQ(Pelta_GRL_GetInfo(h(), nullptr), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_GetInfo(other(), &info), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_GetInfo(-1, &info), RC_INVALID_HANDLE);
    EXPECT_EQ(info.block_b[0], 0xEE);  // a failed handle check clears nothing
    EXPECT_TRUE(chan.written.empty());
}

TEST_F(Link, GetDeviceStaAndReboot)
{
    uint16_t status = 0xAAAA;
    chan.Feed(Reply(0x0002, 0, {0x12, 0x34}));
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h(), &status), RC_OK);
    EXPECT_EQ(status, 0x1234);
    EXPECT_EQ(chan.writes.back(), (Bytes{0xBD, 0x00, 0x02, 0x00, 0xBF}));

    struct Case {
        Bytes reply;
        int32_t rc;
    };
    // The data must be exactly two bytes; one or three make a bad reply. The variable is set back
    // before each case, since a failed call must leave the caller's value alone.
    for (const Case& c : {Case{Reply(0x0002, 0, {0x12}), RC_BAD_REPLY}, Case{Reply(0x0002, 0, {1, 2, 3}), RC_BAD_REPLY},
                          Case{Reply(0x0002, 0x15, {1, 2}), RC_DEVICE_STATUS_15},
                          Case{Reply(0x0002, 0x04, {1, 2}), 4}}) {
        status = 0xAAAA;
        chan.Feed(c.reply);
        EXPECT_EQ(Pelta_GRL_GetDeviceSta(h(), &status), c.rc);
        EXPECT_EQ(status, 0xAAAA);
    }
    // The null pointer is a late test: a wrong handle wins over it.
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h(), nullptr), RC_INVALID_PARAM);
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(other(), nullptr), RC_INVALID_HANDLE);

    chan.Feed(Reply(0x0003, 0));
    EXPECT_EQ(Pelta_GRL_RebootDevice(h()), RC_OK);
    EXPECT_EQ(chan.writes.back(), (Bytes{0xBD, 0x00, 0x03, 0x00, 0xBE}));
    // A reboot reply must be empty: even a single zero byte after a status of 0 is refused.
    chan.Feed(Reply(0x0003, 0, {0}));
    EXPECT_EQ(Pelta_GRL_RebootDevice(h()), RC_BAD_REPLY);
    chan.Feed(Reply(0x0003, 0x15));
    EXPECT_EQ(Pelta_GRL_RebootDevice(h()), RC_DEVICE_STATUS_15);
    EXPECT_EQ(chan.closes, 0u);  // a reboot leaves the link as it is
}

TEST_F(Link, CloseCancelsThenClosesAndLeavesTheChannelCurrent)
{
    EXPECT_EQ(Pelta_GRL_CloseDevice(-1), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_CloseDevice(other()), RC_INVALID_HANDLE);
    // Taken before the close, so that the later calls show this same number being refused once the
    // channel is closed.
    const int32_t handle = h();
    EXPECT_EQ(Pelta_GRL_CloseDevice(handle), RC_OK);
    // A count of 1 also shows that the two refused closes above did not reach the channel.
    EXPECT_EQ(chan.cancels, 1u);
    EXPECT_EQ(chan.closes, 1u);
    EXPECT_EQ(proto.Device(), &chan);
    EXPECT_EQ(Pelta_GRL_CloseDevice(handle), RC_INVALID_HANDLE);
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_INVALID_HANDLE);
}

TEST_F(Link, NoChannelBeforeAnyOpen)
{
    NoChannel();
    EXPECT_EQ(Pelta_GRL_CloseDevice(7), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_RebootDevice(7), RC_INVALID_HANDLE);
}

// A refused name must change neither the caller's handle nor the attached channel, so a failed
// open does not cost the link in use.
TEST_F(Link, OpenDeviceRefusesBadNamesWithoutTouchingAnyPort)
{
    int32_t handle = 12345;
    // The cast gives the list one element type; with a bare nullptr beside string literals it
    // could not be deduced.
    for (const char* name : {static_cast<const char*>(nullptr), "COM", "COM0", "COMX", "com3", "", "CO", "COM 0"}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(Pelta_GRL_OpenDevice(&handle, name), RC_INVALID_HANDLE);
    }
    EXPECT_EQ(Pelta_GRL_OpenDevice(nullptr, "COM3"), RC_INVALID_HANDLE);
    EXPECT_EQ(handle, 12345);
    EXPECT_EQ(proto.Device(), &chan);
}

// Just one argument is bad in a call, so one refusal cannot hide another. The checks come before
// the TCP side is set up, whose handle therefore stays at -1.
TEST_F(Link, OpenNetConnectionArgumentChecks)
{
    int32_t handle = 12345;
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(nullptr, "127.0.0.1", 4001, 100), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&handle, nullptr, 4001, 100), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&handle, "127.0.0.1", 0, 100), RC_INVALID_HANDLE);
    EXPECT_EQ(handle, 12345);
    EXPECT_EQ(proto.Tcp().GetHandle(), -1);  // nothing created
    EXPECT_EQ(proto.Device(), &chan);
}

}  // namespace
}  // namespace pelta::test
