// The library's GB and ISO functions against the emulated reader, over TCP and over a pty:
// inventories, reads, writes, erases, locks, kills, block writes and permalocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pelta.h"
#include "support/sim_process.h"

#ifdef PELTA_SIM_PATH

namespace {

using Bytes = std::vector<uint8_t>;

// Orders UIIs with std::lexicographical_compare: the vector's own operator<=> makes GCC 12 at -O3
// warn of a memcmp bound it cannot rule out (-Wstringop-overread).
struct UiiLess {
    bool operator()(const Bytes& a, const Bytes& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
};
using UiiSet = std::set<Bytes, UiiLess>;

// The transport a test runs over. It is the test parameter, so each TEST_P below runs once for
// every value listed in the instantiation at the end.
enum class Link { Tcp, Pty };

// Milliseconds a collector or an inventory stop may wait for the reader. It bounds each wait on
// its own, not a whole round.
constexpr uint16_t kLimit = 2000;
constexpr uint8_t kUser = 3;
const uint8_t kNoPwd[4] = {0, 0, 0, 0};

// Each test gets a fresh fixture, and with it its own emulator process and link, so tags written,
// locked or killed in one test are intact in the next. Within a test the state carries over from
// step to step.
class SimAir : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override
    {
        const bool tcp = GetParam() == Link::Tcp;
        std::vector<std::string> args = {tcp ? "--tcp" : "--pty"};
        if (tcp) {
            args.push_back("0");
        }
        // The tag counts are what the tests expect from a round: three UIIs for ISO, two for GB.
        // Changing either number means changing those expectations too.
        for (const char* a : {"--iso-tags", "3", "--gb-tags", "2", "--seed", "7", "--rate", "200"}) {
            args.emplace_back(a);
        }
        // This assertion has to come before port() and ptyPath() are used. If it fails, SetUp
        // returns with h still -1 and the test body is skipped, but TearDown still runs.
        sim = std::make_unique<pelta::test::SimProcess>(PELTA_SIM_PATH, args);
        ASSERT_TRUE(sim->ok()) << "ready line: " << sim->line();
        if (tcp) {
            ASSERT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", sim->port(), 2000), RC_OK);
        } else {
            // The library finds the device behind "COM5" through this variable, so it must be set
            // before the open.
            setenv("PELTA_COM5", sim->ptyPath().c_str(), 1);
            ASSERT_EQ(Pelta_GRL_OpenDevice(&h, "COM5"), RC_OK);
        }
    }

    void TearDown() override
    {
        // The handle is still -1 when SetUp stopped early. The emulator is a member and outlives
        // this method, so the close happens while its process object still exists.
        if (h != -1) {
            Pelta_GRL_CloseDevice(h);
        }
        // The environment belongs to the whole test process, so the mapping would otherwise stay
        // for later tests. After a TCP run there is nothing to remove, which unsetenv accepts.
        unsetenv("PELTA_COM5");
    }

    // One finite inventory round: the UIIs of the tags that answered, in order.
    std::vector<Bytes> Round(bool gb)
    {
        std::vector<Bytes> uiis;
        // The last argument, 1, asks for a finite round; the streaming tests pass 0. EXPECT is
        // used because gtest's ASSERT macros only work in functions that return void.
        EXPECT_EQ(gb ? Pelta_GB_InventoryContinue(h, 0, 1) : Pelta_ISO_InventoryContinue(h, 0, 1), RC_OK);
        for (;;) {
            TagUiiRecord rec{};
            const int32_t rc = gb ? Pelta_GB_GetTagUii(h, &rec, kLimit) : Pelta_ISO_GetTagUii(h, &rec, kLimit);
            // Any code other than RC_OK ends the loop, so a silent reader cannot keep it running:
            // a time-out leaves it too, but is recorded as a failure.
            if (rc != RC_OK) {
                EXPECT_EQ(rc, RC_DEVICE_STATUS_22) << "the reader's end of a finite inventory";
                break;
            }
            // The top five bits of the PC word give the UII length in 16-bit words. A 12-byte UII
            // needs 6 there, as in 0x3000 >> 11.
            EXPECT_EQ(rec.first >> 11, rec.uii_len / 2) << "PC word";
            uiis.emplace_back(rec.uii, rec.uii + rec.uii_len);
        }
        return uiis;
    }

