// The TCP channel on Winsock against loopback peers in the same process.
// Winsock before windows.h.
#include "win32_support.h"

#include <gtest/gtest.h>

#include <thread>

#include "pelta.h"
#include "protocol/proto.h"

namespace pelta::test {
namespace {

class TcpChannel : public ::testing::Test {
protected:
    void SetUp() override { m_saved = g_proto.Device(); }
    void TearDown() override
    {
        tcp.Close();
        g_proto.Attach(m_saved);
    }

    int32_t Open(uint16_t port, uint32_t limitMs = 2000, const char* address = "127.0.0.1")
    {
        return Pelta_GRL_OpenNetConnection(&handle, address, port, limitMs);
    }

    // Opens a connection to the listener and accepts it as the reader's end.
    void Connect()
    {
        ASSERT_EQ(Open(listener.port()), RC_OK);
        reader = listener.Accept();
        ASSERT_TRUE(reader.IsOpen());
    }

    // Reads one byte through the channel.
    int32_t ReadOne(uint8_t* byte)
    {
        int32_t error = 1;
        const uint32_t n = tcp.ReadByte(handle, byte, &error);
        EXPECT_EQ(n, error == RC_OK ? 1u : 0u);
        return error;
    }

    CTcpClient& tcp = g_proto.Tcp();
    Listener listener;
    Peer reader;
    int32_t handle = -1;

private:
    IDevice* m_saved = nullptr;
};

TEST_F(TcpChannel, BadArgumentsStartNothing)
{
    int32_t h = 5;
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(nullptr, "127.0.0.1", listener.port(), 1000), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&h, nullptr, listener.port(), 1000), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", 0, 1000), RC_INVALID_HANDLE);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(tcp.GetHandle(), -1);
    EXPECT_TRUE(listener.Accept(100).IsOpen() == false);
}

TEST_F(TcpChannel, ConnectsAndServesCommands)
{
    Connect();
    EXPECT_NE(handle, -1);
    EXPECT_EQ(handle, tcp.GetHandle());
    EXPECT_EQ(g_proto.Device(), &tcp);

    // A late reply waiting in the socket is dropped before the request goes out, so it is not
    // taken as this call's answer; the silent reader then costs the call's own 800 ms, not the
    // socket's 4 s read wait.
    ASSERT_TRUE(reader.Send(Reply(0x0002, 0x00, {0xAA, 0xAA})));
    Sleep(100);
    uint16_t status = 0;
    const DWORD start = GetTickCount();
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_TIMEOUT);
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 780u);
    EXPECT_LT(took, 2000u);
    EXPECT_EQ(reader.Receive(5), Frame(0x0002, {}));

    // An open of the same reader makes no new connection.
    const int32_t first = handle;
    EXPECT_EQ(Open(listener.port(), 1000), RC_OK);
    EXPECT_EQ(handle, first);
    EXPECT_FALSE(listener.Accept(100).IsOpen());

    // An open of another reader closes this connection and reaches that one.
    Listener other;
    EXPECT_EQ(Open(other.port(), 1000), RC_OK);
    Peer second = other.Accept();
    ASSERT_TRUE(second.IsOpen());
    EXPECT_TRUE(reader.Receive(1, 1000).empty());
    ASSERT_TRUE(second.Send({0x42}));
    uint8_t byte = 0;
    EXPECT_EQ(ReadOne(&byte), RC_OK);
    EXPECT_EQ(byte, 0x42);
}

