// The capture file on Win32: created when missing, reused from its start, held without sharing.
// Winsock before windows.h.
#include "win32_support.h"

#include <gtest/gtest.h>

#include <string>

#include "pelta.h"
#include "platform/capture_file.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

class CaptureFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t dir[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
        path = std::wstring(dir) + L"pelta_capture_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
        DeleteFileW(path.c_str());
    }
    void TearDown() override
    {
        file.Close();
        DeleteFileW(path.c_str());
    }

    Bytes Contents() const
    {
        Bytes data;
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return data;
        }
        uint8_t buffer[256];
        DWORD got = 0;
        while (ReadFile(h, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            data.insert(data.end(), buffer, buffer + got);
        }
        CloseHandle(h);
        return data;
    }

    std::wstring path;
    CaptureFile file;
};

TEST_F(CaptureFileTest, CreatesAppendsAndReusesFromTheStart)
{
    ASSERT_EQ(file.Open(path.c_str()), RC_OK);
    const uint8_t first[] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(file.Write(first, 4));
    EXPECT_TRUE(file.Write(first + 4, 2));
    EXPECT_TRUE(file.Write(first, 0));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Contents(), (Bytes{1, 2, 3, 4, 5, 6}));

    // An existing file is opened, not truncated: a shorter capture leaves the old tail.
    ASSERT_EQ(file.Open(path.c_str()), RC_OK);
    const uint8_t second[] = {9, 9};
    EXPECT_TRUE(file.Write(second, 2));
    file.Close();
    EXPECT_EQ(Contents(), (Bytes{9, 9, 3, 4, 5, 6}));
}

TEST_F(CaptureFileTest, NamesThatCannotBeOpened)
{
    EXPECT_EQ(file.Open(nullptr), RC_INVALID_PARAM);
    const std::wstring missingDir = path + L".d\\inner\\capture.bin";
    EXPECT_EQ(file.Open(missingDir.c_str()), RC_INVALID_PARAM);
    EXPECT_FALSE(file.IsOpen());

    // Held without sharing: nobody else opens the file meanwhile, not even another capture.
    ASSERT_EQ(file.Open(path.c_str()), RC_OK);
    CaptureFile other;
    EXPECT_EQ(other.Open(path.c_str()), RC_INVALID_PARAM);
    const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) {
        CloseHandle(reader);
    }
}

// The capture command over the scripted channel into a Win32 file: data of every frame in order,
// the file closed afterwards, and a file held elsewhere refused before anything is sent.
class SensitivityCapture : public ProtoTest {
protected:
    void SetUp() override
    {
        ProtoTest::SetUp();
        wchar_t dir[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
        path = std::wstring(dir) + L"pelta_sensitivity_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
        DeleteFileW(path.c_str());
    }
    void TearDown() override
    {
        DeleteFileW(path.c_str());
        ProtoTest::TearDown();
    }

    std::wstring path;
};

TEST_F(SensitivityCapture, FramesGoToTheFileThatIsThenClosed)
{
    chan.Feed(Cat({Reply(0x00E7, 1, {1, 2}), Reply(0x00E7, 1), Reply(0x00E7, 0, {3})}));
    EXPECT_EQ(Pelta_TEST_TestSensitivity(h(), 0x3C, 0x01020304, 500, path.c_str()), RC_OK);
    EXPECT_EQ(chan.written, Frame(0x00E7, {0x3C, 0x01, 0x02, 0x03, 0x04}));

    // Closed: an unshared open succeeds now, and the file holds the data bytes only.
    CaptureFile after;
    ASSERT_EQ(after.Open(path.c_str()), RC_OK);
    after.Close();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    uint8_t data[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, data, sizeof(data), &got, nullptr));
    CloseHandle(file);
    EXPECT_EQ(Bytes(data, data + got), (Bytes{1, 2, 3}));
}

TEST_F(SensitivityCapture, AFileHeldElsewhereSendsNothing)
{
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    chan.Feed(Reply(0x00E7, 0, {1}));
    EXPECT_EQ(Pelta_TEST_TestSensitivity(h(), 0x3C, 0, 500, path.c_str()), RC_INVALID_PARAM);
    EXPECT_TRUE(chan.written.empty());
    CloseHandle(held);
}

}  // namespace
}  // namespace pelta::test