    // Reads words of the targeted tag; the result code of the collector.
    int32_t Read(bool gb, const uint8_t* pwd, uint8_t bank, uint16_t addr, uint8_t count, Bytes& words,
                 Bytes* uii = nullptr)
    {
        const int32_t sent = gb ? Pelta_GB_ReadTag(h, 0, pwd, bank, addr, count)
                                : Pelta_ISO_ReadTag(h, 0, pwd, bank, addr, count);
        // A request that could not be sent has no reply to wait for, so its code goes straight
        // back to the caller.
        if (sent != RC_OK) {
            return sent;
        }
        TagRespRecord rec{};
        uint8_t got = 0;
        uint8_t data[246] = {};
        const int32_t rc = gb ? Pelta_GB_GetReadTagResp(h, &rec, &got, data, kLimit)
                              : Pelta_ISO_GetReadTagResp(h, &rec, &got, data, kLimit);
        if (rc == RC_OK) {
            // The count comes back in words: got = 2 yields 4 bytes. Both outputs change only on
            // RC_OK, so after a refused read they still hold the result of an earlier one.
            words.assign(data, data + 2 * got);
            if (uii != nullptr) {
                uii->assign(rec.uii, rec.uii + rec.uii_len);
            }
        }
        return rc;
    }

    // Writes words; the result code of the collector.
    int32_t Write(bool gb, const uint8_t* pwd, uint8_t bank, uint16_t addr, const Bytes& data)
    {
        // The library counts words, so 4 bytes become 2. Data must have an even length, as the
        // division drops an odd last byte.
        const auto count = static_cast<uint8_t>(data.size() / 2);
        const int32_t sent = gb ? Pelta_GB_WriteTag(h, 0, pwd, bank, addr, count, data.data())
                                : Pelta_ISO_WriteTag(h, 0, pwd, bank, addr, count, data.data());
        return sent != RC_OK ? sent : Collect(gb ? 0x003F : 0x005F);
    }

    // Waits for the answer to a command sent earlier, which the code identifies. The GB tests use
    // it as well, with GB codes, although the call underneath carries an ISO name. The sending
    // call's RC_OK says nothing about the tag's verdict; that arrives here.
    int32_t Collect(uint16_t code)
    {
        TagRespRecord rec{};
        return Pelta_ISO_GetTagResp(h, code, &rec, kLimit);
    }

