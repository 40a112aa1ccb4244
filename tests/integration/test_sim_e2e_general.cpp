// The library against the reader emulator over both links: a loopback TCP port and a pty reached
// as COM9. Each test starts its own emulator with the options it needs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pelta.h"
#include "protocol/proto.h"
#include "support/sim_process.h"

namespace pelta::test {
namespace {

// Runs the exported calls through whole exchanges with a live emulator process and checks both the
// return codes and the values that come back. A parameterised test calls Start(), which puts its
// link options ahead of the test's own, launches the emulator and then calls Open() to fill in the
// handle that later calls use. The library side is the process-wide g_proto, so TearDown() has to
// return it to an unattached state before the next test. The SimCommandLine tests at the end use
// no fixture: they start the emulator themselves and look at its option and scenario parsing.
enum class Link { Tcp, Serial };

// Gives gtest the suffix for each instance, as in Links/SimE2e.SettingsRoundTrip/Tcp. Suffixes
// must be unique and made of letters, digits or underscores. Any value other than Tcp is named
// "Serial", so a third Link value needs its own branch here or two instances would clash.
std::string LinkName(const ::testing::TestParamInfo<Link>& info)
{
    return info.param == Link::Tcp ? "Tcp" : "Serial";
}

// Owns the emulator process, the pty link path and the device handle for one test. The parameter
// picks the link, and test bodies stay the same for both.
class SimE2e : public ::testing::TestWithParam<Link> {
protected:
    // Also runs after a failed assertion, so each step has to cope with a test that stopped
    // half-way: no handle, no process or no link path.
    void TearDown() override
    {
        if (handle != -1) {
            Pelta_GRL_CloseDevice(handle);
        }
        // g_proto outlives the test. Both channels are closed whichever link was used, and the
        // attachment is cleared, so that the next test doesn't start with this one's connection.
        g_proto.Serial().Close();
        g_proto.Tcp().Close();
        g_proto.Attach(nullptr);
        unsetenv("PELTA_COM9");
        // The emulator goes only after the library has let go of the link, so the closes above
        // don't normally run against a dead peer.
        sim.reset();
        if (!linkPath.empty()) {
            unlink(linkPath.c_str());
        }
    }

    // Starts the emulator on this test's link with extra options and opens the library on it.
    void Start(std::vector<std::string> args = {})
    {
#ifndef PELTA_SIM_PATH
        GTEST_SKIP() << "the emulator is not built";
#else
        if (GetParam() == Link::Tcp) {
            // The link options go in front of the test's own: {"--nak", "2"} becomes --tcp 0 --nak
            // 2. With port 0 no fixed port is claimed, and Open() connects to the number reported
            // by sim->port().
            args.insert(args.begin(), {"--tcp", "0"});
        } else {
            // The process id keeps test programs that run at the same time from sharing one link
            // path.
            linkPath = "/tmp/pelta-sim-e2e-" + std::to_string(getpid());
            args.insert(args.begin(), {"--pty", "--link", linkPath});
        }
        sim = std::make_unique<SimProcess>(PELTA_SIM_PATH, args);
        ASSERT_TRUE(sim->ok()) << "ready line: '" << sim->line() << "'";
        Open();
#endif
    }
    // Kept apart from Start() so that a test can connect a second time to the emulator that is
    // already running. It overwrites handle, so an earlier one has to be closed first.
    void Open()
    {
        if (GetParam() == Link::Tcp) {
            ASSERT_EQ(Pelta_GRL_OpenNetConnection(&handle, "127.0.0.1", sim->port(), 2000), RC_OK);
        } else {
            ASSERT_EQ(sim->ptyPath(), linkPath);
            // Must be set before the open, because this variable is what leads the name COM9 to
            // the emulator's pty. The last argument, 1, replaces a value already in the
            // environment.
            setenv("PELTA_COM9", sim->ptyPath().c_str(), 1);
            ASSERT_EQ(Pelta_GRL_OpenDevice(&handle, "COM9"), RC_OK);
        }
    }

