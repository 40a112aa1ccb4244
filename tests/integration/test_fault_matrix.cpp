// The fault matrix: one table of misbehaving readers, played over both real channels (a pty pair
// for the serial line, a loopback TCP connection for the network). Every row states the result
// the command must get and the time it may take, and afterwards the next command on the same link
// (when the fault left it usable) and a close and reopen must both work.
//
// The command is the BL-power test (0x00E6): it takes the caller's time limit and its reply
// carries a 16-bit value, so a wrong frame cannot pass for the right one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pelta.h"
#include "protocol/proto.h"
#include "support/posix_peers.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

constexpr uint16_t kCode = 0x00E6;
constexpr uint16_t kOther = 0x00E3;   // another command's reply
constexpr uint16_t kReport = 0x005B;  // a tag report of a running inventory
constexpr uint8_t kSetting = 0x21;
constexpr uint16_t kValue = 0x1234;
constexpr int32_t kNone = 1000;  // no result code has this value

const Bytes kRequest = Frame(kCode, {kSetting});
Bytes GoodReply(uint16_t value = kValue) { return Reply(kCode, 0, {uint8_t(value >> 8), uint8_t(value)}); }

// Slack on every real-time bound: the machine runs other suites at the same time.
constexpr int64_t kSlackMs = 1500;
// How long one channel read waits for a byte: the serial port's read wait, and the TCP socket's
// (4 s today; once the TCP wait is capped to the caller's limit, rows that wait on silence over
// TCP can be held to the serial bound).
constexpr int64_t kSerialWaitMs = 50;
constexpr int64_t kTcpWaitMs = 4000;

enum class Kind { kSerial, kTcp };

// Noise that never holds the two bytes BD 00, so no frame header can be found in it; it still has
// headers followed by other bytes, and runs of BD.
Bytes Noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(rng() % 6 == 0 ? 0xBD : rng());
        if (b == 0x00 && i > 0 && out[i - 1] == 0xBD) {
            b = 0x01;
        }
        out[i] = b;
    }
    return out;
}

// ---- the far end ----

// One link's far end: the pty master or the accepted TCP connection.
struct Far {
    Kind kind;
    int fd = -1;
    int near = -1;  // the queue the library reads: the test's descriptor of the pty slave, or the socket
    std::atomic<bool>* stop = nullptr;

