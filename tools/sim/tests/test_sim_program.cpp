// The pelta-sim program itself: its command line, and how it serves TCP clients.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "sim_model.h"
#include "support/spawn.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

pid_t Spawn(const std::vector<std::string>& args, int& out, int& err)
{
    int o[2];
    int e[2];
    if (pipe(o) != 0 || pipe(e) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(o[1], 1);
        dup2(e[1], 2);
        close(o[0]);
        close(e[0]);
        // A cross build runs the emulator under the target's emulator.
        std::vector<std::string> words = pelta::test::SpawnPrefix();
        words.push_back(PELTA_SIM_PATH);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : words) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(o[1]);
    close(e[1]);
    out = o[0];
    err = e[0];
    return pid;
}

struct Finished {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs pelta-sim to its exit (it must exit by itself).
Finished RunSim(const std::vector<std::string>& args)
{
    int out = -1;
    int err = -1;
    const pid_t pid = Spawn(args, out, err);
    Finished r;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    close(out);
    close(err);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A running pelta-sim on a free loopback port, stopped with SIGTERM at the end.
class Served {
public:
    explicit Served(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--tcp", "0"});
        m_pid = Spawn(args, m_out, m_err);
        std::string line;
        char c = 0;
        pollfd p{m_out, POLLIN, 0};
        while (poll(&p, 1, 10000) == 1 && read(m_out, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        const std::string prefix = "tcp 127.0.0.1:";
        if (line.rfind(prefix, 0) == 0) {
            port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
        }
    }
    ~Served()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        close(m_out);
        close(m_err);
    }
    // Resident memory of the emulator in KiB.
    long RssKiB() const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string key;
        while (in >> key) {
            if (key == "VmRSS:") {
                long kib = 0;
                in >> kib;
                return kib;
            }
        }
        return -1;
    }
    uint16_t port = 0;

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
};

int Connect(uint16_t port, int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Bytes Request(uint16_t command, const Bytes& payload = {})
{
    Bytes f(payload.size() + pelta::frame::kOverhead);
    pelta::frame::PutHeader(f.data(), command, static_cast<uint8_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), f.begin() + pelta::frame::kOffPayload);
    pelta::frame::Seal(f.data());
    return f;
}

// Reads exactly n bytes within limitMs; fewer when the peer closes or the time runs out.
Bytes ReadBytes(int fd, size_t n, int limitMs = 10000)
{
    Bytes got;
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    uint8_t buf[65536];
    while (got.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) {
            break;
        }
        const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0) {
            break;
        }
        got.insert(got.end(), buf, buf + r);
    }
    return got;
}

// Sends a request and returns the reply frame's data after the status byte, or {0xEE} on failure.
Bytes Ask(int fd, uint16_t command, const Bytes& payload = {})
{
    const Bytes req = Request(command, payload);
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        return {0xEE};
    }
    Bytes head = ReadBytes(fd, pelta::frame::kHeaderSize);
    if (head.size() != pelta::frame::kHeaderSize || pelta::frame::Command(head.data()) != command) {
        return {0xEE};
    }
    const Bytes rest = ReadBytes(fd, head[pelta::frame::kOffLength] + 1u);
    head.insert(head.end(), rest.begin(), rest.end());
    if (rest.size() != head[pelta::frame::kOffLength] + 1u || head[pelta::frame::kOffStatus] != 0) {
        return {0xEE};
    }
    return Bytes(head.begin() + pelta::frame::kOffData, head.end() - 1);
}