    std::unique_ptr<SimProcess> sim;
    std::string linkPath;
    // -1 means that there is nothing to close. A test that closes the device itself must put -1
    // back, or TearDown() closes the same handle again.
    int32_t handle = -1;
};

TEST_P(SimE2e, IdentityStatusAndReboot)
{
    Start({"--status-word", "0xBEEF"});
    ReaderInfo info;
    // The filler has no zero bytes, so the string comparisons below pass only if the call itself
    // wrote the terminators as well as the text.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(Pelta_GRL_GetInfo(handle, &info), RC_OK);
    // Data bytes 0..31 (the model) land at offset 32, bytes 32..63 (the serial number) at 0.
    EXPECT_STREQ(reinterpret_cast<const char*>(info.block_a), "PELTA-SIM UHF");
    EXPECT_STREQ(reinterpret_cast<const char*>(info.block_b), "SIM0000001");
    EXPECT_STREQ(reinterpret_cast<const char*>(info.tail), "FW 1.0.0");
    uint16_t status = 0;
    ASSERT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_OK);
    // The two bytes differ, so a swapped byte order would show up as 0xEFBE.
    EXPECT_EQ(status, 0xBEEF);
    EXPECT_EQ(Pelta_GRL_RebootDevice(handle), RC_OK);
    // The same handle must still work after the reboot command, with no new open in between.
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_OK);
}

TEST_P(SimE2e, SettingsRoundTrip)
{
    Start();
    uint8_t a = 0;
    uint8_t b = 0;
    // Pairs in this test get two different values, so that a set or get that mixes up its
    // arguments fails.
    ASSERT_EQ(Pelta_GRL_SetRFPower(handle, 0x1A, 0x1B), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetRFPower(handle, &a, &b), RC_OK);
    EXPECT_EQ(a, 0x1A);
    EXPECT_EQ(b, 0x1B);

    const FreqParam plan{2, 0, 0x0384, 0x01F4, 0x0019, 7};
    FreqParam got{};
    ASSERT_EQ(Pelta_GRL_SetFreq(handle, &plan), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetFreq(handle, &got), RC_OK);
    EXPECT_EQ(got.lead, 2);
    EXPECT_EQ(got.first, 0x0384);
    EXPECT_EQ(got.second, 0x01F4);
    EXPECT_EQ(got.third, 0x0019);
    EXPECT_EQ(got.trail, 7);

    uint8_t antenna = 3;
    ASSERT_EQ(Pelta_GRL_SetAntenna(handle, &antenna), RC_OK);
    EXPECT_EQ(antenna, 3);
    // Cleared so that the 3 checked below can come only from the reader and not from the value
    // left by the set call.
    antenna = 0;
    ASSERT_EQ(Pelta_GRL_GetAntenna(handle, &antenna), RC_OK);
    EXPECT_EQ(antenna, 3);

    ASSERT_EQ(Pelta_GRL_SetModu(handle, 4), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetModu(handle, &a), RC_OK);
    EXPECT_EQ(a, 4);
    ASSERT_EQ(Pelta_GRL_SetRFIDType(handle, 1), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetRFIDType(handle, &a), RC_OK);
    EXPECT_EQ(a, 1);

    uint32_t word = 0;
    ASSERT_EQ(Pelta_GRL_SetDuty(handle, 5, 0x01020304), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetDuty(handle, &a, &word), RC_OK);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(word, 0x01020304u);

    ASSERT_EQ(Pelta_GRL_SetTemperature(handle, 0x40, 0x30), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetTemperature(handle, &a, &b), RC_OK);
    EXPECT_EQ(a, 0x40);
    EXPECT_EQ(b, 0x30);

    uint16_t sleep = 0;
    ASSERT_EQ(Pelta_GRL_SetSleepTime(handle, 0x1234, 1), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetSleepTime(handle, &sleep), RC_OK);
    EXPECT_EQ(sleep, 0x1234);

    uint32_t ip = 0, mask = 0, gateway = 0;
    uint16_t port = 0;
    ASSERT_EQ(Pelta_GRL_SetNetworkInfo(handle, 0x0A000002, 0xFFFFFF00, 0x0A000001, 6000), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetNetworkInfo(handle, &ip, &mask, &gateway, &port), RC_OK);
    EXPECT_EQ(ip, 0x0A000002u);
    EXPECT_EQ(mask, 0xFFFFFF00u);
    EXPECT_EQ(gateway, 0x0A000001u);
    EXPECT_EQ(port, 6000);

    SelectSortParam rule{};
    rule.control[0] = 0x11;
    rule.control[3] = 0x44;
    rule.pointer = 0x0020;
    // 12 bits take all of mask[0] and the upper half of mask[1], which is why the second byte is
    // 0xC0 with its low four bits clear.
    rule.mask_bits = 12;
    rule.mask[0] = 0xAB;
    rule.mask[1] = 0xC0;
    SelectSortParam back;
    // The whole struct is compared below, so back starts from zero bytes rather than whatever was
    // on the stack.
    std::memset(&back, 0, sizeof back);
    ASSERT_EQ(Pelta_GRL_SelectOrSortSet(handle, 2, &rule), RC_OK);
    ASSERT_EQ(Pelta_GRL_SelectOrSortGet(handle, 2, &back), RC_OK);
    EXPECT_EQ(std::memcmp(&rule, &back, sizeof rule), 0);

    const uint8_t cfg[3] = {1, 2, 3};
    uint8_t cfgBack[3] = {};
    ASSERT_EQ(Pelta_GRL_QueryCfgSet(handle, 1, cfg), RC_OK);
    ASSERT_EQ(Pelta_GRL_QueryCfgGet(handle, 1, cfgBack), RC_OK);
    EXPECT_EQ(std::memcmp(cfg, cfgBack, 3), 0);

    ASSERT_EQ(Pelta_Multi_SetRFParam(handle, 3, 7), RC_OK);
    ASSERT_EQ(Pelta_Multi_GetRFParam(handle, 3, &a), RC_OK);
    EXPECT_EQ(a, 7);
}

