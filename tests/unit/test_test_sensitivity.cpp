// The sensitivity capture over the scripted channel, into real files in a temporary directory.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pelta.h"
#include "platform/capture_file.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kCode = 0x00E7;

std::u16string U16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

class Sensitivity : public ProtoTest {
protected:
    void SetUp() override
    {
        ProtoTest::SetUp();
        std::string tmpl = ::testing::TempDir() + "/pelta-sens-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
        ProtoTest::TearDown();
    }

    std::string Path(const std::string& leaf) const { return dir + "/" + leaf; }

    int32_t Capture(const std::u16string& name, int32_t limit = 500)
    {
        return Pelta_TEST_TestSensitivity(h(), 0x3C, 0x01020304, limit, name.c_str());
    }

    static Bytes Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // True when someone holds the file's exclusive lock.
    static bool Held(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd == -1) {
            return false;
        }
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) == -1;
        ::close(fd);
        return held;
    }

    size_t Entries() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    const Bytes request = Frame(kCode, {0x3C, 0x01, 0x02, 0x03, 0x04});
    std::string dir;
};

TEST_F(Sensitivity, FramesAreAppendedInOrder)
{
    Bytes most(254);
    for (size_t i = 0; i < most.size(); ++i) {
        most[i] = static_cast<uint8_t>(i);
    }
    struct Case {
        const char* what;
        Bytes input;
        int32_t limit;
        int32_t rc;
        Bytes file;
    };
    const Case cases[] = {
        {"one last frame without data", Reply(kCode, 0), 500, RC_OK, {}},
        {"one last frame", Reply(kCode, 0, {0xA1, 0xA2}), 500, RC_OK, {0xA1, 0xA2}},
        {"several frames, one of them empty",
         Cat({Reply(kCode, 1, {1, 2}), Reply(kCode, 1), Reply(kCode, 1, {3}), Reply(kCode, 0, {4, 5})}), 500, RC_OK,
         {1, 2, 3, 4, 5}},
        {"another command's frame between them",
         Cat({Reply(kCode, 1, {1}), Reply(0x00E6, 0, {9}), Reply(kCode, 0, {2})}), 500, RC_OK, {1, 2}},
        {"the longest frame", Reply(kCode, 0, most), 500, RC_OK, most},
        // A failing frame keeps what the earlier frames wrote.
        {"device status in the second frame", Cat({Reply(kCode, 1, {1, 2}), Reply(kCode, 2, {9})}), 500,
         RC_DEVICE_STATUS_02, {1, 2}},
        {"unknown status in the third frame",
         Cat({Reply(kCode, 1, {1}), Reply(kCode, 1, {2}), Reply(kCode, 0x40, {9})}), 500, 0x40, {1, 2}},
        {"device status in the first frame", Reply(kCode, 0x12, {9}), 500, RC_DEVICE_STATUS_12, {}},
        {"silence after the first frame", Reply(kCode, 1, {1, 2}), 500, RC_TIMEOUT, {1, 2}},
        {"broken second frame", Cat({Reply(kCode, 1, {1, 2}), Bytes{0xBD, 0x00, 0xE7, 0x02, 0x00, 0x09, 0x00}}), 500,
         RC_BAD_REPLY, {1, 2}},
        {"silent reader", {}, 500, RC_TIMEOUT, {}},
        // The limit goes to the exchange as it stands: the request is written, then the wait refuses it.
        {"limit 0", Reply(kCode, 0, {1}), 0, RC_INVALID_PARAM, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("capture" + std::to_string(n++) + ".bin");
        chan.DiscardInput();
        chan.writes.clear();
        chan.Feed(c.input);
        EXPECT_EQ(Capture(U16(path), c.limit), c.rc);
        ASSERT_EQ(chan.writes.size(), 1u);
        EXPECT_EQ(chan.writes[0], request);
        EXPECT_EQ(Contents(path), c.file);
        EXPECT_FALSE(Held(path));  // closed on every path
    }
}

TEST_F(Sensitivity, EveryFrameGetsTheWholeLimit)
{
    chan.waitMs = 1;
    for (uint32_t secondSilence : {300u, 301u}) {
        SCOPED_TRACE(secondSilence);
        const std::string path = Path("limit" + std::to_string(secondSilence));
        chan.DiscardInput();
        chan.Delay(299).Gap(1).Feed(Reply(kCode, 1, {1, 2}));
        chan.Delay(secondSilence - 1).Gap(1).Feed(Reply(kCode, 0, {3}));
        EXPECT_EQ(Capture(U16(path), 300), secondSilence == 300 ? RC_OK : RC_TIMEOUT);
        EXPECT_EQ(Contents(path), secondSilence == 300 ? (Bytes{1, 2, 3}) : (Bytes{1, 2}));
    }
}

TEST_F(Sensitivity, LongerExistingContentIsOverwrittenFromTheStartNotTruncated)
{
    const std::string path = Path("old.bin");
    std::ofstream(path, std::ios::binary) << "ABCDEFGH";
    chan.Feed(Cat({Reply(kCode, 1, {1, 2}), Reply(kCode, 0, {3})}));
    ASSERT_EQ(Capture(U16(path)), RC_OK);
    EXPECT_EQ(Contents(path), (Bytes{1, 2, 3, 'D', 'E', 'F', 'G', 'H'}));
}

TEST_F(Sensitivity, NamesThatCannotBeOpenedSendNothing)
{
    const std::u16string base = U16(dir + "/");
    struct Case {
        const char* what;
        std::u16string name;
    };
    const Case cases[] = {
        {"missing directory", U16(Path("missing/capture.bin"))},
        {"a directory", U16(dir)},
        {"empty name", u""},
        {"lone high surrogate at the end", base + u"a\xD83D"},
        {"high surrogate before a plain unit", base + u"\xD83D" u"b"},
        {"lone low surrogate", base + u"\xDE00" u"c"},
        {"two high surrogates", base + u"\xD83D\xD83D\xDE00"},
        {"longer than any path", base + std::u16string(5000, u'a')},
        {"longer than any path in three-byte units", base + std::u16string(2000, u'\x20AC')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.Feed(Reply(kCode, 0, {1}));
        EXPECT_EQ(Capture(c.name), RC_INVALID_PARAM);
        chan.DiscardInput();
    }
    EXPECT_EQ(Pelta_TEST_TestSensitivity(h(), 0, 0, 500, nullptr), RC_INVALID_PARAM);
    EXPECT_TRUE(chan.written.empty());
    EXPECT_EQ(chan.reads, 0u);
    EXPECT_EQ(Entries(), 0u);
}

TEST_F(Sensitivity, HandleTestsComeFirst)
{
    const std::u16string name = U16(Path("handle.bin"));
    chan.Feed(Reply(kCode, 0, {1}));
    EXPECT_EQ(Pelta_TEST_TestSensitivity(-1, 0, 0, 500, name.c_str()), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_TEST_TestSensitivity(other(), 0, 0, 500, name.c_str()), RC_INVALID_HANDLE);
    EXPECT_EQ(Pelta_TEST_TestSensitivity(other(), 0, 0, 500, nullptr), RC_INVALID_HANDLE);
    NoChannel();
    EXPECT_EQ(Pelta_TEST_TestSensitivity(h(), 0, 0, 500, name.c_str()), RC_INVALID_HANDLE);
    EXPECT_TRUE(chan.written.empty());
    EXPECT_EQ(Entries(), 0u);
}

TEST_F(Sensitivity, AFileHeldElsewhereIsRefused)
{
    const std::string path = Path("held.bin");
    {
        // Another process's lock on the file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_NE(fd, -1);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        chan.Feed(Reply(kCode, 0, {1}));
        EXPECT_EQ(Capture(U16(path)), RC_INVALID_PARAM);
        ::close(fd);
    }
    {
        // A capture file open in this process holds the file the same way.
        CaptureFile first;
        const std::u16string name = U16(path);
        ASSERT_EQ(first.Open(name.c_str()), RC_OK);
        EXPECT_TRUE(Held(path));
        EXPECT_EQ(Capture(name), RC_INVALID_PARAM);
    }
    EXPECT_TRUE(chan.written.empty());
    // Once released the file is taken.
    ASSERT_EQ(Capture(U16(path)), RC_OK);
    EXPECT_EQ(Contents(path), Bytes{1});
}

TEST_F(Sensitivity, NamesTravelAsUtf8)
{
    // e acute, the euro sign and a character beyond the basic plane (a surrogate pair).
    const std::u16string name = U16(dir + "/") + u"\x00E9\x20AC\xD83D\xDE00.bin";
    chan.Feed(Reply(kCode, 0, {7}));
    ASSERT_EQ(Capture(name), RC_OK);
    EXPECT_EQ(Contents(Path("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.bin")), Bytes{7});
    EXPECT_EQ(Entries(), 1u);
}

// The name is converted into a buffer of PATH_MAX bytes: the longest name that fits with its NUL
// is taken, one byte more is refused.
TEST_F(Sensitivity, TheLongestNameIsTaken)
{
    std::string path = dir;
    const std::string segment(200, 'd');
    while (path.size() + segment.size() + 50 < PATH_MAX) {
        path += "/" + segment;
        ASSERT_TRUE(fs::create_directory(path));
    }
    path += '/';
    path.append(PATH_MAX - 1 - path.size(), 'f');
    ASSERT_EQ(path.size(), PATH_MAX - 1u);
    chan.Feed(Reply(kCode, 0, {5}));
    ASSERT_EQ(Capture(U16(path)), RC_OK);
    EXPECT_EQ(Contents(path), Bytes{5});

    chan.Feed(Reply(kCode, 0, {6}));
    EXPECT_EQ(Capture(U16(path + "g")), RC_INVALID_PARAM);
    EXPECT_EQ(chan.writes.size(), 1u);
}

// A failed write does not end the capture: every frame is still taken, so none is left on the
// line. But data lost on the way is not reported as a complete capture.
TEST_F(Sensitivity, FailedFileWritesAreReportedAtTheEnd)
{
    // Every write to this device fails for want of space.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    struct Case {
        const char* what;
        Bytes input;
        int32_t rc;
    };
    const Case cases[] = {
        {"data lost", Cat({Reply(kCode, 1, {1, 2}), Reply(kCode, 0, {3})}), RC_SYSTEM_ERROR},
        {"data lost in the first frame only", Cat({Reply(kCode, 1, {1}), Reply(kCode, 0)}), RC_SYSTEM_ERROR},
        // Nothing to write, nothing lost.
        {"no data at all", Cat({Reply(kCode, 1), Reply(kCode, 0)}), RC_OK},
        // An exchange failure or a device status keeps its own code.
        {"silence after lost data", Reply(kCode, 1, {1}), RC_TIMEOUT},
        {"device status after lost data", Cat({Reply(kCode, 1, {1}), Reply(kCode, 2)}), RC_DEVICE_STATUS_02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chan.DiscardInput();
        chan.Feed(c.input);
        EXPECT_EQ(Capture(u"/dev/full"), c.rc);
        EXPECT_EQ(chan.Pending(), 0u);
    }
}

}  // namespace
}  // namespace pelta::test
