// The test shell, the register batch and the CR, Int and FIFO watches over the scripted channel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "pelta.h"
#include "support/script_channel.h"

namespace pelta::test {
namespace {

// Filled in with memset, so a 16-bit field left alone reads 0xEEEE and a 32-bit one 0xEEEEEEEE.
constexpr uint8_t kGuard = 0xEE;

// Timing helpers shared by the simple commands, the batch and the watch readers. They take the
// call as a function, so one pair of checks serves calls with quite different arguments.
class Registers : public ProtoTest {
protected:
    // A status-0x15 reply of `code` after `silentMs` of silence on the line; returns the call's result.
    int32_t AfterSilence(uint32_t silentMs, uint16_t code, const std::function<int32_t()>& call)
    {
        // A call that timed out leaves its late reply on the line, and the next call would take it
        // at once if it were not dropped here.
        chan.DiscardInput();
        chan.waitMs = 1;
        // The waits sum to silentMs, which must be at least 1: the subtraction is unsigned and 0
        // would wrap. The reply needs no data, because the calls tested here return a non-zero
        // status before they look at the length.
        chan.Delay(silentMs - 1).Gap(1).Feed(Reply(code, 0x15));
        return call();
    }
    // The reply is still taken after exactly `limitMs` of silence, and not one millisecond later.
    void ExpectLimit(uint32_t limitMs, uint16_t code, const std::function<int32_t()>& call)
    {
        EXPECT_EQ(AfterSilence(limitMs, code, call), RC_DEVICE_STATUS_15);
        // The reply of this second run comes too late and stays unread, so a caller that goes on
        // reading must discard the input first.
        EXPECT_EQ(AfterSilence(limitMs + 1, code, call), RC_TIMEOUT);
    }
};

// ---- the simple commands ---------------------------------------------------------------

struct Simple {
    const char* name;
    uint16_t code;
    // Only the bytes that follow the length byte; Frame adds the header and the check byte.
    Bytes payload;
    uint32_t limitMs;
    bool lengthOne;  // the reply's length byte must be 1
    // The handle is left open and the other arguments are bound, so the same row can also be run
    // with -1 and with a foreign handle.
    std::function<int32_t(int32_t)> call;
};

// Sixteen-bit arguments travel high byte first: 0x1234 becomes 0x12, 0x34. SwitchWatchCR appends
// its switch byte to that, which gives 0xAB, 0xCD, 0x01.
std::vector<Simple> SimpleCommands()
{
    return {
        {"EnterShell", 0x00D1, {}, 1500, true, [](int32_t hd) { return Pelta_TEST_EnterShell(hd); }},
        {"SetWatchCR", 0x00D3, {0x12, 0x34}, 800, false, [](int32_t hd) { return Pelta_TEST_SetWatchCR(hd, 0x1234); }},
        {"SwitchWatchCR", 0x00D4, {0xAB, 0xCD, 0x01}, 800, false,
         [](int32_t hd) { return Pelta_TEST_SwitchWatchCR(hd, 0xABCD, 1); }},
        {"SetWatchInt", 0x00D6, {0x56, 0x78}, 800, false, [](int32_t hd) { return Pelta_TEST_SetWatchInt(hd, 0x5678); }},
        {"SwitchWatchInt", 0x00D7, {0x01}, 800, false, [](int32_t hd) { return Pelta_TEST_SwitchWatchInt(hd, 1); }},
        {"SetWatchFifo", 0x00D9, {0x9A, 0xBC}, 800, false, [](int32_t hd) { return Pelta_TEST_SetWatchFifo(hd, 0x9ABC); }},
        {"SwitchWatchFifo", 0x00DA, {0x00}, 800, false, [](int32_t hd) { return Pelta_TEST_SwitchWatchFifo(hd, 0); }},
    };
}

TEST_F(Registers, SimpleCommandsRequestsRepliesAndLimits)
{
    for (const auto& c : SimpleCommands()) {
        SCOPED_TRACE(c.name);
        chan.DiscardInput();  // the reply left behind by the previous row's time-out
        chan.writes.clear();
        chan.Feed(Reply(c.code, 0));
        EXPECT_EQ(c.call(h()), RC_OK);
        // The request must leave in a single write, not header and payload apart.
        ASSERT_EQ(chan.writes.size(), 1u);
        EXPECT_EQ(chan.writes[0], Frame(c.code, c.payload));

        // Only the shell wants a bare status; the set and switch commands take any length.
        chan.Feed(Reply(c.code, 0, {1, 2, 3}));
        EXPECT_EQ(c.call(h()), c.lengthOne ? RC_BAD_REPLY : RC_OK);
        // The three data bytes would be a length fault for the shell, but its device status wins,
        // so the status is tested first.
        chan.Feed(Reply(c.code, 0x02, {1, 2, 3}));
        EXPECT_EQ(c.call(h()), RC_DEVICE_STATUS_02);
        chan.Feed(Reply(c.code, 0x04));
        EXPECT_EQ(c.call(h()), 4);

        ExpectLimit(c.limitMs, c.code, [&] { return c.call(h()); });

        // Emptied again so that the check below sees only the refused calls, which must send
        // nothing.
        chan.writes.clear();
        EXPECT_EQ(c.call(-1), RC_INVALID_HANDLE);
        EXPECT_EQ(c.call(other()), RC_INVALID_HANDLE);
        EXPECT_TRUE(chan.writes.empty());
    }
}

// A switch above 1 is refused after the -1 test and before the channel tests.
TEST_F(Registers, SwitchValueIsTestedBeforeTheChannel)
{
    // Wrapped to one signature, because SwitchWatchCR takes a register value as well as the
    // switch.
    const std::function<int32_t(int32_t, uint8_t)> switches[] = {
        [](int32_t hd, uint8_t on) { return Pelta_TEST_SwitchWatchCR(hd, 0x0102, on); },
        [](int32_t hd, uint8_t on) { return Pelta_TEST_SwitchWatchInt(hd, on); },
        [](int32_t hd, uint8_t on) { return Pelta_TEST_SwitchWatchFifo(hd, on); },
    };
    for (const auto& sw : switches) {
        EXPECT_EQ(sw(h(), 2), RC_INVALID_PARAM);
        EXPECT_EQ(sw(h(), 0xFF), RC_INVALID_PARAM);
        EXPECT_EQ(sw(other(), 2), RC_INVALID_PARAM);
        EXPECT_EQ(sw(-1, 2), RC_INVALID_HANDLE);
        NoChannel();
        EXPECT_EQ(sw(h(), 2), RC_INVALID_PARAM);
        // The counterpart of the line above: with a valid switch value the call gets as far as the
        // missing channel and reports that instead.
        EXPECT_EQ(sw(h(), 1), RC_INVALID_HANDLE);
        // The next switch starts with a channel again; without this its first checks would no
        // longer test the order against a working one.
        proto.Attach(&chan);
    }
    EXPECT_TRUE(chan.written.empty());
}

// ---- the register batch ----------------------------------------------------------------

class Batch : public Registers {
protected:
    // The record has no initial value of its own, so it gets known contents here, after the base
    // fixture is set up. Tests that make several calls refill it themselves when an earlier call
    // may have changed it.
    void SetUp() override
    {
        Registers::SetUp();
        std::memset(&result, kGuard, sizeof result);
    }
    int32_t Run(int32_t handle, uint8_t count, const RegEntry* entries)
    {
        return Pelta_TEST_BatchReadWriteRegs(handle, count, entries, &result);
    }
    bool Untouched() const
    {
        // Compares raw bytes instead of fields, so a write to any byte of the record, padding
        // included, is noticed.
        const auto* raw = reinterpret_cast<const uint8_t*>(&result);
        for (size_t i = 0; i < sizeof result; ++i) {
            if (raw[i] != kGuard) {
                return false;
            }
        }
        return true;
    }
    // The first two fields cleared, the data bytes as they were.
    bool HeadCleared() const
    {
        // Goes by field, unlike Untouched, since only the two head fields may change and padding
        // between the fields does not matter.
        for (uint8_t b : result.data) {
            if (b != kGuard) {
                return false;
            }
        }
        return result.first == 0 && result.second == 0;
    }