    std::unique_ptr<pelta::test::SimProcess> sim;
    // -1 means no link is open; TearDown relies on it.
    int32_t h = -1;
};

TEST_P(SimAir, IsoInventoryStreamsUntilStoppedAndFiniteRoundsEnd)
{
    ASSERT_EQ(Pelta_ISO_InventoryContinue(h, 0x01, 0), RC_OK);
    UiiSet seen;
    // Nine records are three times the number of tags, which leaves room for repeats while still
    // requiring every tag to turn up. The set folds the repeats.
    for (int i = 0; i < 9; ++i) {
        TagUiiRecord rec{};
        ASSERT_EQ(Pelta_ISO_GetTagUii(h, &rec, kLimit), RC_OK);
        EXPECT_EQ(rec.uii_len, 12);
        seen.insert(Bytes(rec.uii, rec.uii + rec.uii_len));
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(Pelta_ISO_InventoryStop(h, kLimit), RC_OK);
    TagUiiRecord rec{};
    // The time-out is the expected result and uses up the whole limit, so a shorter one than
    // kLimit is passed.
    EXPECT_EQ(Pelta_ISO_GetTagUii(h, &rec, 300), RC_TIMEOUT) << "nothing streams after the stop";

    const std::vector<Bytes> round = Round(false);
    EXPECT_EQ(UiiSet(round.begin(), round.end()), seen);
    // The set comparison would hide a tag reported twice; the count does not.
    EXPECT_EQ(round.size(), 3u);
}

TEST_P(SimAir, IsoReadWriteLockAndKill)
{
    // The order of this round matters: access commands go to tags[0] until the kill, then to
    // tags[1].
    const std::vector<Bytes> tags = Round(false);
    ASSERT_EQ(tags.size(), 3u);
    const Bytes data = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(Write(false, kNoPwd, kUser, 4, data), RC_OK);
    Bytes words;
    Bytes uii;
    ASSERT_EQ(Read(false, kNoPwd, kUser, 4, 2, words, &uii), RC_OK);
    EXPECT_EQ(words, data);
    EXPECT_EQ(uii, tags[0]) << "access goes to the first tag of the field";
    EXPECT_EQ(Read(false, kNoPwd, kUser, 0xFF, 1, words), RC_DEVICE_STATUS_15) << "past the bank";

    // An access password, then the user bank locked with it.
    const uint8_t pwd[4] = {0x12, 0x34, 0x56, 0x78};
    // Bank 0 holds the passwords: the access password at word 2, the kill password at word 0, two
    // words each.
    ASSERT_EQ(Write(false, kNoPwd, 0, 2, Bytes(pwd, pwd + 4)), RC_OK);
    // Sending succeeds even though the lock is refused; the refusal shows only in the collected
    // answer.
    ASSERT_EQ(Pelta_ISO_LockTag(h, kNoPwd, 4, 1), RC_OK);
    EXPECT_EQ(Collect(0x0060), RC_DEVICE_STATUS_14) << "a lock needs the password";
    ASSERT_EQ(Pelta_ISO_LockTag(h, pwd, 4, 1), RC_OK);
    EXPECT_EQ(Collect(0x0060), RC_OK);
    EXPECT_EQ(Write(false, kNoPwd, kUser, 4, {1, 2}), RC_DEVICE_STATUS_16);
    EXPECT_EQ(Write(false, pwd, kUser, 4, {1, 2}), RC_OK);
    // The lock bars writes without the password, but not reads. The one-word write replaced word 4
    // only, so word 5 keeps 0xBE 0xEF.
    ASSERT_EQ(Read(false, kNoPwd, kUser, 4, 2, words), RC_OK);
    EXPECT_EQ(words, (Bytes{1, 2, 0xBE, 0xEF}));

    // A kill password, then the kill: the tag leaves the field.
    const uint8_t killPwd[4] = {0, 0, 0x0C, 0x0D};
    ASSERT_EQ(Write(false, pwd, 0, 0, Bytes(killPwd, killPwd + 4)), RC_OK);
    ASSERT_EQ(Pelta_ISO_KillTag(h, kNoPwd), RC_OK);
    EXPECT_EQ(Collect(0x0061), RC_DEVICE_STATUS_14);
    ASSERT_EQ(Pelta_ISO_KillTag(h, killPwd), RC_OK);
    EXPECT_EQ(Collect(0x0061), RC_OK);
    EXPECT_EQ(Round(false), (std::vector<Bytes>{tags[1], tags[2]}));
    ASSERT_EQ(Read(false, kNoPwd, kUser, 0, 1, words, &uii), RC_OK);
    EXPECT_EQ(uii, tags[1]);

    // The select mask picks the third tag out of the field.
    ASSERT_EQ(Pelta_ISO_SetSelectMask(h, 0x20, static_cast<uint8_t>(8 * tags[2].size()), tags[2].data()), RC_OK);
    EXPECT_EQ(Round(false), std::vector<Bytes>{tags[2]});
    ASSERT_EQ(Read(false, kNoPwd, kUser, 0, 1, words, &uii), RC_OK);
    EXPECT_EQ(uii, tags[2]);
}

TEST_P(SimAir, IsoBlockWriteEraseAndPermalock)
{
    // The count goes in as the words requested and comes back as the words done, 0 after a
    // refusal. It is therefore set again before each call. These block calls return the tag's
    // verdict themselves, with no Collect step.
    uint16_t count = 2;
    const Bytes data = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(Pelta_ISO_BlockWriteTag(h, 0, kNoPwd, kUser, 0, &count, data.data()), RC_OK);
    EXPECT_EQ(count, 2);
    Bytes words;
    ASSERT_EQ(Read(false, kNoPwd, kUser, 0, 2, words), RC_OK);
    EXPECT_EQ(words, data);
    count = 1;
    EXPECT_EQ(Pelta_ISO_BlockEraseTag(h, 0, kNoPwd, kUser, 1, &count), RC_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(Read(false, kNoPwd, kUser, 0, 2, words), RC_OK);
    EXPECT_EQ(words, (Bytes{0x01, 0x02, 0x00, 0x00}));
    count = 1;
    EXPECT_EQ(Pelta_ISO_BlockWriteTag(h, 0, kNoPwd, 2, 0, &count, data.data()), RC_TAG_MEMORY_LOCKED) << "TID";
    EXPECT_EQ(count, 0);

    // Permalock blocks 0 and 1 of the user bank, read the bits back, and find them unwritable.
    PermalockParam lock{};
    lock.flag = 1;
    lock.bank = kUser;
    lock.pointer = 0;
    lock.range = 1;
    // The highest bit stands for the first block: 0xC0 is 1100 0000, blocks 0 and 1.
    lock.mask[0] = 0xC0;
    uint8_t outByte = 0xAA;
    uint8_t out[252] = {};
    EXPECT_EQ(Pelta_ISO_BlockPermalock(h, kNoPwd, &lock, &outByte, out), RC_OK);
    EXPECT_EQ(outByte, 0);
    PermalockParam query{};
    query.bank = kUser;
    query.range = 2;
    // The filler shows that the zeros checked below came from the reply and were not there before.
    std::memset(out, 0xEE, sizeof out);
    // A query leaves the flag at 0. Its range of 2 covers two 16-bit words of lock bits, hence the
    // four bytes compared.
    EXPECT_EQ(Pelta_ISO_BlockPermalock(h, kNoPwd, &query, &outByte, out), RC_OK);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xC0, 0x00, 0x00, 0x00}));
    count = 1;
    // Word 1 is refused and word 2 accepted, so a block here is one word.
    EXPECT_EQ(Pelta_ISO_BlockWriteTag(h, 0, kNoPwd, kUser, 1, &count, data.data()), RC_TAG_MEMORY_LOCKED);
    EXPECT_EQ(count, 0);
    count = 1;
    EXPECT_EQ(Pelta_ISO_BlockWriteTag(h, 0, kNoPwd, kUser, 2, &count, data.data()), RC_OK);
    EXPECT_EQ(count, 1);
    query.pointer = 5;
    EXPECT_EQ(Pelta_ISO_BlockPermalock(h, kNoPwd, &query, &outByte, out), RC_TAG_MEMORY_OVERRUN);
}

