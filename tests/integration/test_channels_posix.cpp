// The POSIX serial and TCP channels over real peers: a pty pair stands in for the serial line and
// loopback listeners for the reader's network interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pelta.h"
#include "protocol/proto.h"
#include "support/posix_peers.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

constexpr int32_t kUntouched = 0x5A5A5A5A;
// Pelta_GRL_GetDeviceSta's request, and a reply carrying the given status word.
const Bytes kStatusRequest{0xBD, 0x00, 0x02, 0x00, 0xBF};
const Bytes kInfoRequest{0xBD, 0x00, 0x01, 0x00, 0xBC};
Bytes StatusReply(uint16_t word) { return Reply(0x0002, 0, {uint8_t(word >> 8), uint8_t(word & 0xFF)}); }

size_t Queued(int fd)
{
    int n = -1;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? size_t(n) : 0;
}

// The pty's slave is reachable as COM9; both channels are closed again after every test.
class PosixChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        setenv("PELTA_COM9", pty.path(), 1);
    }
    void TearDown() override
    {
        g_proto.Serial().Close();
        g_proto.Tcp().Close();
        g_proto.Attach(nullptr);
        for (const auto& name : m_vars) {
            unsetenv(name.c_str());
        }
        unsetenv("PELTA_COM9");
    }
    void Map(const std::string& port, const char* path)
    {
        const std::string var = "PELTA_" + port;
        setenv(var.c_str(), path, 1);
        m_vars.push_back(var);
    }
    int32_t OpenSerial()
    {
        int32_t h = kUntouched;
        EXPECT_EQ(Pelta_GRL_OpenDevice(&h, "COM9"), RC_OK);
        return h;
    }
    // Connects the TCP channel to `listener` and accepts the far end into `peer`.
    int32_t OpenNet(const LoopbackListener& listener, int& peer)
    {
        int32_t h = kUntouched;
        EXPECT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", listener.port(), 1000), RC_OK);
        peer = listener.Accept(1000);
        EXPECT_GE(peer, 0);
        return h;
    }
    // One status exchange with the reader played on `fd`.
    void ExpectStatusExchange(int32_t h, int fd)
    {
        OneShotReader reader(fd, kStatusRequest.size(), StatusReply(0x1234));
        uint16_t status = 0;
        EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_OK);
        EXPECT_EQ(status, 0x1234);
        EXPECT_EQ(reader.Join(), kStatusRequest);
    }

    // One identity exchange: a reply of 80 data bytes, 0x00..0x4F, of which the first two
    // 32-byte blocks land crosswise in the record.
    void ExpectInfoExchange(int32_t h, int fd)
    {
        Bytes data(80);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = uint8_t(i);
        }
        OneShotReader reader(fd, kInfoRequest.size(), Reply(0x0001, 0, data));
        ReaderInfo info{};
        std::memset(&info, 0xEE, sizeof info);
        EXPECT_EQ(Pelta_GRL_GetInfo(h, &info), RC_OK);
        EXPECT_EQ(reader.Join(), kInfoRequest);
        EXPECT_EQ(Bytes(info.block_a, info.block_a + 32), Bytes(data.begin(), data.begin() + 32));
        EXPECT_EQ(Bytes(info.block_b, info.block_b + 32), Bytes(data.begin() + 32, data.begin() + 64));
        EXPECT_EQ(Bytes(info.tail, info.tail + 16), Bytes(data.begin() + 64, data.end()));
    }

    PtyPair pty;

private:
    std::vector<std::string> m_vars;
};

// ---- serial channel ----

TEST_F(PosixChannels, SerialOpenAppliesLineSettingsAndHoldsTheLock)
{
    const int32_t h = OpenSerial();
    ASSERT_EQ(h, g_proto.Serial().GetHandle());
    EXPECT_EQ(g_proto.Device(), &g_proto.Serial());

    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_NE(fcntl(h, F_GETFD) & FD_CLOEXEC, 0);

    // The port is held exclusively until it is closed.
    const int other = open(pty.path(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);

    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_INVALID_HANDLE);
}