TEST_P(SimE2e, SaveAndRestoreKeepTheSavedCopy)
{
    Start();
    uint8_t a = 0;
    uint8_t b = 0;
    ASSERT_EQ(Pelta_GRL_SetRFPower(handle, 10, 11), RC_OK);
    ASSERT_EQ(Pelta_GRL_SaveSetting(handle), RC_OK);
    ASSERT_EQ(Pelta_GRL_SetRFPower(handle, 20, 21), RC_OK);
    // The live values are 20 and 21 at this point. Reading 10 and 11 afterwards shows that the
    // restore went back to the saved pair and that the later set did not alter it.
    ASSERT_EQ(Pelta_GRL_RestoreSetting(handle), RC_OK);
    ASSERT_EQ(Pelta_GRL_GetRFPower(handle, &a, &b), RC_OK);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 11);
}

TEST_P(SimE2e, FirmwareUpdateSteps)
{
    // Two 16-byte blocks; the reader refuses the second attempt once.
    Start({"--update-block", "16", "--nak", "2"});
    // The value 2, high byte first, agrees with the two 0xC1 blocks sent below.
    const uint8_t begin[] = {0x00, 0x02};
    ASSERT_EQ(Pelta_GRL_Update(handle, 0x01, sizeof begin, begin, 1000), RC_OK);
    ASSERT_EQ(Pelta_GRL_Update(handle, 0xC0, 0, nullptr, 1000), RC_OK);
    uint8_t block[16];
    std::memset(block, 0xBD, sizeof block);  // raw blocks may hold the frame header byte
    ASSERT_EQ(Pelta_GRL_Update(handle, 0xC1, sizeof block, block, 1000), RC_OK);
    std::memset(block, 0x5A, sizeof block);
    ASSERT_EQ(Pelta_GRL_Update(handle, 0xC1, sizeof block, block, 1000), RC_OK);  // NAK, then ACK

    uint8_t code = 0;
    // Starts as a non-zero value so that the 0 expected below must have been written by the call.
    uint8_t value = 0xEE;
    ASSERT_EQ(Pelta_GRL_RecvUpdate(handle, &code, &value, 2000), RC_OK);
    EXPECT_EQ(code, 0x10);
    EXPECT_EQ(value, 0);
    // The final report, sent once the first was acknowledged.
    ASSERT_EQ(Pelta_GRL_RecvUpdate(handle, &code, &value, 2000), RC_OK);
    EXPECT_EQ(code, 0x11);
    EXPECT_EQ(value, 0);

    // A sub-command the reader does not know comes back as its positive status.
    EXPECT_EQ(Pelta_GRL_Update(handle, 0x7F, 0, nullptr, 1000), 1);
}

