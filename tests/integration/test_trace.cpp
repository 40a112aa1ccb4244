// The frame trace of a scripted exchange: PELTA_TRACE names a file when the link opens, and each
// frame sent or received and each run of noise passed over is one line of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

class Trace : public ProtoTest {
protected:
    void TearDown() override
    {
        unsetenv("PELTA_TRACE");
        proto.OpenTrace("none");  // closes the file
        std::remove(path.c_str());
        ProtoTest::TearDown();
    }
    // The lines written so far, each without its timestamp; the timestamps go to `stamps`.
    std::vector<std::string> Lines(std::vector<double>* stamps = nullptr)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            if (stamps != nullptr) {
                stamps->push_back(std::stod(line.substr(0, space)));
            }
            lines.push_back(line.substr(space + 1));
        }
        return lines;
    }
    int32_t Status()
    {
        frame::PutHeader(proto.TxFrame(), 0x0002, 0);
        return proto.Transact(h(), 200);
    }
    std::string path = "/tmp/pelta-trace-" + std::to_string(getpid()) + ".txt";
};

TEST_F(Trace, FramesAndNoiseAreOneLineEach)
{
    setenv("PELTA_TRACE", path.c_str(), 1);
    proto.OpenTrace("script");
    // Noise, a stray header, the reply; then a damaged reply; then a reply cut short by a gap.
    chan.Feed(Cat({{0x11, 0x22, 0xBD}, Reply(0x0002, 0, {0x12, 0x34})}));
    EXPECT_EQ(Status(), RC_OK);
    Bytes damaged = Reply(0x0002, 0, {0x56, 0x78});
    damaged.back() ^= 0xFF;
    chan.Feed(damaged);
    EXPECT_EQ(Status(), RC_BAD_REPLY);
    chan.Feed({0xBD, 0x00, 0x02});
    EXPECT_EQ(Status(), RC_TIMEOUT);

    std::vector<double> stamps;
    const std::vector<std::string> expected{
        "tx script 5: BD 00 02 00 BF",
        "noise script 3: 11 22 BD",
        "rx script 8: BD 00 02 03 00 12 34 9A",
        "tx script 5: BD 00 02 00 BF",
        "rx-bad script 8: BD 00 02 03 00 56 78 6D",
        "tx script 5: BD 00 02 00 BF",
        "noise script 3: BD 00 02",
    };
    EXPECT_EQ(Lines(&stamps), expected);
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
}

TEST_F(Trace, ALongNoiseRunIsShownByItsStartAndLength)
{
    setenv("PELTA_TRACE", path.c_str(), 1);
    proto.OpenTrace("script");
    chan.Feed(Cat({Bytes(100, 0x42), Reply(0x0002, 0, {0x12, 0x34})}));
    EXPECT_EQ(Status(), RC_OK);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("noise script 100: 42 42", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].size(), std::string("noise script 100:").size() + 3 * 64 + 4) << lines[1];
}

TEST_F(Trace, UnsetOrZeroWritesNothing)
{
    unsetenv("PELTA_TRACE");
    proto.OpenTrace("script");
    chan.Feed(Reply(0x0002, 0, {0x12, 0x34}));
    EXPECT_EQ(Status(), RC_OK);
    EXPECT_TRUE(Lines().empty());
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "no file is made";

    // 0 means off, as it does for most switches, and makes no file of that name.
    setenv("PELTA_TRACE", "0", 1);
    proto.OpenTrace("script");
    chan.Feed(Reply(0x0002, 0, {0x12, 0x34}));
    EXPECT_EQ(Status(), RC_OK);
    EXPECT_NE(access("0", F_OK), 0) << "no file named 0 is made";
}

TEST_F(Trace, AFifoOrADirectoryIsNotTracedToAndDoesNotHoldTheOpen)
{
    // A FIFO that nothing reads would block a plain open for good; the open runs on a thread so
    // that a hang fails the test instead of stalling it.
    const std::string fifo = path + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& target : {fifo, std::string("/tmp")}) {
        setenv("PELTA_TRACE", target.c_str(), 1);
        auto opened = std::async(std::launch::async, [this] { proto.OpenTrace("script"); });
        const bool ready = opened.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!ready) {
            // A reader on the FIFO lets the stuck open go on, so that the test ends.
            const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            opened.wait();
            close(reader);
        }
        ASSERT_TRUE(ready) << "the open of " << target << " waited";
        chan.Feed(Reply(0x0002, 0, {0x12, 0x34}));
        EXPECT_EQ(Status(), RC_OK) << target;
    }
    std::remove(fifo.c_str());
}

}  // namespace
}  // namespace pelta::test