    RegBatchResult result;
};

TEST_F(Batch, EntriesTravelInTheFormTheirBitZeroChooses)
{
    // Bit 0 of the first field picks the form and the other bits do not count: 0x02 gives the
    // short form of 5 bytes, 0xFF the long one of 7, which sends the last value twice. The 0xFFFF
    // in the third position would show up in the frame if it were sent.
    const RegEntry entries[] = {
        {0x00, 0x1234, 0xFFFF, 0x5678},
        {0x01, 0x9ABC, 0xFFFF, 0xDEF0},
        {0x02, 0x0102, 0xFFFF, 0x0304},
        {0xFF, 0x0A0B, 0xFFFF, 0x0C0D},
    };
    chan.Feed(Reply(0x00D2, 0, {0x00, 0x00}));
    ASSERT_EQ(Run(h(), 4, entries), RC_OK);
    // The length byte counts exactly the bytes placed: 1 + 5 + 7 + 5 + 7; the second field never travels.
    EXPECT_EQ(chan.writes.at(0), Frame(0x00D2, {4,                                  //
                                                0x00, 0x12, 0x34, 0x56, 0x78,        //
                                                0x01, 0x9A, 0xBC, 0xDE, 0xF0, 0xDE, 0xF0,  //
                                                0x02, 0x01, 0x02, 0x03, 0x04,        //
                                                0xFF, 0x0A, 0x0B, 0x0C, 0x0D, 0x0C, 0x0D}));

    chan.Feed(Reply(0x00D2, 0, {0x00, 0x00}));
    // An empty batch is valid. Its payload is the count byte alone, so the length byte is 1 and
    // the check byte is 0xBD ^ 0xD2 ^ 0x01 = 0x6E.
    ASSERT_EQ(Run(h(), 0, entries), RC_OK);
    EXPECT_EQ(chan.writes.at(1), (Bytes{0xBD, 0x00, 0xD2, 0x01, 0x00, 0x6E}));
}

TEST_F(Batch, PayloadAboveTheLengthByteIsRefusedBeforeSending)
{
    // 1 + 48 * 5 + 2 * 7 = 255 bytes: the largest batch the length byte can count.
    RegEntry entries[60] = {};
    // Two long entries are needed to land on the limit exactly: 50 short ones make only 251 bytes,
    // and every long one adds 2.
    entries[0].op = 1;
    entries[1].op = 1;
    chan.Feed(Reply(0x00D2, 0, {0x00, 0x00}));
    ASSERT_EQ(Run(h(), 50, entries), RC_OK);
    ASSERT_EQ(chan.writes.size(), 1u);
    // 4 header bytes, 255 of payload and 1 check byte.
    EXPECT_EQ(chan.writes[0].size(), 260u);
    EXPECT_EQ(chan.writes[0][3], 255);

    struct Case {
        const char* what;
        uint8_t count;
        uint8_t longEntries;
    };
    // The size must be summed in more than 8 bits: 255 long entries make 1 + 255 * 7 = 1786 bytes,
    // which would wrap to 250 in one byte and seem to fit.
    const Case cases[] = {
        {"one long entry more: 257 bytes", 50, 3},
        {"one short entry more: 256 bytes", 51, 2},
        {"255 long entries", 255, 255},
    };
    RegEntry many[255] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < 255; ++i) {
            // The array is shared by the rows, so every entry is set anew: the first longEntries
            // are long, the rest short.
            many[i].op = i < c.longEntries ? 1 : 0;
        }
        std::memset(&result, kGuard, sizeof result);
        EXPECT_EQ(Run(h(), c.count, many), RC_INVALID_PARAM);
        EXPECT_TRUE(HeadCleared());
    }
    // Still just the write of the good batch above, so none of the refused ones reached the
    // channel.
    EXPECT_EQ(chan.writes.size(), 1u);
}