TEST_P(SimE2e, RegisterBatchWatchesAndRfTests)
{
    Start();
    ASSERT_EQ(Pelta_TEST_EnterShell(handle), RC_OK);
    // A write in the long form, then a read in the short form.
    const RegEntry entries[2] = {{0x03, 0x0100, 0, 0xBEEF}, {0x00, 0x0100, 0, 0}};
    RegBatchResult result{};
    ASSERT_EQ(Pelta_TEST_BatchReadWriteRegs(handle, 2, entries, &result), RC_OK);
    // One result for each of the two entries. Each gives two data bytes, high byte first, so the
    // write and the read of 0xBEEF fill four bytes.
    EXPECT_EQ(result.first, 2);
    EXPECT_EQ(result.second, 0);
    const uint8_t values[4] = {0xBE, 0xEF, 0xBE, 0xEF};
    EXPECT_EQ(std::memcmp(result.data, values, 4), 0);

    ASSERT_EQ(Pelta_TEST_SwitchWatchCR(handle, 0x0102, 1), RC_OK);
    uint16_t header = 0;
    uint8_t count = 3;
    CrLogRecord records[3];
    ASSERT_EQ(Pelta_TEST_ReadCRLog(handle, &header, &count, records), RC_OK);
    EXPECT_EQ(header, 0x0102);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(Pelta_TEST_SetWatchCR(handle, 0x0203), RC_OK);
    ASSERT_EQ(Pelta_TEST_ReadCRLog(handle, &header, &count, records), RC_OK);
    // The header follows the latest watch setting: it was 0x0102 in the first log and has to
    // change to 0x0203 here.
    EXPECT_EQ(header, 0x0203);
    ASSERT_EQ(Pelta_TEST_SetWatchInt(handle, 0x0405), RC_OK);
    ASSERT_EQ(Pelta_TEST_SwitchWatchInt(handle, 1), RC_OK);
    IntStatusRecord ints[2];
    // count is passed in as well as out and still holds 3 from the log reads, while ints has room
    // for only two records.
    count = 2;
    ASSERT_EQ(Pelta_TEST_ReadIntStatus(handle, &header, &count, ints), RC_OK);
    EXPECT_EQ(header, 0x0405);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(Pelta_TEST_SetWatchFifo(handle, 0x0007), RC_OK);
    ASSERT_EQ(Pelta_TEST_SwitchWatchFifo(handle, 1), RC_OK);
    uint32_t fifoHeader = 0;
    uint8_t fifoCount = 4;
    uint8_t fifo[4] = {};
    ASSERT_EQ(Pelta_TEST_ReadFifo(handle, &fifoHeader, &fifoCount, fifo), RC_OK);
    // The low 16 bits are the 0x0007 given to SetWatchFifo.
    EXPECT_EQ(fifoHeader, 0xF1F00007u);
    EXPECT_EQ(fifoCount, 4);

    EXPECT_EQ(Pelta_TEST_SwitchSelect(handle, 1), RC_OK);
    EXPECT_EQ(Pelta_TEST_ContinueSendData(handle, 50, 1, 2), RC_OK);
    const uint8_t raw[3] = {9, 8, 7};
    EXPECT_EQ(Pelta_TEST_Test1(handle, sizeof raw, raw), RC_OK);
    // Goes in as the room in echo, 8 bytes, and comes back as the length received, 3.
    uint8_t echoLength = 8;
    uint8_t echo[8] = {};
    ASSERT_EQ(Pelta_TEST_Test2(handle, sizeof raw, raw, &echoLength, echo), RC_OK);
    EXPECT_EQ(echoLength, 3);
    EXPECT_EQ(std::memcmp(echo, raw, 3), 0);
    uint8_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
    EXPECT_EQ(Pelta_TEST_TestTxPower(handle, 1, 800, &r0), RC_OK);
    EXPECT_EQ(Pelta_TEST_TestSJC(handle, 800, &r0, &r1, &r2, &r3), RC_OK);
    EXPECT_EQ(Pelta_TEST_TestFreqCfg(handle, 0x01020304, 800), RC_OK);
    uint16_t bl = 0;
    EXPECT_EQ(Pelta_TEST_TestBlPower(handle, 1, 800, &bl), RC_OK);
    EXPECT_EQ(Pelta_TEST_SwitchRfPower(handle, 1), RC_OK);
    uint8_t s[6] = {};
    ASSERT_EQ(Pelta_TEST_PowerScaleSet(handle, 1, 2, 3, 4, 5, 6), RC_OK);
    ASSERT_EQ(Pelta_TEST_PowerScaleGet(handle, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]), RC_OK);
    const uint8_t scales[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(s, scales, 6), 0);
}

