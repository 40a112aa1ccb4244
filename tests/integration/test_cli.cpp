// The command-line tool against the reader emulator: what a user types and what it prints.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/sim_process.h"

#if defined(PELTA_CLI_PATH) && defined(PELTA_SIM_PATH)

namespace pelta::test {
namespace {

// Runs the command-line tool as a child process against a reader emulator and checks its exit code
// and printed text. The fixture starts an emulator and builds the --tcp option from its port; Cli
// appends a test's arguments, runs the command through the shell and collects the result in a
// CliRun. The tests are compiled only when the paths of both programs are defined.
struct CliRun {
    int exitCode = -1;
    std::string out;  // stdout and stderr together
};

CliRun Cli(const std::string& args)
{
    CliRun r;
    // The shell splits args into words, and 2>&1 puts error messages into the same pipe, so a test
    // can search one string for either.
    const std::string command = std::string(PELTA_CLI_PATH) + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[512];
    size_t n = 0;
    // Reads to the end of the output before pclose, so the tool cannot block on a full pipe while
    // it is being waited for.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        r.out.append(buf, n);
    }
    const int status = pclose(p);
    // A tool ended by a signal has no exit code and keeps -1, which matches no expected value.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a reader.
        ASSERT_TRUE(sim.ok()) << "the emulator did not start";
        target = "--tcp 127.0.0.1:" + std::to_string(sim.port());
    }
    // Being a fixture member, the emulator is new for each test, so words written in one test are
    // not seen by another.
    SimProcess sim{PELTA_SIM_PATH, {"--tcp", "0", "--iso-tags", "3", "--gb-tags", "2", "--rate", "0"}};
    std::string target;
};

TEST_F(CliTest, InfoAndInventoryShowTheReaderAndItsTags)
{
    const CliRun info = Cli(target + " info");
    EXPECT_EQ(info.exitCode, 0) << info.out;
    EXPECT_NE(info.out.find("PELTA-SIM"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("status     0x0000"), std::string::npos) << info.out;

    const CliRun iso = Cli(target + " inventory --tags 3 --seconds 5");
    EXPECT_EQ(iso.exitCode, 0) << iso.out;
    EXPECT_NE(iso.out.find("3 tags"), std::string::npos) << iso.out;

    const CliRun gb = Cli(target + " inventory --gb --tags 2 --seconds 5");
    EXPECT_EQ(gb.exitCode, 0) << gb.out;
    EXPECT_NE(gb.out.find("2 tags"), std::string::npos) << gb.out;
}

TEST_F(CliTest, WrittenWordsReadBack)
{
    const CliRun write = Cli(target + " write 3 4 BEEF0102");
    // Fatal, since reading back says nothing after a failed write; the 8 digits are two words,
    // hence the count of 2 below.
    ASSERT_EQ(write.exitCode, 0) << write.out;
    const CliRun read = Cli(target + " read 3 4 2");
    EXPECT_EQ(read.exitCode, 0) << read.out;
    EXPECT_NE(read.out.find("data       BEEF0102"), std::string::npos) << read.out;
}

TEST_F(CliTest, BadInputIsExplainedAndNeverSent)
{
    struct Case {
        std::string args;
        int exitCode;
        const char* says;
    };
    // Arguments the tool itself rejects give 2, such as ABC, whose three digits are no whole word;
    // COM0 passes that stage and gives 1 with the library's result name.
    const Case cases[] = {
        {"info", 2, "exactly one of --tcp"},
        {target + " frob", 2, "unknown command 'frob'"},
        {target + " read 3 4", 2, "read takes BANK ADDRESS COUNT"},
        {target + " write 3 0 ABC", 2, "WORDS are 1 to 123 words"},
        {target + " read 3 4 2 --password 12", 2, "--password takes 8 hex digits"},
        {"--tcp nowhere info", 2, "--tcp takes ADDRESS:PORT"},
        {"--serial COM0 info", 1, "RC_INVALID_HANDLE"},
    };
    for (const Case& c : cases) {
        const CliRun r = Cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

}  // namespace
}  // namespace pelta::test

#endif