TEST_F(Batch, ReplyDecode)
{
    const RegEntry entry{0, 1, 0, 2};
    // Five data bytes split into one for each head field and three for the data area. The fourth
    // byte of that area must keep its guard.
    chan.Feed(Reply(0x00D2, 0, {0xA1, 0xB2, 0x01, 0x02, 0x03}));
    ASSERT_EQ(Run(h(), 1, &entry), RC_OK);
    EXPECT_EQ(result.first, 0xA1);
    EXPECT_EQ(result.second, 0x00B2);  // one byte, widened
    EXPECT_EQ(Bytes(result.data, result.data + 4), (Bytes{0x01, 0x02, 0x03, kGuard}));

    // Length byte 3: nothing at offset 4.
    std::memset(&result, kGuard, sizeof result);
    // The shortest good reply: both head fields and no more. The high values also show that the
    // bytes are widened without a sign, 0xFE to 0x00FE and not 0xFFFE.
    chan.Feed(Reply(0x00D2, 0, {0xFF, 0xFE}));
    ASSERT_EQ(Run(h(), 1, &entry), RC_OK);
    EXPECT_EQ(result.first, 0xFF);
    EXPECT_EQ(result.second, 0x00FE);
    EXPECT_EQ(result.data[0], kGuard);

    // Length byte 255: the data area fills exactly.
    Bytes longest(254);
    // The first two values, 0 and 1, land in the head fields, which leaves 252 for the data area.
    // With the status byte the length is 255.
    for (size_t i = 0; i < longest.size(); ++i) {
        longest[i] = static_cast<uint8_t>(i);
    }
    chan.Feed(Reply(0x00D2, 0, longest));
    ASSERT_EQ(Run(h(), 1, &entry), RC_OK);
    EXPECT_EQ(Bytes(result.data, result.data + 252), Bytes(longest.begin() + 2, longest.end()));
}