TEST_P(SimE2e, SjcRunsLogReadOutAndSensitivityCapture)
{
    Start({"--sjc-frames", "3", "--sens-frames", "3"});
    ASSERT_EQ(Pelta_CP_Init(handle), RC_OK);
    SensTestParam param{};
    param.first = 0x123456;
    SensTestResult sens{};
    EXPECT_EQ(Pelta_CP_SensTest(handle, 0, &param, &sens), RC_OK);
    EXPECT_EQ(Pelta_CP_SensTest(handle, 2, &param, &sens), RC_OK);
    const uint8_t block[9] = {0, 0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t query[5] = {};
    EXPECT_EQ(Pelta_CP_Query(handle, 0, 1, block, 1, 2, 3, 3, query), RC_OK);
    EXPECT_EQ(Pelta_CP_Query(handle, 1, 1, block, 1, 2, 3, 5, query), RC_OK);

    // The manual run's one answer is hunted past by the next exchange.
    const uint8_t sjc[4] = {1, 2, 3, 4};
    ASSERT_EQ(Pelta_CP_ManuSJC(handle, sjc), RC_OK);
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_OK);

    ASSERT_EQ(Pelta_CP_AutoSJC(handle, sjc), RC_OK);
    // The bound has to match --sjc-frames 3 above. AutoSJC only starts the run, and each record is
    // then fetched by its own call.
    for (uint8_t i = 0; i < 3; ++i) {
        SjcDataRecord record{};
        ASSERT_EQ(Pelta_CP_GetSJCData(handle, 0, &record, 2000), RC_OK);
        EXPECT_EQ(record.first, i);  // the step number
        EXPECT_EQ(record.count, 6);
    }

    // 100 log bytes come in two read-out frames.
    ASSERT_EQ(Pelta_TEST_SetLogLen(handle, 100), RC_OK);
    ASSERT_EQ(Pelta_TEST_ReadLog(handle), RC_OK);
    // The length comes back in a uint8_t, so 255 bytes hold the longest answer it can describe.
    uint8_t log[255];
    uint8_t count = 0;
    ASSERT_EQ(Pelta_TEST_GetReadLogResp(handle, &count, log, 2000), RC_OK);
    // The log bytes count upwards from 0, so contents show position: the first frame ends with 63,
    // the second starts with 64, and 64 + 36 makes the 100 asked for.
    EXPECT_EQ(count, 64);
    EXPECT_EQ(log[63], 63);
    ASSERT_EQ(Pelta_TEST_GetReadLogResp(handle, &count, log, 2000), RC_OK);
    EXPECT_EQ(count, 36);
    EXPECT_EQ(log[0], 64);

    // The capture holds the data of every frame, the last (status 0) included.
    const std::string path = "/tmp/pelta-sim-capture-" + std::to_string(getpid());
    // A file left by an earlier run must not be counted in the size check.
    unlink(path.c_str());
    // The call takes a 16-bit string. Widening character by character is enough because the path
    // is plain ASCII.
    const std::u16string name(path.begin(), path.end());
    ASSERT_EQ(Pelta_TEST_TestSensitivity(handle, 1, 0x01020304, 2000, name.c_str()), RC_OK);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    // Three frames, as set by --sens-frames, with 32 data bytes each: 96 bytes.
    EXPECT_EQ(std::ftell(f), 3 * 32);
    std::fclose(f);
    unlink(path.c_str());
}

TEST_P(SimE2e, InjectedFaultsReachTheLibrary)
{
    // Each rule is tied to a command number, so it waits for its own call below: 0x0005 for the RF
    // power, 0x0002 for the status, 0x0007 for the frequency and 0x0009 for the antenna.
    Start({"--fault", "status:cmd=0x0005,value=0x15", "--fault", "badcheck:cmd=0x0002", "--fault",
           "noise:cmd=0x0007,value=9,count=0", "--fault", "gap:cmd=0x0009,offset=3,value=30"});
    uint8_t a = 0;
    uint8_t b = 0;
    EXPECT_EQ(Pelta_GRL_GetRFPower(handle, &a, &b), RC_DEVICE_STATUS_15);
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_BAD_REPLY);
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_OK);  // the rule hit one reply only
    FreqParam plan{};
    EXPECT_EQ(Pelta_GRL_GetFreq(handle, &plan), RC_OK);  // noise ahead of the frame is hunted past
    EXPECT_EQ(Pelta_GRL_GetAntenna(handle, &a), RC_OK);  // a pause inside the frame is waited out
}