TEST_P(SimAir, GbInventoryReadWriteEraseAndLock)
{
    const std::vector<Bytes> gb = Round(true);
    ASSERT_EQ(gb.size(), 2u);
    const std::vector<Bytes> iso = Round(false);
    for (const Bytes& u : gb) {
        EXPECT_EQ(std::count(iso.begin(), iso.end(), u), 0) << "the GB field is its own";
    }
    // A streaming inventory has to be stopped before the commands that follow; one record is
    // enough to show that it runs.
    ASSERT_EQ(Pelta_GB_InventoryContinue(h, 0, 0), RC_OK);
    TagUiiRecord rec{};
    EXPECT_EQ(Pelta_GB_GetTagUii(h, &rec, kLimit), RC_OK);
    EXPECT_EQ(Pelta_GB_InventoryStop(h, kLimit), RC_OK);

    const Bytes data = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    EXPECT_EQ(Write(true, kNoPwd, kUser, 8, data), RC_OK);
    Bytes words;
    Bytes uii;
    ASSERT_EQ(Read(true, kNoPwd, kUser, 8, 3, words, &uii), RC_OK);
    EXPECT_EQ(words, data);
    EXPECT_EQ(uii, gb[0]);
    ASSERT_EQ(Pelta_GB_EraseTag(h, 0, kNoPwd, kUser, 9, 1), RC_OK);
    EXPECT_EQ(Collect(0x0040), RC_OK);
    ASSERT_EQ(Read(true, kNoPwd, kUser, 8, 3, words), RC_OK);
    // Reading starts at word 8, so the erased word 9 is the second pair of bytes.
    EXPECT_EQ(words, (Bytes{0x10, 0x20, 0x00, 0x00, 0x50, 0x60}));

    const uint8_t pwd[4] = {0xA0, 0xB0, 0xC0, 0xD0};
    ASSERT_EQ(Write(true, kNoPwd, 0, 2, Bytes(pwd, pwd + 4)), RC_OK);
    ASSERT_EQ(Pelta_GB_LockTag(h, pwd, 4, 1, 0), RC_OK);
    EXPECT_EQ(Collect(0x0041), RC_OK);
    EXPECT_EQ(Write(true, kNoPwd, kUser, 8, {0, 0}), RC_DEVICE_STATUS_16);
    // An erase counts as a write for the lock: it is refused without the password and accepted
    // with it.
    ASSERT_EQ(Pelta_GB_EraseTag(h, 0, kNoPwd, kUser, 8, 1), RC_OK);
    EXPECT_EQ(Collect(0x0040), RC_DEVICE_STATUS_16);
    ASSERT_EQ(Pelta_GB_EraseTag(h, 0, pwd, kUser, 8, 1), RC_OK);
    EXPECT_EQ(Collect(0x0040), RC_OK);
}