TEST_F(PosixChannels, SerialReadWaitsFiftyMillisecondsThenTakesWhatArrived)
{
    const int32_t h = OpenSerial();
    CComPort& port = g_proto.Serial();
    uint8_t buf[8] = {};
    int32_t error = RC_OK;

    const int64_t t0 = NowMs();
    EXPECT_EQ(port.ReadByte(h, buf, &error), 0u);
    const int64_t waited = NowMs() - t0;
    EXPECT_EQ(error, RC_TIMEOUT);
    EXPECT_GE(waited, 45);
    EXPECT_LT(waited, 1000);

    ASSERT_TRUE(SendAll(pty.master(), {0x11, 0x22, 0x33}));
    ASSERT_TRUE(pty.WaitForInput(3, 1000));
    EXPECT_EQ(port.ReadByte(h, buf, &error), 1u);
    EXPECT_EQ(error, RC_OK);
    EXPECT_EQ(buf[0], 0x11);
    // Read takes what waits in the queue, up to its length.
    EXPECT_EQ(port.Read(h, buf, sizeof buf, &error), 2u);
    EXPECT_EQ(error, RC_OK);
    EXPECT_EQ(buf[0], 0x22);
    EXPECT_EQ(buf[1], 0x33);
    EXPECT_EQ(port.Read(h, buf, sizeof buf, &error), 0u);
    EXPECT_EQ(error, RC_TIMEOUT);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

TEST_F(PosixChannels, SerialInputThatCameBeforeTheRequestIsNeverItsReply)
{
    const int32_t h = OpenSerial();
    CComPort& port = g_proto.Serial();
    int32_t error = RC_OK;

    // A stale reply of the same command waits in the queue when the request goes out.
    const Bytes stale = StatusReply(0xDEAD);
    ASSERT_TRUE(SendAll(pty.master(), stale));
    ASSERT_TRUE(pty.WaitForInput(stale.size(), 1000));
    ExpectStatusExchange(h, pty.master());

    // A write of nothing purges nothing.
    ASSERT_TRUE(SendAll(pty.master(), {0x42}));
    ASSERT_TRUE(pty.WaitForInput(1, 1000));
    const uint8_t none = 0;
    EXPECT_EQ(port.Write(h, &none, 0, &error), 0u);
    EXPECT_EQ(error, RC_OK);
    EXPECT_EQ(Queued(pty.slave()), 1u);

    // DiscardInput and Cancel both empty the receive queue.
    port.DiscardInput();
    EXPECT_EQ(Queued(pty.slave()), 0u);
    ASSERT_TRUE(SendAll(pty.master(), {1, 2, 3, 4}));
    ASSERT_TRUE(pty.WaitForInput(4, 1000));
    EXPECT_EQ(port.Cancel(), RC_OK);
    EXPECT_EQ(Queued(pty.slave()), 0u);

    // The same holds for bytes already taken into the channel's receive buffer: after one byte
    // of four is read, a purge leaves nothing to read but what comes next.
    const auto purged = [&](const char* what, auto purge) {
        ASSERT_TRUE(SendAll(pty.master(), {1, 2, 3, 4}));
        ASSERT_TRUE(pty.WaitForInput(4, 1000));
        uint8_t b = 0;
        ASSERT_EQ(port.ReadByte(h, &b, &error), 1u) << what;
        purge();
        ASSERT_TRUE(SendAll(pty.master(), {0x77}));
        EXPECT_EQ(port.ReadByte(h, &b, &error), 1u) << what;
        EXPECT_EQ(b, 0x77) << what;
    };
    purged("DiscardInput", [&] { port.DiscardInput(); });
    purged("Cancel", [&] { (void)port.Cancel(); });
    purged("Write", [&] { EXPECT_EQ(port.Write(h, &none, 1, &error), 1u); });
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

TEST_F(PosixChannels, SerialWriteGivesUpAfterTheWriteLimitWithTheShortCount)
{
    const int32_t h = OpenSerial();
    // Nobody reads the master, so the line's buffers fill and stay full.
    static const std::vector<uint8_t> big(1u << 20, 0x55);
    int32_t error = RC_OK;
    const int64_t t0 = NowMs();
    const uint32_t n = g_proto.Serial().Write(h, big.data(), uint32_t(big.size()), &error);
    const int64_t took = NowMs() - t0;
    EXPECT_LT(n, big.size());
    EXPECT_EQ(error, RC_WRITE_FAILED);
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

TEST_F(PosixChannels, SerialDeviceThatVanishesFailsReadsAndWrites)
{
    const int32_t h = OpenSerial();
    CComPort& port = g_proto.Serial();
    pty.CloseMaster();
    uint8_t b = 0;
    int32_t error = RC_OK;
    EXPECT_EQ(port.ReadByte(h, &b, &error), 0u);
    EXPECT_EQ(error, RC_READ_FAILED);
    EXPECT_EQ(port.Write(h, &b, 1, &error), 0u);
    EXPECT_EQ(error, RC_WRITE_FAILED);
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_WRITE_FAILED);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

TEST_F(PosixChannels, SerialPortLockedElsewhereIsNotOpened)
{
    const int mine = open(pty.path(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(mine, 0);
    ASSERT_EQ(flock(mine, LOCK_EX | LOCK_NB), 0);
    int32_t h = kUntouched;
    EXPECT_EQ(Pelta_GRL_OpenDevice(&h, "COM9"), RC_OPEN_FAILED);
    EXPECT_EQ(h, kUntouched);
    EXPECT_EQ(g_proto.Serial().GetHandle(), -1);
    EXPECT_EQ(g_proto.Device(), nullptr);

    close(mine);
    h = OpenSerial();

    // Another process using the library cannot open the port while this one holds it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int32_t other = kUntouched;
        const int32_t rc = Pelta_GRL_OpenDevice(&other, "COM9");
        _exit(rc == RC_OPEN_FAILED && other == kUntouched ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    ExpectStatusExchange(h, pty.master());
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

// "Connect" pressed twice, also through a second name of the same device: each open succeeds
// and the port stays usable.
TEST_F(PosixChannels, SerialOpenedAgainStaysUsable)
{
    Map("COM8", pty.path());
    int32_t h = OpenSerial();
    h = OpenSerial();
    ExpectStatusExchange(h, pty.master());
    ASSERT_EQ(Pelta_GRL_OpenDevice(&h, "COM8"), RC_OK);
    ExpectStatusExchange(h, pty.master());

    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
    h = OpenSerial();
    ExpectStatusExchange(h, pty.master());
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

TEST_F(PosixChannels, SerialNamesThatReachNoPortLeaveTheCurrentChannel)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    int peer = -1;
    const int32_t net = OpenNet(listener, peer);
    // Mappings that would reach the pty if the name checks let these names through.
    for (const char* port : {"COM0", "com3", "COMX", "COM"}) {
        Map(port, pty.path());
    }
    Map("COM7", "/nonexistent/ttyPELTA");
    Map("COM6", "/dev/null");  // a character device, but no terminal

    struct Case {
        const char* name;
        int32_t rc;
    };
    const Case cases[] = {
        {nullptr, RC_INVALID_HANDLE}, {"COM", RC_INVALID_HANDLE},     {"COM0", RC_INVALID_HANDLE},
        {"COMX", RC_INVALID_HANDLE},  {"com3", RC_INVALID_HANDLE},    {"COM-2", RC_OPEN_FAILED},
        {"COM3x", RC_OPEN_FAILED},    {"COM7", RC_OPEN_FAILED},       {"COM6", RC_OPEN_FAILED},
        {"COM4000", RC_OPEN_FAILED},  {"COM1=/dev/pts", RC_OPEN_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "null" : c.name);
        int32_t h = kUntouched;
        EXPECT_EQ(Pelta_GRL_OpenDevice(&h, c.name), c.rc);
        EXPECT_EQ(h, kUntouched);
        EXPECT_EQ(g_proto.Device(), &g_proto.Tcp());
        EXPECT_EQ(g_proto.CheckHandle(net), RC_OK);
        EXPECT_EQ(g_proto.Serial().GetHandle(), -1);
    }
    EXPECT_EQ(Pelta_GRL_CloseDevice(net), RC_OK);
    close(peer);
}

TEST_F(PosixChannels, SerialNameOfMoreThan123CharactersIsRefusedNotCut)
{
    const std::string longest = "COM1" + std::string(CComPort::kMaxNameLength - 4, '7');
    ASSERT_EQ(longest.size(), 123u);
    Map(longest, pty.path());
    int32_t h = kUntouched;
    ASSERT_EQ(Pelta_GRL_OpenDevice(&h, longest.c_str()), RC_OK);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);

    // Cut to 123 characters this name would be the one just opened.
    const std::string tooLong = longest + "7";
    h = kUntouched;
    EXPECT_EQ(Pelta_GRL_OpenDevice(&h, tooLong.c_str()), RC_OPEN_FAILED);
    EXPECT_EQ(h, kUntouched);
    EXPECT_EQ(g_proto.Serial().GetHandle(), -1);
}

TEST_F(PosixChannels, SerialPortNamesMapToDeviceNodes)
{
    char buf[CComPort::kDevicePathSize];
    struct Case {
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},         {"COM12", "/dev/ttyS11"}, {"COM01", "/dev/ttyS0"},
        {"COM999999999", "/dev/ttyS999999998"}, {"COM1000000000", nullptr}, {"COM-2", nullptr},
        {"COM3x", nullptr},              {"COM 3", nullptr},       {"COM", nullptr},
        {"COM0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* path = CComPort::DevicePath(c.name, buf);
        if (c.path == nullptr) {
            EXPECT_EQ(path, nullptr);
        } else {
            ASSERT_NE(path, nullptr);
            EXPECT_STREQ(path, c.path);
        }
    }
    // The environment names the node of any port, also one that has no default.
    Map("COM3", "/dev/serial/by-id/reader");
    Map("COM-2", "/dev/ttyUSB1");
    EXPECT_STREQ(CComPort::DevicePath("COM3", buf), "/dev/serial/by-id/reader");
    EXPECT_STREQ(CComPort::DevicePath("COM-2", buf), "/dev/ttyUSB1");
}

// ---- TCP channel ----

TEST_F(PosixChannels, NetConnectionCarriesCommandsAndIsKeptOnASecondOpen)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    // On loopback the handshake completes within connect, so even a limit of 0 connects.
    int32_t h = kUntouched;
    ASSERT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", listener.port(), 0), RC_OK);
    const int peer = listener.Accept(1000);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(h, g_proto.Tcp().GetHandle());
    EXPECT_EQ(g_proto.Device(), &g_proto.Tcp());
    EXPECT_NE(fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
    ExpectStatusExchange(h, peer);

    // The same reader and no time at all: the kept socket is handed back, nothing is dialled.
    int32_t again = kUntouched;
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&again, "127.0.0.1", listener.port(), 0), RC_OK);
    EXPECT_EQ(again, h);
    EXPECT_EQ(listener.Accept(0), -1);

    // Cancel shuts down sending only: the peer sees the end, and its bytes still arrive.
    EXPECT_EQ(g_proto.Tcp().Cancel(), RC_OK);
    EXPECT_TRUE(ReceiveUpTo(peer, 1, 1000).empty());
    ASSERT_TRUE(SendAll(peer, {0x77}));
    uint8_t b = 0;
    int32_t error = RC_OK;
    EXPECT_EQ(g_proto.Tcp().ReadByte(h, &b, &error), 1u);
    EXPECT_EQ(b, 0x77);

    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
    EXPECT_EQ(g_proto.Tcp().GetHandle(), -1);
    EXPECT_EQ(g_proto.Tcp().Cancel(), RC_INVALID_HANDLE);
    close(peer);
}

TEST_F(PosixChannels, NetConnectionRefusedLeavesNoSocketAndTheCurrentChannel)
{
    const int32_t serial = OpenSerial();
    RefusingPort refusing;
    ASSERT_TRUE(refusing.ok());
    int32_t h = kUntouched;
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", refusing.port(), 1000), RC_SYSTEM_ERROR);
    EXPECT_EQ(h, kUntouched);
    EXPECT_EQ(g_proto.Tcp().GetHandle(), -1);
    EXPECT_EQ(g_proto.Device(), &g_proto.Serial());
    ExpectStatusExchange(serial, pty.master());
    EXPECT_EQ(Pelta_GRL_CloseDevice(serial), RC_OK);
}

// Fills the accept queue of a listener with backlog 0 by connections nobody accepts: the kernel
// then drops further SYNs, so the next attempt stays unanswered until room is made. False when
// the listener kept accepting.
bool FillBacklog(const LoopbackListener& listener, std::vector<int>& fillers)
{
    for (int i = 0; i < 16; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        fillers.push_back(fd);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(listener.port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 300) == 0) {
            return true;
        }
    }
    return false;
}

void CloseAll(std::vector<int>& fds)
{
    for (int fd : fds) {
        close(fd);
    }
    fds.clear();
}

TEST_F(PosixChannels, NetConnectionUnansweredTimesOutWithinTheLimit)
{
    LoopbackListener listener(0);
    ASSERT_TRUE(listener.ok());
    std::vector<int> fillers;
    if (!FillBacklog(listener, fillers)) {
        CloseAll(fillers);
        GTEST_SKIP() << "the loopback listener kept accepting; no unanswered connection to time out";
    }

    int32_t h = kUntouched;
    const int64_t t0 = NowMs();
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", listener.port(), 300), RC_TIMEOUT);
    const int64_t took = NowMs() - t0;
    EXPECT_GE(took, 295);
    EXPECT_LT(took, 900);
    // A limit of 0 does not wait at all.
    const int64_t t1 = NowMs();
    EXPECT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", listener.port(), 0), RC_TIMEOUT);
    EXPECT_LT(NowMs() - t1, 100);
    EXPECT_EQ(h, kUntouched);
    EXPECT_EQ(g_proto.Tcp().GetHandle(), -1);
    EXPECT_EQ(g_proto.Device(), nullptr);
    CloseAll(fillers);
}

TEST_F(PosixChannels, NetConnectionWithTheLongestLimitWaitsForTheReader)
{
    // The longest limit the call takes is a wait like any other: it must not read as one already
    // used up. The reader makes room in its queue after a while, and the retried SYN gets through.
    LoopbackListener listener(0);
    ASSERT_TRUE(listener.ok());
    std::vector<int> fillers;
    if (!FillBacklog(listener, fillers)) {
        CloseAll(fillers);
        GTEST_SKIP() << "the loopback listener kept accepting; no unanswered connection to wait for";
    }
    int32_t h = kUntouched;
    int32_t rc = RC_OK;
    const int64_t t0 = NowMs();
    int64_t took = -1;
    std::thread opener([&] {
        rc = Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", listener.port(), UINT32_MAX);
        took = NowMs() - t0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd; (fd = listener.Accept(0)) >= 0;) {
        close(fd);
    }
    CloseAll(fillers);
    opener.join();
    EXPECT_EQ(rc, RC_OK);
    EXPECT_GE(took, 250);
    EXPECT_NE(h, kUntouched);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

TEST_F(PosixChannels, NetPeerClosingMidFrameFailsTheRead)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    int peer = -1;
    const int32_t h = OpenNet(listener, peer);
    Bytes half = StatusReply(0x1234);
    half.resize(4);
    std::thread reader([&] {
        ReceiveUpTo(peer, kStatusRequest.size(), 2000);
        SendAll(peer, half);
        close(peer);
    });
    uint16_t status = 0xEEEE;
    const int64_t t0 = NowMs();
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_READ_FAILED);
    EXPECT_LT(NowMs() - t0, 3000);  // the end of the stream, not the 4 s read wait
    reader.join();
    EXPECT_EQ(status, 0xEEEE);
    // The channel keeps its socket until it is closed; draining a closed stream ends.
    EXPECT_EQ(g_proto.Tcp().GetHandle(), h);
    g_proto.Tcp().DiscardInput();
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

// A report that comes in two pieces on either side of a collector's limit: the first call finishes
// the frame it has begun rather than dropping the part it read, and the next report follows whole.
// On serial the pause stays under the line's 50 ms gap, on TCP under its 4 s one.
TEST_F(PosixChannels, AReportSplitAcrossTheCollectorsLimitIsKept)
{
    const Bytes uii{0x30, 0x14, 0x25, 0x36, 0x47, 0x58, 0x69, 0x7A, 0x8B, 0x9C, 0xAD, 0xBE};
    const auto report = [&](uint8_t count) {
        return Reply(0x005C, 0, Cat({{0x30, 0x00, 0x12, 0x34, 0xC8, 0x01, 0x05, 0x00, count, 0x00, uint8_t(uii.size())}, uii}));
    };
    struct Case {
        const char* channel;
        uint16_t limitMs;
        int pauseMs;
    };
    for (const Case c : {Case{"serial", 10, 30}, Case{"tcp", 50, 300}}) {
        SCOPED_TRACE(c.channel);
        LoopbackListener listener;
        ASSERT_TRUE(listener.ok());
        int fd = -1;
        int32_t h = kUntouched;
        if (std::string(c.channel) == "serial") {
            h = OpenSerial();
            fd = pty.master();
        } else {
            h = OpenNet(listener, fd);
        }
        const Bytes first = report(1);
        const Bytes head(first.begin(), first.begin() + 7);
        Bytes rest(first.begin() + 7, first.end());
        const Bytes second = report(2);
        rest.insert(rest.end(), second.begin(), second.end());
        std::thread peer([&] {
            SendAll(fd, head);
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
            SendAll(fd, rest);
        });
        TagUiiRecord rec{};
        const int64_t t0 = NowMs();
        EXPECT_EQ(Pelta_ISO_GetTagUii(h, &rec, c.limitMs), RC_OK);
        EXPECT_GE(NowMs() - t0, c.pauseMs - 5);
        EXPECT_EQ(rec.block[4], 1);
        EXPECT_EQ(Bytes(rec.uii, rec.uii + rec.uii_len), uii);
        peer.join();
        EXPECT_EQ(Pelta_ISO_GetTagUii(h, &rec, c.limitMs), RC_OK);
        EXPECT_EQ(rec.block[4], 2);
        if (fd != pty.master()) {
            close(fd);
        }
        EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
    }
}

TEST_F(PosixChannels, NetSendOnAResetConnectionGivesAResultCodeNotSigpipe)
{
    // The default action of SIGPIPE ends the process: the test survives only if none is raised.
    auto* const previous = std::signal(SIGPIPE, SIG_DFL);
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    int peer = -1;
    const int32_t h = OpenNet(listener, peer);
    ResetConnection(peer);
    pollfd p{h, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);

    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_CONNECTION_RESET);
    // The reset has been reported; later sends hit the broken pipe.
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_CONNECTION_RESET);
    int32_t error = RC_OK;
    const uint8_t b = 0;
    EXPECT_EQ(g_proto.Tcp().Write(h, &b, 1, &error), 0u);
    EXPECT_EQ(error, RC_CONNECTION_RESET);
    g_proto.Tcp().DiscardInput();
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
    std::signal(SIGPIPE, previous);
}

TEST_F(PosixChannels, NetInputIsDroppedBySendsAndByDiscard)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    int peer = -1;
    const int32_t h = OpenNet(listener, peer);
    CTcpClient& tcp = g_proto.Tcp();
    const auto arrived = [&](size_t n) {
        const int64_t end = NowMs() + 1000;
        while (Queued(h) < n && NowMs() < end) {
            poll(nullptr, 0, 2);
        }
        return Queued(h) >= n;
    };

    // A late reply, and a byte of it already in the receive buffer, are gone before the next
    // request goes out.
    const Bytes late = StatusReply(0xAAAA);
    ASSERT_TRUE(SendAll(peer, late));
    ASSERT_TRUE(arrived(late.size()));
    uint8_t b = 0;
    int32_t error = RC_OK;
    ASSERT_EQ(tcp.ReadByte(h, &b, &error), 1u);
    EXPECT_EQ(tcp.Write(h, kStatusRequest.data(), uint32_t(kStatusRequest.size()), &error), kStatusRequest.size());
    EXPECT_EQ(error, RC_OK);
    EXPECT_EQ(Queued(h), 0u);
    ASSERT_TRUE(SendAll(peer, {0x42}));
    EXPECT_EQ(tcp.ReadByte(h, &b, &error), 1u);
    EXPECT_EQ(b, 0x42) << "the first byte after the request is the peer's newest";

    ASSERT_TRUE(SendAll(peer, late));
    ASSERT_TRUE(arrived(late.size()));
    ASSERT_EQ(tcp.ReadByte(h, &b, &error), 1u);
    tcp.DiscardInput();
    EXPECT_EQ(Queued(h), 0u);
    ASSERT_TRUE(SendAll(peer, {0x43}));
    EXPECT_EQ(tcp.ReadByte(h, &b, &error), 1u);
    EXPECT_EQ(b, 0x43);

    // Once the peer has gone, the drain ends and a read reports the closed stream.
    ASSERT_TRUE(SendAll(peer, {1, 2, 3}));
    close(peer);
    pollfd p{h, POLLRDHUP, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    tcp.DiscardInput();
    EXPECT_EQ(tcp.ReadByte(h, &b, &error), 0u);
    EXPECT_EQ(error, RC_READ_FAILED);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

// ---- both channels ----

TEST_F(PosixChannels, EachOpenSwitchesTheCurrentChannelAndKeepsTheOther)
{
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    int peer = -1;
    const int32_t net = OpenNet(listener, peer);
    const int32_t serial = OpenSerial();
    ASSERT_NE(net, serial);
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(net, &status), RC_INVALID_HANDLE);
    ExpectInfoExchange(serial, pty.master());

    int32_t h = kUntouched;
    ASSERT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", listener.port(), 1000), RC_OK);
    EXPECT_EQ(h, net);
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(serial, &status), RC_INVALID_HANDLE);
    ExpectInfoExchange(net, peer);

    // Closing the current channel leaves the other one open.
    EXPECT_EQ(Pelta_GRL_CloseDevice(net), RC_OK);
    EXPECT_EQ(g_proto.Serial().GetHandle(), serial);
    ASSERT_EQ(Pelta_GRL_OpenDevice(&h, "COM9"), RC_OK);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
    close(peer);
}

TEST_F(PosixChannels, ClosedChannelsRefuseEverything)
{
    CComPort port;
    CTcpClient tcp;
    uint8_t b = 0;
    for (IDevice* dev : {static_cast<IDevice*>(&port), static_cast<IDevice*>(&tcp)}) {
        EXPECT_EQ(dev->GetHandle(), -1);
        EXPECT_EQ(dev->Cancel(), RC_INVALID_HANDLE);
        dev->Close();
        dev->Close();
        dev->DiscardInput();
        int32_t error = RC_OK;
        EXPECT_EQ(dev->Write(-1, &b, 1, &error), 0u);
        EXPECT_EQ(error, RC_INVALID_HANDLE);
        error = RC_OK;
        EXPECT_EQ(dev->ReadByte(-1, &b, &error), 0u);
        EXPECT_EQ(error, RC_INVALID_HANDLE);
        error = RC_OK;
        EXPECT_EQ(dev->Read(-1, &b, 1, &error), 0u);
        EXPECT_EQ(error, RC_INVALID_HANDLE);
    }
    EXPECT_EQ(Pelta_GRL_CloseDevice(3), RC_INVALID_HANDLE);
}

TEST_F(PosixChannels, SerialIoRunsOnlyOnThePortsOwnDescriptor)
{
    const int32_t h = OpenSerial();
    CComPort& port = g_proto.Serial();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    uint8_t b = 0x99;
    int32_t error = RC_OK;
    // Any other descriptor of the process, e.g. one the closed port's number now names.
    EXPECT_EQ(port.Write(fds[1], &b, 1, &error), 0u);
    EXPECT_EQ(error, RC_INVALID_HANDLE);
    EXPECT_EQ(Queued(fds[0]), 0u);
    EXPECT_EQ(port.ReadByte(fds[0], &b, &error), 0u);
    EXPECT_EQ(error, RC_INVALID_HANDLE);
    // A null buffer on the port itself.
    EXPECT_EQ(port.Write(h, nullptr, 1, &error), 0u);
    EXPECT_EQ(error, RC_SYSTEM_ERROR);
    EXPECT_EQ(port.ReadByte(h, nullptr, &error), 0u);
    EXPECT_EQ(error, RC_SYSTEM_ERROR);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

}  // namespace
}  // namespace pelta::test