TEST(SimProgram, BadUsageExitsTwoWithAShortMessagePointingToHelp)
{
    const std::string scenario = ::testing::TempDir() + "sim_bad_scenario_" + std::to_string(getpid()) + ".txt";
    std::ofstream(scenario) << "# fine\nnoise\nstatus:value=0x100\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "exactly one of --tcp PORT and --pty"},
        {{"--tcp", "0", "--pty"}, "--pty"},
        {{"--tcp", "0", "--colour"}, "--colour"},
        {{"--tcp"}, "--tcp"},
        {{"--tcp", "x"}, "not a number"},
        {{"--tcp", "65536"}, "out of range 0..65535"},
        {{"--tcp", "0", "--link", "/tmp/nowhere"}, "--link requires --pty"},
        {{"--tcp", "0", "--bind", "localhost"}, "--bind"},
        {{"--tcp", "0", "--uii-bytes", "13"}, "even"},
        {{"--tcp", "0", "--iso-uii", "ABC"}, "in hex"},
        {{"--tcp", "0", "--nak", "2,0"}, "out of range 1.."},
        {{"--tcp", "0", "--rate", "-5"}, "not a number"},
        {{"--tcp", "0", "--fault", "zap"}, "unknown kind 'zap'"},
        {{"--tcp", "0", "--scenario", "/nonexistent/scenario"}, "cannot be read"},
        {{"--tcp", "0", "--scenario", scenario}, scenario + ":3: "},
    };
    for (const auto& [args, message] : cases) {
        std::string shown;
        for (const std::string& a : args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const Finished r = RunSim(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("pelta-sim --help"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Usage"), std::string::npos) << "no usage dump: " << r.err;
    }
    std::remove(scenario.c_str());
}

TEST(SimProgram, VersionAndHelpExitZero)
{
    const Finished v = RunSim({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, std::string("pelta-sim ") + PELTA_VERSION_TEXT + "\n");
    const Finished h = RunSim({"--help"});
    EXPECT_EQ(h.code, 0);
    for (const char* word : {"--tcp", "--pty", "--bind", "--fault", "statusframe", "--scenario"}) {
        EXPECT_NE(h.out.find(word), std::string::npos) << word;
    }
}

TEST(SimProgram, NumbersAreDecimalOrHexNeverOctalAndARepeatedOptionTakesTheLast)
{
    const std::vector<std::pair<std::vector<std::string>, uint16_t>> cases = {
        {{"--status-word=010"}, 10},
        {{"--status-word", "0x1F"}, 0x1F},
        {{"--status-word", "7", "--status-word=0X0102"}, 0x0102},
    };
    for (const auto& [args, word] : cases) {
        SCOPED_TRACE(args.back());
        Served sim(args);
        ASSERT_NE(sim.port, 0);
        const int fd = Connect(sim.port);
        EXPECT_EQ(Ask(fd, 0x0002), (Bytes{Hi(word), Lo(word)}));
        close(fd);
    }
}

TEST(SimProgram, SecondClientIsClosedAtOnceAndTheFirstKeepsItsLink)
{
    Served sim({});
    ASSERT_NE(sim.port, 0);
    const int first = Connect(sim.port);
    ASSERT_EQ(Ask(first, 0x0002).size(), 2u);

    const int second = Connect(sim.port);
    ASSERT_GE(second, 0);
    const auto start = Clock::now();
    EXPECT_TRUE(ReadBytes(second, 1, 10000).empty()) << "end of stream, no data";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << "closed, not left waiting";
    close(second);

    EXPECT_EQ(Ask(first, 0x0002).size(), 2u);
    close(first);
    // Once the first has gone, the next client is served, even one that connects at once.
    const int third = Connect(sim.port);
    EXPECT_EQ(Ask(third, 0x0002).size(), 2u);
    close(third);
}

TEST(SimProgram, ClientThatNeverReadsStallsTheLinkNotTheEmulatorsMemory)
{
    Served sim({});
    ASSERT_NE(sim.port, 0);
    const int fd = Connect(sim.port, 8192);
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    // Identity requests: 5 bytes in, 86 bytes out. Unbounded, 40 MB of them would make 690 MB of
    // replies; the emulator must stop taking them long before.
    const Bytes one = Request(0x0001);
    Bytes batch;
    for (int i = 0; i < 1000; ++i) {
        batch.insert(batch.end(), one.begin(), one.end());
    }
    size_t sent = 0;
    size_t offset = 0;  // into batch, so that frames stay whole across partial sends
    bool stalled = false;
    while (sent < 40u * 1024 * 1024) {
        const ssize_t n = send(fd, batch.data() + offset, batch.size() - offset, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            offset = (offset + static_cast<size_t>(n)) % batch.size();
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 1500) == 0) {
            stalled = true;
            break;
        }
    }
    ASSERT_TRUE(stalled) << sent << " bytes of requests taken without a read";
    const long rss = sim.RssKiB();
    RecordProperty("requests_sent_bytes", std::to_string(sent));
    RecordProperty("emulator_rss_kib", std::to_string(rss));
    EXPECT_GT(rss, 0);
    // Far below the 690 MB an unbounded queue reaches, with room for a sanitizer build's shadow
    // memory and quarantine, which alone can pass 64 MB.
    EXPECT_LT(rss, 256 * 1024) << "KiB resident with " << sent << " bytes of requests sent";

    // Nothing was lost: once the client reads, every whole request is answered, also one left
    // half-read while the emulator waited.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const size_t requests = sent / one.size();
    const size_t replyBytes = 86;
    const Bytes got = ReadBytes(fd, requests * replyBytes, 60000);
    EXPECT_EQ(got.size(), requests * replyBytes);
    EXPECT_TRUE(ReadBytes(fd, 1, 300).empty()) << "one reply to each request";
    bool framesIntact = true;
    for (size_t at = 0; at + replyBytes <= got.size(); at += replyBytes) {
        framesIntact = framesIntact && got[at] == pelta::frame::kHeader && pelta::frame::Command(&got[at]) == 0x0001 &&
                       pelta::frame::Xor(&got[at], replyBytes) == 0;
    }
    EXPECT_TRUE(framesIntact);
    close(fd);
}

}  // namespace
}  // namespace sim