// After the argument checks, every failure leaves the whole record as it was.
TEST_F(Batch, ReplyFailuresLeaveTheRecordUntouched)
{
    const RegEntry entry{0, 1, 0, 2};
    struct Case {
        const char* what;
        Bytes reply;
        int32_t rc;
    };
    // The first and third rows are both bare statuses: 0 is then missing its two head bytes and is
    // a bad reply, while 0x15 is returned as it is. The last row's check byte should be 0x6F, not
    // 0x00.
    const Case cases[] = {
        {"status only", Reply(0x00D2, 0), RC_BAD_REPLY},
        {"one data byte", Reply(0x00D2, 0, {0x11}), RC_BAD_REPLY},
        {"status before length", Reply(0x00D2, 0x15), RC_DEVICE_STATUS_15},
        {"unknown status", Reply(0x00D2, 0x30, {1, 2, 3}), 0x30},
        {"silent reader", Bytes{}, RC_TIMEOUT},
        {"broken check byte", Cat({Bytes{0xBD, 0x00, 0xD2, 0x03, 0x00, 0x01, 0x02, 0x00}}), RC_BAD_REPLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is not refilled between rows, so it must keep the guard of SetUp through the
        // whole table.
        chan.Feed(c.reply);
        EXPECT_EQ(Run(h(), 1, &entry), c.rc);
        EXPECT_TRUE(Untouched());
    }
    ExpectLimit(2000, 0x00D2, [&] { return Run(h(), 1, &entry); });
}

TEST_F(Batch, ArgumentChecksClearTheHeadOfTheRecord)
{
    const RegEntry entry{0, 1, 0, 2};
    struct Case {
        const char* what;
        int32_t handle;
        const RegEntry* entries;
        bool channel;
        int32_t rc;
    };
    const int32_t mine = h();
    const int32_t wrong = other();
    // Whatever the fault, the head is cleared, even for handle -1. This is the opposite of the
    // reply failures above, which leave the record alone, so a caller can tell from a zeroed head
    // that nothing was sent.
    const Case cases[] = {
        {"handle -1", -1, &entry, true, RC_INVALID_HANDLE},
        {"handle -1 wins over a null array", -1, nullptr, true, RC_INVALID_HANDLE},
        {"null array", mine, nullptr, true, RC_INVALID_PARAM},
        {"null array before the channel test", wrong, nullptr, true, RC_INVALID_PARAM},
        {"wrong handle", wrong, &entry, true, RC_INVALID_HANDLE},
        {"no channel", mine, &entry, false, RC_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(&result, kGuard, sizeof result);
        if (!c.channel) {
            NoChannel();
        }
        EXPECT_EQ(Run(c.handle, 1, c.entries), c.rc);
        // Done on every row, so a row that took the channel away does not affect the next one.
        proto.Attach(&chan);
        EXPECT_TRUE(HeadCleared());
    }
    // With no record there is no head to clear, so Run, which passes its own record, cannot be
    // used. The null is found before the handle is compared with the channel's.
    EXPECT_EQ(Pelta_TEST_BatchReadWriteRegs(h(), 1, &entry, nullptr), RC_INVALID_PARAM);
    EXPECT_EQ(Pelta_TEST_BatchReadWriteRegs(other(), 1, &entry, nullptr), RC_INVALID_PARAM);
    EXPECT_TRUE(chan.written.empty());
}

// ---- the three watch readers -----------------------------------------------------------

// Header values are kept in one guard-filled block; the readers write only their own field.
struct Outputs {
    // The CR and Int readers fill this header and the FIFO reader the 32-bit one. Both are kept so
    // that a refused call can be shown to have changed neither.
    uint16_t header16;
    uint32_t header32;
    uint8_t count;
    // Read through pointers to the record types, hence the alignment. The 512 bytes hold 62
    // records of up to 8 bytes, as well as the 255 single bytes of the FIFO.
    alignas(8) uint8_t records[64 * 8];
};

// Describes one reader by its layout, so that the count, capacity and argument tests can run the
// same checks on all three.
struct WatchReader {
    const char* name;
    uint16_t code;
    size_t countAt;    // data index of the count byte; the records follow it
    size_t wireSize;   // bytes of one record on the wire
    // Differs from the wire size where a three-byte value is widened to 32 bits in the caller's
    // record. Offsets into the array must use this one, offsets into a reply the other.
    size_t elemSize;   // bytes of one element in the caller's array
    uint8_t maxCapacity;
    // The flags replace one output pointer each with null; the lambdas cast the shared byte array
    // to the record type they need.
    std::function<int32_t(int32_t, Outputs&, bool nullHeader, bool nullCount, bool nullRecords)> call;
};

std::vector<WatchReader> Readers()
{
    return {
        {"ReadCRLog", 0x00D5, 2, 6, sizeof(CrLogRecord), 62,
         [](int32_t hd, Outputs& o, bool nh, bool nc, bool nr) {
             return Pelta_TEST_ReadCRLog(hd, nh ? nullptr : &o.header16, nc ? nullptr : &o.count,
                                         nr ? nullptr : static_cast<CrLogRecord*>(static_cast<void*>(o.records)));
         }},
        {"ReadIntStatus", 0x00D8, 2, 4, sizeof(IntStatusRecord), 62,
         [](int32_t hd, Outputs& o, bool nh, bool nc, bool nr) {
             return Pelta_TEST_ReadIntStatus(hd, nh ? nullptr : &o.header16, nc ? nullptr : &o.count,
                                             nr ? nullptr : static_cast<IntStatusRecord*>(static_cast<void*>(o.records)));
         }},
        {"ReadFifo", 0x00DB, 4, 1, 1, 255,
         [](int32_t hd, Outputs& o, bool nh, bool nc, bool nr) {
             return Pelta_TEST_ReadFifo(hd, nh ? nullptr : &o.header32, nc ? nullptr : &o.count,
                                        nr ? nullptr : o.records);
         }},
    };
}

class Watches : public Registers {
protected:
    // The count goes both ways: it holds the capacity before a call and the number of records
    // delivered after a good one. It is therefore set after the guard fill, which would overwrite
    // it.
    void Reset(uint8_t capacity)
    {
        std::memset(&out, kGuard, sizeof out);
        out.count = capacity;
    }
    // A default argument cannot call a member function, so -2 stands in for the fixture's own
    // handle. It differs from -1, which the tests pass as a real argument.
    int32_t Read(const WatchReader& r, int32_t handle = -2)
    {
        return r.call(handle == -2 ? h() : handle, out, false, false, false);
    }
    // Header bytes 0x11, 0x22, ..., the count byte, then `count` records of distinct bytes, with
    // `extra` bytes more (or fewer, counting back from the end).
    static Bytes Data(const WatchReader& r, uint8_t count, int extra = 0)
    {
        Bytes d;
        for (size_t i = 0; i < r.countAt; ++i) {
            d.push_back(static_cast<uint8_t>(0x11 * (i + 1)));
        }
        d.push_back(count);
        const size_t records = count * r.wireSize;
        // Worked out in signed arithmetic because extra may be negative. For ReadCRLog with count
        // 5 and extra -30 it is 3 + 30 - 30 = 3: header and count byte, but no records.
        const auto size = static_cast<size_t>(static_cast<long>(d.size() + records) + extra);
        for (size_t i = 0; d.size() < size; ++i) {
            d.push_back(static_cast<uint8_t>(0x80 + i));
        }
        // Needed when the size falls below what is already there: count 0 with extra -1 cuts off
        // the count byte itself. In the other cases the loop has already reached the size.
        d.resize(size);
        return d;
    }
    // Array bytes from `from` on still hold the guard.
    bool RecordsUntouchedFrom(size_t from) const
    {
        // The offset is in bytes of the caller's array, not in records.
        for (size_t i = from; i < sizeof out.records; ++i) {
            if (out.records[i] != kGuard) {
                return false;
            }
        }
        return true;
    }
    bool HeadersUntouched() const { return out.header16 == 0xEEEE && out.header32 == 0xEEEEEEEE; }

    Outputs out;
};

TEST_F(Watches, CrLogRecordsDecodeBigEndian)
{
    Reset(3);
    chan.Feed(Reply(0x00D5, 0, {0x12, 0x34, 2,                                //
                                0xA1, 0xA2, 0xB3, 0xC4, 0xC5, 0xC6,            //
                                0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    ASSERT_EQ(Read(Readers()[0]), RC_OK);
    EXPECT_EQ(chan.writes.at(0), Frame(0x00D5, {3}));
    EXPECT_EQ(out.header16, 0x1234);
    EXPECT_EQ(out.count, 2);
    const auto* rec = static_cast<const CrLogRecord*>(static_cast<const void*>(out.records));
    EXPECT_EQ(rec[0].first, 0xA1A2);
    EXPECT_EQ(rec[0].second, 0xB3);
    EXPECT_EQ(rec[0].third, 0x00C4C5C6u);
    EXPECT_EQ(rec[1].first, 0x0102);
    EXPECT_EQ(rec[1].second, 0x03);
    EXPECT_EQ(rec[1].third, 0x00040506u);
    EXPECT_TRUE(RecordsUntouchedFrom(2 * sizeof(CrLogRecord)));
}

TEST_F(Watches, IntStatusRecordsDecodeBigEndian)
{
    Reset(2);
    chan.Feed(Reply(0x00D8, 0, {0xFE, 0xDC, 2, 0xD1, 0xE2, 0xE3, 0xE4, 0x7F, 0x00, 0x01, 0x80}));
    ASSERT_EQ(Read(Readers()[1]), RC_OK);
    EXPECT_EQ(chan.writes.at(0), Frame(0x00D8, {2}));
    EXPECT_EQ(out.header16, 0xFEDC);
    EXPECT_EQ(out.count, 2);
    const auto* rec = static_cast<const IntStatusRecord*>(static_cast<const void*>(out.records));
    EXPECT_EQ(rec[0].first, 0xD1);
    EXPECT_EQ(rec[0].second, 0x00E2E3E4u);
    EXPECT_EQ(rec[1].first, 0x7F);
    EXPECT_EQ(rec[1].second, 0x00000180u);
    EXPECT_TRUE(RecordsUntouchedFrom(2 * sizeof(IntStatusRecord)));
}

TEST_F(Watches, FifoHeaderIsLittleEndian)
{
    Reset(4);
    chan.Feed(Reply(0x00DB, 0, {0x01, 0x02, 0x03, 0x04, 3, 0xAA, 0xBB, 0xCC}));
    ASSERT_EQ(Read(Readers()[2]), RC_OK);
    EXPECT_EQ(chan.writes.at(0), Frame(0x00DB, {4}));
    // The first byte on the wire is the lowest, the reverse of the 16-bit headers of the other two
    // readers.
    EXPECT_EQ(out.header32, 0x04030201u);
    EXPECT_EQ(out.count, 3);
    EXPECT_EQ(Bytes(out.records, out.records + 4), (Bytes{0xAA, 0xBB, 0xCC, kGuard}));
}

// The reported count against the caller's capacity and against the bytes the reply carries.
TEST_F(Watches, ReportedCountCases)
{
    constexpr uint8_t kCapacity = 5;
    using Make = std::function<Bytes(const WatchReader&)>;
    struct Case {
        const char* what;
        uint8_t status;
        Make data;
        int32_t rc;
        uint8_t delivered;
    };
    // The capacity is tested before the bytes carried: a count of 200 with no records is a small
    // buffer, while 5 with no records fits the capacity and is a bad reply. Seven spare bytes are
    // more than one whole CR record, so it is the count that decides and not the length.
    const Case cases[] = {
        {"count equal to the capacity", 0, [](const WatchReader& r) { return Data(r, 5); }, RC_OK, 5},
        {"count 0", 0, [](const WatchReader& r) { return Data(r, 0); }, RC_OK, 0},
        {"bytes beyond the count are ignored", 0, [](const WatchReader& r) { return Data(r, 2, 7); }, RC_OK, 2},
        {"count one above the capacity", 0, [](const WatchReader& r) { return Data(r, 6); }, RC_BUFFER_TOO_SMALL, 0},
        {"count above the capacity, no records", 0, [](const WatchReader& r) { return Data(r, 200, -200 * int(r.wireSize)); },
         RC_BUFFER_TOO_SMALL, 0},
        {"count needs one byte more than carried", 0, [](const WatchReader& r) { return Data(r, 3, -1); }, RC_BAD_REPLY, 0},
        {"count with no records", 0, [](const WatchReader& r) { return Data(r, 5, -5 * int(r.wireSize)); }, RC_BAD_REPLY, 0},
        {"no room for the count byte", 0, [](const WatchReader& r) { return Data(r, 0, -1); }, RC_BAD_REPLY, 0},
        {"status only", 0, [](const WatchReader&) { return Bytes{}; }, RC_BAD_REPLY, 0},
        {"status before anything", 0x14, [](const WatchReader& r) { return Data(r, 3); }, RC_DEVICE_STATUS_14, 0},
    };
    for (const auto& r : Readers()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.what);
            Reset(kCapacity);
            chan.Feed(Reply(r.code, c.status, c.data(r)));
            ASSERT_EQ(Read(r), c.rc);
            if (c.rc == RC_OK) {
                EXPECT_EQ(out.count, c.delivered);
                // Shows only that a header was written; the decode tests above check its value.
                EXPECT_FALSE(HeadersUntouched());
                EXPECT_TRUE(RecordsUntouchedFrom(c.delivered * r.elemSize));
            } else {
                // The caller still sees its own capacity, and nothing else moved.
                EXPECT_EQ(out.count, kCapacity);
                EXPECT_TRUE(HeadersUntouched());
                EXPECT_TRUE(RecordsUntouchedFrom(0));
            }
        }
    }
}

TEST_F(Watches, CapacityLimitsAndLargestReplies)
{
    for (const auto& r : Readers()) {
        SCOPED_TRACE(r.name);
        chan.DiscardInput();  // the reply left behind by the previous row's time-out
        chan.writes.clear();
        // The largest capacity is sent as it stands; one above it is refused before the channel test.
        Reset(r.maxCapacity);
        // A reply without records is enough, since this step is about the capacity byte in the
        // request.
        chan.Feed(Reply(r.code, 0, Data(r, 0)));
        EXPECT_EQ(Read(r), RC_OK);
        ASSERT_EQ(chan.writes.size(), 1u);
        EXPECT_EQ(chan.writes[0], Frame(r.code, {r.maxCapacity}));
        // A capacity of 255 is the top of the byte, so the FIFO reader has no larger value to
        // refuse.
        if (r.maxCapacity < 255) {
            Reset(static_cast<uint8_t>(r.maxCapacity + 1));
            EXPECT_EQ(Read(r), RC_INVALID_PARAM);
            EXPECT_EQ(Read(r, other()), RC_INVALID_PARAM);
            EXPECT_EQ(out.count, r.maxCapacity + 1);
            // Both refused calls left the channel alone: the one write is that of the good call.
            EXPECT_EQ(chan.writes.size(), 1u);
        }
        // The most records a reply can carry: the length byte holds at most 254 data bytes.
        const auto most = static_cast<uint8_t>((254 - r.countAt - 1) / r.wireSize);
        // The quotient is 251 / 6 = 41 records for CR, 251 / 4 = 62 for Int and 249 for the FIFO.
        // For Int this equals the largest capacity; the others can ask for more than one reply
        // holds.
        Reset(r.maxCapacity);
        chan.Feed(Reply(r.code, 0, Data(r, most)));
        EXPECT_EQ(Read(r), RC_OK);
        EXPECT_EQ(out.count, most);
        EXPECT_TRUE(RecordsUntouchedFrom(most * r.elemSize));

        ExpectLimit(800, r.code, [&] {
            // The good read above left its record count here, so the capacity is put back before
            // each of the two timed calls.
            Reset(r.maxCapacity);
            return Read(r);
        });
    }
}

TEST_F(Watches, ArgumentChecks)
{
    struct Case {
        const char* what;
        bool nh, nc, nr;
    };
    const Case nulls[] = {{"null header", true, false, false},
                          {"null count", false, true, false},
                          {"null records", false, false, true}};
    for (const auto& r : Readers()) {
        for (const auto& c : nulls) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.what);
            Reset(1);
            // One pointer is null at a time, so each of the three tests is proved by itself and
            // not hidden by another.
            EXPECT_EQ(r.call(h(), out, c.nh, c.nc, c.nr), RC_INVALID_PARAM);
            EXPECT_EQ(r.call(other(), out, c.nh, c.nc, c.nr), RC_INVALID_PARAM);  // before the channel test
            EXPECT_EQ(r.call(-1, out, c.nh, c.nc, c.nr), RC_INVALID_HANDLE);
        }
        SCOPED_TRACE(r.name);
        Reset(1);
        EXPECT_EQ(Read(r, -1), RC_INVALID_HANDLE);
        EXPECT_EQ(Read(r, other()), RC_INVALID_HANDLE);
        NoChannel();
        EXPECT_EQ(Read(r), RC_INVALID_HANDLE);
        proto.Attach(&chan);
        // The capacity survives the refused calls, so a caller may retry without setting it again.
        EXPECT_EQ(out.count, 1);
        EXPECT_TRUE(HeadersUntouched());
    }
    EXPECT_TRUE(chan.written.empty());
}

}  // namespace
}  // namespace pelta::test
