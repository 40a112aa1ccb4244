// The serial channel on a Win32 COM port. Under Wine the port is a pty whose other side
// pty_bridge.py relays to a loopback connection, the reader's end of the line.
// Winsock before windows.h.
#include "win32_support.h"

#include <gtest/gtest.h>

#include <string>

#include "pelta.h"
#include "protocol/proto.h"

namespace pelta::test {
namespace {

// Names refused before any port is touched, and names that reach the device open and fail there.
TEST(ComPortNames, RefusedNames)
{
    IDevice* const before = g_proto.Device();
    const std::string tooLong = "COM1" + std::string(300, '9');
    struct Case {
        const char* name;
        int32_t rc;
    };
    const Case cases[] = {
        {nullptr, RC_INVALID_HANDLE}, {"COM", RC_INVALID_HANDLE},  {"COM0", RC_INVALID_HANDLE},
        {"COMX", RC_INVALID_HANDLE},  {"com3", RC_INVALID_HANDLE}, {"COM-2", RC_OPEN_FAILED},
        {"COM249", RC_OPEN_FAILED},   {tooLong.c_str(), RC_OPEN_FAILED},
    };
    for (const Case& c : cases) {
        int32_t handle = 77;
        EXPECT_EQ(Pelta_GRL_OpenDevice(&handle, c.name), c.rc) << (c.name ? c.name : "(null)");
        EXPECT_EQ(handle, 77);
        EXPECT_EQ(g_proto.Device(), before);
        EXPECT_EQ(g_proto.Serial().GetHandle(), -1);
    }
}

class ComPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = g_proto.Device();
        name = Env("PELTA_COM_PORT");
        const std::string peerPort = Env("PELTA_PEER_PORT");
        if (name.empty() || peerPort.empty()) {
            GTEST_SKIP() << "needs a COM port with a reader's end: run through pty_bridge.py";
        }
        // The bridge answers "R" once the pty of this connection is in place.
        ASSERT_TRUE(reader.Connect(static_cast<uint16_t>(std::stoi(peerPort))));
        ASSERT_EQ(reader.Receive(1), Bytes{'R'});
        ASSERT_EQ(Pelta_GRL_OpenDevice(&handle, name.c_str()), RC_OK);
        ASSERT_NE(handle, -1);
    }

    void TearDown() override
    {
        port.Close();
        g_proto.Attach(m_saved);
    }

    HANDLE Native() const { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

    // Waits until the port's input queue holds n bytes (the relay takes a moment).
    bool WaitForInput(DWORD n)
    {
        for (int i = 0; i < 200; ++i) {
            DWORD errors = 0;
            COMSTAT status{};
            if (ClearCommError(Native(), &errors, &status) && status.cbInQue >= n) {
                return true;
            }
            Sleep(10);
        }
        return false;
    }

    // Reads n bytes one at a time through the channel.
    Bytes ReadBytes(size_t n)
    {
        Bytes got;
        for (int tries = 0; got.size() < n && tries < 40; ++tries) {
            uint8_t byte = 0;
            int32_t error = 1;
            if (port.ReadByte(handle, &byte, &error) == 1) {
                got.push_back(byte);
            } else {
                EXPECT_EQ(error, RC_TIMEOUT);
            }
        }
        return got;
    }

    // A status exchange over the line, answered by the reader's end once the request is in.
    int32_t StatusOverTheLine(int32_t h, uint16_t value, uint16_t* status)
    {
        return AnsweredCall(reader, Frame(0x0002, {}),
                            Reply(0x0002, 0x00, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}),
                            [&] { return Pelta_GRL_GetDeviceSta(h, status); });
    }

    CComPort& port = g_proto.Serial();
    std::string name;
    Peer reader;
    int32_t handle = -1;

private:
    IDevice* m_saved = nullptr;
};

TEST_F(ComPort, LineSettingsAndTimeouts)
{
    EXPECT_EQ(g_proto.Device(), &port);
    EXPECT_EQ(handle, port.GetHandle());
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    ASSERT_TRUE(GetCommState(Native(), &dcb));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fOutxCtsFlow);

    COMMTIMEOUTS t{};
    ASSERT_TRUE(GetCommTimeouts(Native(), &t));
    EXPECT_EQ(t.ReadIntervalTimeout, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
}

// Bytes that arrived before a request belong to an earlier exchange: Write throws them away, so
// the reply read afterwards is the one that answers the request.
TEST_F(ComPort, WritePurgesStaleInput)
{
    const Bytes stale = Reply(0x0002, 0x00, {0xDE, 0xAD});
    ASSERT_TRUE(reader.Send(stale));
    ASSERT_TRUE(WaitForInput(static_cast<DWORD>(stale.size())));

    const Bytes request = Frame(0x0002, {});
    int32_t error = 1;
    EXPECT_EQ(port.Write(handle, request.data(), static_cast<uint32_t>(request.size()), &error), request.size());
    EXPECT_EQ(error, RC_OK);
    EXPECT_EQ(reader.Receive(request.size()), request);

    const Bytes fresh = Reply(0x0002, 0x00, {0x12, 0x34});
    ASSERT_TRUE(reader.Send(fresh));
    EXPECT_EQ(ReadBytes(fresh.size()), fresh);
}