    // Bytes written here that the library has not read yet.
    size_t Backlog() const
    {
        int queued = 0;
        int sending = 0;
        if (ioctl(near, FIONREAD, &queued) != 0 || queued < 0) {
            queued = 0;
        }
        if (kind == Kind::kTcp && (ioctl(fd, SIOCOUTQ, &sending) != 0 || sending < 0)) {
            sending = 0;
        }
        return size_t(queued) + size_t(sending);
    }
    // Writes everything unless the peer goes or the test says stop; false then.
    bool Send(const Bytes& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = kind == Kind::kTcp ? send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                                                 : write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            if (stop->load()) {
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
        return true;
    }
    // Keeps sending `chunk` while the library reads it, never more than a few kilobytes ahead of
    // it, until the test says stop.
    void Stream(const Bytes& chunk) const
    {
        while (!stop->load()) {
            if (Backlog() > 2048) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (!Send(chunk)) {
                return;
            }
        }
    }
    // Sends `chunk` again and again as fast as the link takes it, for at most `ms` or until the
    // test says stop: a reader that keeps the receive queue full.
    void Blast(const Bytes& chunk, int ms) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop->load() && std::chrono::steady_clock::now() < end) {
            if (!Send(chunk)) {
                return;
            }
        }
    }
    void Sleep(int ms) const
    {
        for (int i = 0; i < ms && !stop->load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Hold() const
    {
        while (!stop->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// What the reader does once it has read the request. Close and Reset end the link.
struct Step {
    enum Op { kSend, kPause, kStream, kBlast, kHold, kClose, kReset } op;
    Bytes bytes;
    int ms = 0;
};
Step Send(Bytes b) { return {Step::kSend, std::move(b), 0}; }
Step Pause(int ms) { return {Step::kPause, {}, ms}; }
Step Stream(Bytes b) { return {Step::kStream, std::move(b), 0}; }
Step Blast(Bytes b, int ms) { return {Step::kBlast, std::move(b), ms}; }
Step Hold() { return {Step::kHold, {}, 0}; }
Step CloseIt() { return {Step::kClose, {}, 0}; }
Step ResetIt() { return {Step::kReset, {}, 0}; }

// ---- the table ----

struct Row {
    std::string name;
    bool serial, tcp;          // the channels the row applies to
    std::vector<Step> steps;   // the reader's part, after it read the request
    int32_t limitMs;
    int32_t rc;                // the result on serial
    int32_t tcpRc;             // the result on TCP
    // The bound on the call's duration beyond the slack: the limit, plus one channel read wait
    // when the call may notice its limit only at the end of a silent read.
    bool waitsOnSilence;
    bool linkSurvives;
    bool goneBefore;           // the reader is gone before the request is written
    int32_t tcpAlso;           // another result that TCP may give, as the kernel decides
};

Row Both(std::string name, std::vector<Step> steps, int32_t limit, int32_t rc, bool silence, bool survives = true)
{
    return {std::move(name), true, true, std::move(steps), limit, rc, rc, silence, survives, false, kNone};
}

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    const Bytes reply = GoodReply();
    // The reader goes away after each prefix of its reply; the whole reply is taken.
    for (size_t k = 0; k <= reply.size(); ++k) {
        rows.push_back(Both("close_after_" + std::to_string(k) + "_bytes",
                            {Send(Bytes(reply.begin(), reply.begin() + long(k))), Pause(150), CloseIt()}, 2000,
                            k == reply.size() ? RC_OK : RC_READ_FAILED, false, false));
    }
    rows.push_back({"reset_before_reply", false, true, {ResetIt()}, 2000, 0, RC_CONNECTION_RESET, false, false, false, kNone});
    rows.push_back({"reset_mid_reply", false, true, {Send(Bytes(reply.begin(), reply.begin() + 4)), Pause(50), ResetIt()},
                    2000, 0, RC_CONNECTION_RESET, false, false, false, kNone});
    // The reader is gone before the request: a hung-up pty refuses the write; a closed connection
    // takes the send and then reads as closed, or as reset once the peer's RST is in.
    rows.push_back({"gone_before_request", true, true, {}, 2000, RC_WRITE_FAILED, RC_READ_FAILED, false, false, true,
                    RC_CONNECTION_RESET});

    // A megabyte of noise, read a byte at a time, within a limit far above what it takes.
    rows.push_back(Both("noise_1m_then_reply", {Send(Noise(1024 * 1024, 1)), Send(reply)}, 60000, RC_OK, false));
    rows.push_back(Both("endless_noise", {Stream(Noise(997, 2))}, 600, RC_TIMEOUT, false));
    // Frames of other commands and a header cut short are hunted through; a stray header just
    // before the reply's own is taken over by it.
    rows.push_back(Both("foreign_frames_then_reply",
                        {Send(Cat({Reply(kOther, 0, {9}), Reply(kCode + 1, 0, {1, 2}), Reply(kReport, 0, {}),
                                   {0xBD, 0x00, 0x77}, {0xBD}, reply}))},
                        2000, RC_OK, false));
    // A gap of less than the serial read wait keeps the frame together on both channels.
    rows.push_back(Both("short_gap_in_frame", {Send(Bytes(reply.begin(), reply.begin() + 5)), Pause(10),
                                               Send(Bytes(reply.begin() + 5, reply.end()))},
                        2000, RC_OK, false));
    // Longer than the serial read wait but well inside the limit: the serial line abandons the
    // frame and hunts its tail as noise; TCP waits for the rest.
    rows.push_back({"gap_in_frame_inside_limit", true, true,
                    {Send(Bytes(reply.begin(), reply.begin() + 5)), Pause(300), Send(Bytes(reply.begin() + 5, reply.end()))},
                    2000, RC_TIMEOUT, RC_OK, true, true, false, kNone});
    // The rest of the frame comes only after the call has given up.
    rows.push_back(Both("gap_in_frame_beyond_limit",
                        {Send(Bytes(reply.begin(), reply.begin() + 5)), Hold(), Send(Bytes(reply.begin() + 5, reply.end()))},
                        500, RC_TIMEOUT, true));
    {
        Bytes bad = reply;
        bad.back() ^= 0x40;
        // A good copy right behind the bad one goes with the discarded input (one write, so over TCP
        // it is in before the discard).
        rows.push_back(Both("bad_check_byte", {Send(Cat({bad, GoodReply(0x9999)}))}, 2000, RC_BAD_REPLY, false));
        // The input discarded after a bad reply: a reader that never stops sending does not hold
        // the call (the blast would go on for 8 s).
        rows.push_back(Both("bad_check_byte_then_endless_noise", {Send(bad), Blast(Noise(65536, 3), 8000)}, 2000,
                            RC_BAD_REPLY, false));
    }
    rows.push_back(Both("silence", {Hold()}, 500, RC_TIMEOUT, true));
    rows.push_back(Both("only_another_commands_reply", {Send(Reply(kOther, 0, {1})), Hold()}, 500, RC_TIMEOUT, true));
    // L = 0: a five-byte frame whose check byte sits where the status is looked for, so the
    // result is that byte taken as an unknown status.
    rows.push_back(Both("length_0", {Send(Frame(kCode, {}))}, 2000, int32_t(0xBD ^ 0x00 ^ 0xE6 ^ 0x00), false));
    {
        Bytes body(255, 0x00);
        rows.push_back(Both("length_255", {Send(Frame(kCode, body))}, 2000, RC_BAD_REPLY, false));
        body[0] = 0x02;
        rows.push_back(Both("length_255_with_status", {Send(Frame(kCode, body))}, 2000, RC_DEVICE_STATUS_02, false));
    }
    const Bytes report = Reply(kReport, 0, Bytes(20, 0x3C));
    Bytes reports;
    for (int i = 0; i < 200; ++i) {
        reports.insert(reports.end(), report.begin(), report.end());
    }
    rows.push_back(Both("report_flood_then_reply", {Send(reports), Send(reply), Stream(report)}, 5000, RC_OK, false));
    rows.push_back(Both("endless_report_flood", {Stream(report)}, 600, RC_TIMEOUT, false));
    // A reply that comes after its command gave up is not taken by the next command. On the serial
    // line the next request's write drops it. Over TCP a late reply of the same command is taken
    // until writes drain unread input, so that row holds only the late reply of another command.
    rows.push_back({"late_reply_same_command", true, false, {Hold(), Send(GoodReply(0x0666))}, 500, RC_TIMEOUT, 0, true,
                    true, false, kNone});
    rows.push_back(Both("late_reply_other_command", {Hold(), Send(Reply(kOther, 0, {7}))}, 500, RC_TIMEOUT, true));
    return rows;
}

// ---- the links ----

// The library's side of one link, with its far end.
class Link {
public:
    explicit Link(Kind kind) : m_kind(kind) {}
    ~Link()
    {
        g_proto.Serial().Close();
        g_proto.Tcp().Close();
        g_proto.Attach(nullptr);
        CloseFar();
        unsetenv(Var().c_str());
    }
    // Opens a fresh link: a new pty or a new connection. The far end never blocks the reader's
    // thread, so a row can always be stopped.
    int32_t Open()
    {
        CloseFar();
        int32_t h = -1;
        if (m_kind == Kind::kSerial) {
            m_pty = std::make_unique<PtyPair>();
            if (!m_pty->ok() || fcntl(m_pty->master(), F_SETFL, O_NONBLOCK) != 0) {
                return RC_SYSTEM_ERROR;
            }
            setenv(Var().c_str(), m_pty->path(), 1);
            const int32_t rc = Pelta_GRL_OpenDevice(&h, "COM41");
            return rc == RC_OK ? (m_handle = h, RC_OK) : rc;
        }
        const int32_t rc = Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", m_listener.port(), 2000);
        if (rc != RC_OK) {
            return rc;
        }
        m_peer = m_listener.Accept(2000);
        m_handle = h;
        return m_peer >= 0 && fcntl(m_peer, F_SETFL, O_NONBLOCK) == 0 ? RC_OK : RC_SYSTEM_ERROR;
    }
    // Closes the library's side and opens the same port again (serial) or a new connection.
    int32_t Reopen()
    {
        if (Pelta_GRL_CloseDevice(m_handle) != RC_OK) {
            return RC_SYSTEM_ERROR;
        }
        if (m_kind == Kind::kSerial && m_pty && m_pty->master() >= 0) {
            int32_t h = -1;
            const int32_t rc = Pelta_GRL_OpenDevice(&h, "COM41");
            m_handle = h;
            return rc;
        }
        return Open();
    }
    Far FarEnd(std::atomic<bool>* stop) const
    {
        if (m_kind == Kind::kSerial) {
            return Far{m_kind, m_pty->master(), m_pty->slave(), stop};
        }
        return Far{m_kind, m_peer, m_handle, stop};
    }
    void Ended(Step::Op op)
    {
        if (m_kind == Kind::kSerial) {
            m_pty->CloseMaster();
        } else if (op == Step::kReset) {
            ResetConnection(m_peer);
            m_peer = -1;
        } else {
            close(m_peer);
            m_peer = -1;
        }
    }
    int32_t handle() const { return m_handle; }
    bool ready() const { return m_kind == Kind::kSerial || m_listener.ok(); }

private:
    std::string Var() const { return "PELTA_COM41"; }
    void CloseFar()
    {
        m_pty.reset();
        if (m_peer >= 0) {
            close(m_peer);
            m_peer = -1;
        }
    }
    Kind m_kind;
    LoopbackListener m_listener;
    std::unique_ptr<PtyPair> m_pty;
    int m_peer = -1;
    int32_t m_handle = -1;
};

// Runs one command against a reader that reads the request and then plays `steps`; returns the
// result and how long the call took.
struct Outcome {
    int32_t rc;
    uint16_t value;
    int64_t ms;
    Bytes request;
};
Outcome Exchange(Link& link, const std::vector<Step>& steps, int32_t limitMs, bool goneBefore = false)
{
    std::atomic<bool> stop{false};
    Far far = link.FarEnd(&stop);
    Outcome o{};
    if (goneBefore) {
        link.Ended(Step::kClose);
    }
    std::thread reader([&] {
        if (goneBefore) {
            return;
        }
        o.request = ReceiveUpTo(far.fd, kRequest.size(), 5000);
        for (const Step& s : steps) {
            switch (s.op) {
            case Step::kSend: far.Send(s.bytes); break;
            case Step::kPause: far.Sleep(s.ms); break;
            case Step::kStream: far.Stream(s.bytes); break;
            case Step::kBlast: far.Blast(s.bytes, s.ms); break;
            case Step::kHold: far.Hold(); break;
            case Step::kClose:
            case Step::kReset: link.Ended(s.op); return;
            }
        }
    });
    uint16_t value = 0;
    const int64_t start = NowMs();
    o.rc = Pelta_TEST_TestBlPower(link.handle(), kSetting, limitMs, &value);
    o.ms = NowMs() - start;
    o.value = value;
    stop = true;
    reader.join();
    return o;
}

struct Param {
    Kind kind;
    Row row;
};
void PrintTo(const Param& p, std::ostream* os)
{
    *os << (p.kind == Kind::kTcp ? "tcp " : "serial ") << p.row.name;
}

class FaultMatrix : public ::testing::TestWithParam<Param> {};

TEST_P(FaultMatrix, ResultBoundAndRecovery)
{
    const Param& p = GetParam();
    const Row& row = p.row;
    const bool tcp = p.kind == Kind::kTcp;
    Link link(p.kind);
    ASSERT_TRUE(link.ready());
    ASSERT_EQ(link.Open(), RC_OK);

    const Outcome o = Exchange(link, row.steps, row.limitMs, row.goneBefore);
    if (!row.goneBefore) {
        EXPECT_EQ(o.request, kRequest);
    }
    if (tcp && o.rc == row.tcpAlso) {
        SUCCEED();
    } else {
        EXPECT_EQ(o.rc, tcp ? row.tcpRc : row.rc);
    }
    if (o.rc == RC_OK) {
        EXPECT_EQ(o.value, kValue);
    }
    const int64_t wait = row.waitsOnSilence ? (tcp ? kTcpWaitMs : kSerialWaitMs) : 0;
    EXPECT_LE(o.ms, row.limitMs + wait + kSlackMs) << "the call took " << o.ms << " ms";

    // The next command on the same link, when the fault left one.
    if (row.linkSurvives) {
        const Outcome next = Exchange(link, {Send(GoodReply(0x0BEE))}, 3000);
        EXPECT_EQ(next.rc, RC_OK) << "next command on the same link";
        EXPECT_EQ(next.value, 0x0BEE);
    }
    // Closed and opened again, the link carries a command.
    ASSERT_EQ(link.Reopen(), RC_OK);
    const Outcome again = Exchange(link, {Send(GoodReply(0x0CAB))}, 3000);
    EXPECT_EQ(again.rc, RC_OK) << "first command after reopening";
    EXPECT_EQ(again.value, 0x0CAB);
    EXPECT_EQ(Pelta_GRL_CloseDevice(link.handle()), RC_OK);
}

std::vector<Param> Params()
{
    std::vector<Param> out;
    for (const Row& r : Rows()) {
        if (r.serial) {
            out.push_back({Kind::kSerial, r});
        }
        if (r.tcp) {
            out.push_back({Kind::kTcp, r});
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(Params()),
                         [](const ::testing::TestParamInfo<Param>& param) {
                             return std::string(param.param.kind == Kind::kTcp ? "tcp_" : "serial_") +
                                    param.param.row.name;
                         });

}  // namespace
}  // namespace pelta::test