TEST_P(SimAir, LinkParametersPersistAndSecurityTestsAnswer)
{
    IsoSelectParam sel{};
    sel.lead = 1;
    sel.flag = 1;
    sel.target = 4;
    sel.action = 2;
    sel.bank = 1;
    sel.pointer = 0x20;
    sel.mask_bits = 12;
    sel.mask[0] = 0xAB;
    sel.mask[1] = 0xC0;
    ASSERT_EQ(Pelta_ISO_SetSelectPRM(h, &sel), RC_OK);
    IsoSelectParam gotSel{};
    ASSERT_EQ(Pelta_ISO_GetSelectPRM(h, &gotSel), RC_OK);
    // Compares everything up to the mask plus its first two bytes, which hold the 12 mask bits.
    // The remaining mask bytes are not checked.
    EXPECT_EQ(std::memcmp(&gotSel, &sel, offsetof(IsoSelectParam, mask) + 2), 0);
    const QueryParam query = {3, 1, 1};
    QueryParam gotQuery{};
    ASSERT_EQ(Pelta_ISO_SetQueryPRM(h, &query), RC_OK);
    ASSERT_EQ(Pelta_ISO_GetQueryPRM(h, &gotQuery), RC_OK);
    EXPECT_EQ(std::memcmp(&gotQuery, &query, sizeof query), 0);
    uint8_t c1 = 0;
    uint8_t c2 = 0;
    uint8_t c3 = 0;
    ASSERT_EQ(Pelta_ISO_SetCoilPRM(h, 5, 6), RC_OK);
    ASSERT_EQ(Pelta_ISO_GetCoilPRM(h, &c1, &c2), RC_OK);
    EXPECT_EQ((Bytes{c1, c2}), (Bytes{5, 6}));
    EXPECT_EQ(Pelta_ISO_SaveSetting(h), RC_OK);

    const uint8_t rf[5] = {1, 2, 3, 4, 5};
    uint8_t gotRf[5] = {};
    ASSERT_EQ(Pelta_GB_SetRFParam(h, rf), RC_OK);
    ASSERT_EQ(Pelta_GB_GetRFParam(h, gotRf), RC_OK);
    EXPECT_EQ(Bytes(gotRf, gotRf + 5), Bytes(rf, rf + 5));
    GbSortParam sort{};
    sort.target = 4;
    sort.rule = 1;
    sort.bank = 1;
    sort.pointer = 0x20;
    sort.mask_bits = 8;
    sort.mask[0] = 0x5A;
    ASSERT_EQ(Pelta_GB_SetSortPRM(h, &sort), RC_OK);
    const uint8_t mask[2] = {0xAB, 0xC0};
    // Replaces only the pointer, length and mask of the sort set just before: 8 bits at 0x20
    // become 12 bits at 0x40. Target and rule must survive, as the checks below confirm.
    ASSERT_EQ(Pelta_GB_SetSortMask(h, 0x40, 12, mask), RC_OK);
    GbSortParam gotSort{};
    ASSERT_EQ(Pelta_GB_GetSortPRM(h, &gotSort), RC_OK);
    EXPECT_EQ(gotSort.target, 4);
    EXPECT_EQ(gotSort.rule, 1);
    EXPECT_EQ(gotSort.pointer, 0x40);
    EXPECT_EQ(gotSort.mask_bits, 12);
    EXPECT_EQ(Bytes(gotSort.mask, gotSort.mask + 3), (Bytes{0xAB, 0xC0, 0x00}));
    ASSERT_EQ(Pelta_GB_SetCoilPRM(h, 7, 8, 9), RC_OK);
    ASSERT_EQ(Pelta_GB_GetCoilPRM(h, &c1, &c2, &c3), RC_OK);
    EXPECT_EQ((Bytes{c1, c2, c3}), (Bytes{7, 8, 9}));
    EXPECT_EQ(Pelta_GB_SaveSetting(h), RC_OK);

    for (const bool gb : {false, true}) {
        uint8_t first[6] = {};
        uint8_t second[12] = {};
        EXPECT_EQ(gb ? Pelta_GB_Sparm(h, first, second) : Pelta_ISO_Sparm(h, first, second), RC_OK);
        EXPECT_EQ(gb ? Pelta_GB_MSAuth(h) : Pelta_ISO_MSAuth(h), RC_OK);
        const uint8_t data[3] = {0x0A, 0x0B, 0x0C};
        // Passed by address, so the call can overwrite it; the check below expects the same value
        // back.
        uint16_t value = 0x0102;
        uint8_t out[252] = {};
        EXPECT_EQ(gb ? Pelta_GB_TestTrans(h, 1, 2, 3, data, &value, out)
                     : Pelta_ISO_TestTrans(h, 1, 2, 3, data, &value, out),
                  RC_OK);
        EXPECT_EQ(value, 0x0102) << "the reader loops the value back";
        EXPECT_EQ(Bytes(out, out + 3), Bytes(data, data + 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, SimAir, ::testing::Values(Link::Tcp, Link::Pty),
                         [](const ::testing::TestParamInfo<Link>& p) {
                             // The returned text becomes the end of the test name. gtest requires
                             // it to be unique and made of letters, digits or underscores.
                             return p.param == Link::Tcp ? std::string("Tcp") : std::string("Pty");
                         });

}  // namespace

#endif  // PELTA_SIM_PATH