TEST_P(SimE2e, DroppedLinkAndANewConnection)
{
    Start({"--fault", "drop:cmd=0x0002,offset=4"});
    uint16_t status = 0;
    const int32_t rc = Pelta_GRL_GetDeviceSta(handle, &status);
    // Which code comes back depends on how the link shows the loss: a failed read, a reset, or
    // silence until the time limit.
    EXPECT_TRUE(rc == RC_READ_FAILED || rc == RC_TIMEOUT || rc == RC_CONNECTION_RESET) << rc;
    Pelta_GRL_CloseDevice(handle);
    handle = -1;
    Open();
    // The same command that lost the link now succeeds, so the emulator has taken a second
    // connection and the drop rule has not fired again.
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_OK);
}

TEST_P(SimE2e, StopsCleanlyOnSigterm)
{
    Start();
    // The device is still open here, so the emulator has to exit with 0 while a client is
    // connected.
    EXPECT_EQ(sim->Stop(), 0);
}

#ifdef PELTA_SIM_PATH
// Bad command lines and scenario files stop the emulator before it is ready, with exit code 2.
TEST(SimCommandLine, RefusesBadOptionsAndScenarios)
{
    const std::string scenario = "/tmp/pelta-sim-bad-scenario-" + std::to_string(getpid());
    FILE* f = std::fopen(scenario.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The second line is a valid rule. The third asks for 0x100, one more than a byte can hold,
    // and that alone must make the emulator refuse the file.
    std::fputs("# comment\nbadcheck:cmd=0x0002\nstatus:value=0x100\n", f);
    std::fclose(f);
    // Rows that begin with --tcp 0 have a valid link, which leaves the option after it as the
    // reason for the refusal. 70000 is above 65535, the highest TCP port.
    const std::vector<std::vector<std::string>> rows = {
        {"--tcp", "0", "--bogus"},
        {"--tcp", "70000"},
        {"--pty", "--tcp", "0"},
        {"--seed"},
        {"--tcp", "0", "--uii-bytes", "7"},
        {"--tcp", "0", "--fault", "zap"},
        {"--tcp", "0", "--fault", "delay:ms=abc"},
        {"--tcp", "0", "--nak", "1,0"},
        {"--tcp", "0", "--scenario", scenario},
        {"--tcp", "0", "--scenario", scenario + ".missing"},
    };
    for (const auto& args : rows) {
        SimProcess sim(PELTA_SIM_PATH, args);
        EXPECT_FALSE(sim.ok()) << args.back();
        // The process has already ended by itself, so Stop() must report that exit code and not
        // the result of a signal.
        EXPECT_EQ(sim.Stop(), 2) << args.back();
    }
    unlink(scenario.c_str());
}

TEST(SimCommandLine, ScenarioFileRulesFire)
{
    const std::string scenario = "/tmp/pelta-sim-scenario-" + std::to_string(getpid());
    FILE* f = std::fopen(scenario.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The comment line, the blank line, the indent and the trailing note must all be skipped,
    // leaving one rule.
    std::fputs("# the second status read fails\n\n  status:cmd=0x0002,nth=2,value=0x22  # trailing note\n", f);
    std::fclose(f);
    SimProcess sim(PELTA_SIM_PATH, {"--tcp", "0", "--scenario", scenario});
    // The file can go at once because scenarios are read before the emulator reports ready.
    // Removing it ahead of the assertion also cleans up when the start fails.
    unlink(scenario.c_str());
    ASSERT_TRUE(sim.ok()) << sim.line();
    int32_t handle = -1;
    ASSERT_EQ(Pelta_GRL_OpenNetConnection(&handle, "127.0.0.1", sim.port(), 2000), RC_OK);
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_OK);
    // nth=2 picks only the second matching reply: the first read passes, this one gets status
    // 0x22, and the third passes again.
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_DEVICE_STATUS_22);
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(handle, &status), RC_OK);
    Pelta_GRL_CloseDevice(handle);
    // No fixture cleans up here, so the test detaches the shared g_proto itself.
    g_proto.Attach(nullptr);
}
#endif

// Runs every SimE2e test once for each link. A new link needs a value here, a name in LinkName()
// and its own branch in Start() and Open().
INSTANTIATE_TEST_SUITE_P(Links, SimE2e, ::testing::Values(Link::Tcp, Link::Serial), LinkName);

}  // namespace
}  // namespace pelta::test