TEST_F(TcpChannel, FailedConnectionsLeaveNoSocket)
{
    int32_t error = 0;
    uint8_t byte = 0;
    EXPECT_EQ(tcp.ReadByte(0, &byte, &error), 0u);
    EXPECT_EQ(error, RC_INVALID_HANDLE);

    // Refused: nothing listens on a port that was just released.
    uint16_t closedPort = 0;
    {
        Listener gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(Open(closedPort), RC_SYSTEM_ERROR);
    EXPECT_EQ(tcp.GetHandle(), -1);

    // Unanswered: a listener whose backlog is full lets a new attempt hang until the limit.
    Listener full(0);
    Peer queued[3];
    for (Peer& p : queued) {
        p.StartConnect(full.port());
    }
    Sleep(200);
    EXPECT_EQ(Open(full.port(), 300), RC_TIMEOUT);
    EXPECT_EQ(tcp.GetHandle(), -1);
    EXPECT_EQ(Open(full.port(), 0), RC_TIMEOUT);
    EXPECT_EQ(tcp.GetHandle(), -1);
    EXPECT_NE(g_proto.Device(), &tcp);
}

// A listener with a full backlog drops the attempt's first SYN; once a slot frees, the retry about
// a second later gets through, and the connection completes inside a 1500 ms limit.
TEST_F(TcpChannel, SlowConnectionCompletesWithinTheLimit)
{
    Listener full(0);
    Peer queued;
    queued.StartConnect(full.port());
    Sleep(200);
    std::thread freeSlot([&] {
        Sleep(400);
        Peer taken = full.Accept();
    });
    const DWORD start = GetTickCount();
    EXPECT_EQ(Open(full.port(), 1500), RC_OK);
    const DWORD elapsed = GetTickCount() - start;
    freeSlot.join();
    EXPECT_NE(tcp.GetHandle(), -1);
    EXPECT_GE(elapsed, 400u);  // it did wait for the slot
}

TEST_F(TcpChannel, DiscardInputDrainsAndStopsAtClosedPeer)
{
    Connect();
    ASSERT_TRUE(reader.Send({1, 2, 3, 4, 5, 6, 7, 8}));
    Sleep(100);  // let the bytes arrive on the loopback
    tcp.DiscardInput();
    ASSERT_TRUE(reader.Send({0x42}));
    uint8_t byte = 0;
    EXPECT_EQ(ReadOne(&byte), RC_OK);
    EXPECT_EQ(byte, 0x42);

    // A closed connection polls readable for ever: the drain must still end.
    reader.Close();
    Sleep(100);
    tcp.DiscardInput();
    EXPECT_EQ(ReadOne(&byte), RC_READ_FAILED);
}

TEST_F(TcpChannel, CancelShutsDownSendingAndCloseEndsTheLink)
{
    Connect();
    // Cancel shuts down sending only: the reader sees the end, and the channel still reads.
    EXPECT_EQ(tcp.Cancel(), RC_OK);
    EXPECT_TRUE(reader.Receive(1, 500).empty());
    ASSERT_TRUE(reader.Send({0x17}));
    uint8_t byte = 0;
    EXPECT_EQ(ReadOne(&byte), RC_OK);
    EXPECT_EQ(byte, 0x17);

    EXPECT_EQ(Pelta_GRL_CloseDevice(handle), RC_OK);
    EXPECT_EQ(tcp.GetHandle(), -1);
    EXPECT_EQ(tcp.Cancel(), RC_INVALID_HANDLE);
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_INVALID_HANDLE);
}

TEST_F(TcpChannel, PeerResetShowsOnRead)
{
    Connect();
    reader.Reset();
    Sleep(100);
    uint8_t byte = 0;
    // Wine's recv returns 0 after a reset where Windows fails with WSAECONNRESET, so under Wine
    // the reset reads as a closed connection; the write after a reset shows it on both.
    EXPECT_EQ(ReadOne(&byte), UnderWine() ? RC_READ_FAILED : RC_CONNECTION_RESET);
}

TEST_F(TcpChannel, WriteOutcomes)
{
    Connect();
    int32_t error = 1;
    const uint8_t request[] = {0xBD, 0x00, 0x02, 0x00, 0xBF};
    EXPECT_EQ(tcp.Write(handle, request, sizeof(request), &error), sizeof(request));
    EXPECT_EQ(error, RC_OK);
    EXPECT_EQ(reader.Receive(5), Bytes(request, request + 5));
    EXPECT_EQ(tcp.Write(handle, nullptr, 1, &error), 0u);
    EXPECT_EQ(error, RC_INVALID_HANDLE);

    // The reader does not read: the socket's buffers fill, a send takes part or nothing, and a
    // send that would block is a system error, not a wait.
    static uint8_t block[65536];
    uint32_t sent = sizeof(block);
    error = RC_OK;
    for (int i = 0; i < 2000 && error == RC_OK; ++i) {
        sent = tcp.Write(handle, block, sizeof(block), &error);
    }
    if (error == RC_WRITE_FAILED) {
        EXPECT_LT(sent, sizeof(block));
        EXPECT_EQ(tcp.Write(handle, block, sizeof(block), &error), 0u);
    }
    EXPECT_EQ(error, RC_SYSTEM_ERROR);

    reader.Reset();
    Sleep(100);
    EXPECT_EQ(tcp.Write(handle, request, sizeof(request), &error), 0u);
    EXPECT_EQ(error, RC_CONNECTION_RESET);
}

// The reader stays silent: one read gives up after its own 4 s wait.
TEST_F(TcpChannel, SilentReaderTimesOutAfterFourSeconds)
{
    Connect();
    uint8_t byte = 0;
    const DWORD start = GetTickCount();
    EXPECT_EQ(ReadOne(&byte), RC_TIMEOUT);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 3900u);
    EXPECT_LT(elapsed, 8000u);
}

}  // namespace
}  // namespace pelta::test
