// Names that the caller hands the library and that lead to special files: the capture file of the
// sensitivity test and the serial device behind a port name. Every open runs in a child process
// under a watchdog, so a call that blocks shows as a failure instead of stalling the suite.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "pelta.h"
#include "protocol/proto.h"
#include "support/posix_peers.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

namespace fs = std::filesystem;

// Far above any open of a local file, even on a loaded machine.
constexpr int kWatchdogMs = 10000;
constexpr int32_t kHung = 1000;  // not a result code: the child did not answer in time

struct Outcome {
    int32_t rc = kHung;
    int32_t sent = -1;  // bytes the library wrote to its channel
};

// Runs fn in a child and returns what it reported, or kHung when the watchdog ran out.
Outcome InChild(const std::function<Outcome()>& fn)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Outcome o = fn();
        const ssize_t n = write(fds[1], &o, sizeof o);
        _exit(n == static_cast<ssize_t>(sizeof o) ? 0 : 1);
    }
    close(fds[1]);
    Outcome o;
    pollfd p{fds[0], POLLIN, 0};
    if (pid > 0 && poll(&p, 1, kWatchdogMs) == 1 && read(fds[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) {
        o = Outcome{};
    }
    close(fds[0]);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return o;
}

std::u16string U16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// One of each kind of file in a private directory; the FIFO with a reader keeps its read end
// open here, and the socket keeps listening.
class SpecialFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "/pelta-special-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(Path("fifo-read").c_str(), 0600), 0);
        fifoReader = open(Path("fifo-read").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifoReader, 0);
        ASSERT_EQ(symlink(Path("fifo").c_str(), Path("fifo-link").c_str()), 0);
        ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
        { std::FILE* f = std::fopen(Path("regular").c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }

        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string sock = Path("socket");
        ASSERT_LT(sock.size(), sizeof a.sun_path);
        std::memcpy(a.sun_path, sock.c_str(), sock.size() + 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        ASSERT_TRUE(pty.ok());
    }
    void TearDown() override
    {
        if (fifoReader >= 0) close(fifoReader);
        if (listener >= 0) close(listener);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Path(const std::string& leaf) const { return dir + "/" + leaf; }

    std::string dir;
    int fifoReader = -1;
    int listener = -1;
    PtyPair pty;  // its master is never read: a terminal nobody drains
};

// The capture is refused before anything is sent unless the name is a regular file or a
// character device; a taken name runs the capture to its last frame.
TEST_F(SpecialFiles, CaptureFileIsARegularFileOrACharacterDevice)
{
    struct Case {
        const char* what;
        std::string name;
        int32_t rc;
    };
    const Case cases[] = {
        {"FIFO nobody reads", Path("fifo"), RC_INVALID_PARAM},
        {"FIFO with a reader", Path("fifo-read"), RC_INVALID_PARAM},
        {"symbolic link to a FIFO", Path("fifo-link"), RC_INVALID_PARAM},
        {"directory", Path("dir"), RC_INVALID_PARAM},
        {"listening socket", Path("socket"), RC_INVALID_PARAM},
        {"missing directory", Path("missing/capture"), RC_INVALID_PARAM},
        {"regular file", Path("regular"), RC_OK},
        {"new regular file", Path("new"), RC_OK},
        {"/dev/null", "/dev/null", RC_OK},
        {"terminal nobody reads", pty.path(), RC_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = U16(c.name);
        const Outcome o = InChild([&] {
            FakeClock::Install();
            ScriptChannel chan;
            g_proto.Attach(&chan);
            // Two frames of data: more follows, then the last.
            chan.Feed(Cat({Reply(0x00E7, 1, Bytes(200, 0x55)), Reply(0x00E7, 0, Bytes(40, 0xAA))}));
            Outcome r;
            r.rc = Pelta_TEST_TestSensitivity(chan.handle(), 1, 2, 500, name.c_str());
            r.sent = static_cast<int32_t>(chan.written.size());
            g_proto.Attach(nullptr);
            return r;
        });
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.sent, c.rc == RC_OK ? 10 : 0);
    }
    EXPECT_EQ(fs::file_size(Path("new")), 240u);
}

// A port name mapped to anything but a terminal fails to open, and no open waits on the file.
TEST_F(SpecialFiles, SerialDeviceIsATerminal)
{
    struct Case {
        const char* what;
        std::string path;
        int32_t rc;
    };
    const Case cases[] = {
        {"FIFO nobody reads", Path("fifo"), RC_OPEN_FAILED},
        {"FIFO with a reader", Path("fifo-read"), RC_OPEN_FAILED},
        {"symbolic link to a FIFO", Path("fifo-link"), RC_OPEN_FAILED},
        {"directory", Path("dir"), RC_OPEN_FAILED},
        {"listening socket", Path("socket"), RC_OPEN_FAILED},
        {"regular file", Path("regular"), RC_OPEN_FAILED},
        {"missing file", Path("missing"), RC_OPEN_FAILED},
        {"/dev/null", "/dev/null", RC_OPEN_FAILED},
        {"terminal", pty.path(), RC_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = InChild([&] {
            setenv("PELTA_COM9", c.path.c_str(), 1);
            Outcome r;
            int32_t h = -1;
            r.rc = Pelta_GRL_OpenDevice(&h, "COM9");
            if (r.rc == RC_OK) {
                r.sent = Pelta_GRL_CloseDevice(h);
            }
            return r;
        });
        EXPECT_EQ(o.rc, c.rc);
        if (c.rc == RC_OK) {
            EXPECT_EQ(o.sent, RC_OK);  // the close
        }
    }
}

}  // namespace
}  // namespace pelta::test