// A zero-length write sends nothing and purges nothing; the queued byte is still read.
TEST_F(ComPort, ZeroLengthWriteAndReads)
{
    ASSERT_TRUE(reader.Send({0x5A, 1, 2, 3, 4}));
    ASSERT_TRUE(WaitForInput(5));
    const uint8_t none = 0;
    int32_t error = 1;
    EXPECT_EQ(port.Write(handle, &none, 0, &error), 0u);
    EXPECT_EQ(error, RC_OK);
    EXPECT_EQ(ReadBytes(1), Bytes{0x5A});

    // Read takes what waits, up to the length asked for.
    uint8_t buffer[16] = {};
    EXPECT_EQ(port.Read(handle, buffer, 2, &error), 2u);
    EXPECT_EQ(error, RC_OK);
    EXPECT_EQ(port.Read(handle, buffer + 2, sizeof(buffer) - 2, &error), 2u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));

    // An idle line: each read returns empty-handed after the 50 ms port time-out.
    const DWORD start = GetTickCount();
    uint8_t byte = 0;
    EXPECT_EQ(port.ReadByte(handle, &byte, &error), 0u);
    EXPECT_EQ(error, RC_TIMEOUT);
    EXPECT_EQ(port.Read(handle, buffer, sizeof(buffer), &error), 0u);
    EXPECT_EQ(error, RC_TIMEOUT);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 80u);
    EXPECT_LT(elapsed, 2000u);
}

TEST_F(ComPort, CommandOverTheLineAndClose)
{
    uint16_t status = 0;
    EXPECT_EQ(StatusOverTheLine(handle, 0xBEEF, &status), RC_OK);
    EXPECT_EQ(status, 0xBEEF);

    EXPECT_EQ(Pelta_GRL_CloseDevice(handle), RC_OK);
    EXPECT_EQ(port.GetHandle(), -1);
    EXPECT_EQ(port.Cancel(), RC_INVALID_HANDLE);
    port.Close();
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_INVALID_HANDLE);
}

// Each open makes its channel current and leaves the other one open and usable after a switch back.
TEST_F(ComPort, OpensSwitchTheCurrentChannelAndKeepTheOther)
{
    Listener listener;
    int32_t net = -1;
    ASSERT_EQ(Pelta_GRL_OpenNetConnection(&net, "127.0.0.1", listener.port(), 2000), RC_OK);
    Peer netReader = listener.Accept();
    ASSERT_TRUE(netReader.IsOpen());
    EXPECT_EQ(g_proto.Device(), &g_proto.Tcp());
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_INVALID_HANDLE);  // the port is not current

    EXPECT_EQ(AnsweredCall(netReader, Frame(0x0002, {}), Reply(0x0002, 0x00, {0x0E, 0x0F}),
                           [&] { return Pelta_GRL_GetDeviceSta(net, &status); }),
              RC_OK);
    EXPECT_EQ(status, 0x0E0F);

    // Back to the port: the connection stays open behind it.
    int32_t serial = -1;
    ASSERT_EQ(Pelta_GRL_OpenDevice(&serial, name.c_str()), RC_OK);
    handle = serial;
    EXPECT_EQ(g_proto.Device(), &port);
    EXPECT_EQ(g_proto.Tcp().GetHandle(), net);
    EXPECT_EQ(StatusOverTheLine(serial, 0x1357, &status), RC_OK);
    EXPECT_EQ(status, 0x1357);
    g_proto.Tcp().Close();
}

// Another opener of a port that the library holds is refused: the port is opened without sharing.
TEST_F(ComPort, OpenedWithoutSharing)
{
    if (UnderWine()) {
        GTEST_SKIP() << "Wine does not enforce share mode 0 on COM ports; the POSIX tests cover the exclusive open";
    }
    const std::wstring path = L"\\\\.\\" + std::wstring(name.begin(), name.end());
    const HANDLE second = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    if (second != INVALID_HANDLE_VALUE) {
        CloseHandle(second);
    }
}

// A line that goes away under an open port shows as a failed read, not as an idle line.
TEST_F(ComPort, VanishedLineFailsTheRead)
{
    if (UnderWine()) {
        GTEST_SKIP() << "Wine does not report a vanished pty on ReadFile; the POSIX tests cover it";
    }
    reader.Reset();  // a reset makes the bridge remove the pty
    Sleep(300);
    uint8_t byte = 0;
    int32_t error = RC_OK;
    EXPECT_EQ(port.ReadByte(handle, &byte, &error), 0u);
    EXPECT_EQ(error, RC_READ_FAILED);
}

}  // namespace
}  // namespace pelta::test
