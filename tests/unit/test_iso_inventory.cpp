// The inventory exchanges of both families: the starter, the tag report collector and the stop.
// The ISO and GB functions share one implementation, so every table runs under both codes.
#include <gtest/gtest.h>

#include "pelta.h"
#include "tag_support.h"

namespace pelta::test {
namespace {

struct Family {
    const char* name;
    uint16_t code;      // the starter's code, under which every report arrives
    uint16_t stopCode;
    int32_t (*start)(int32_t, uint8_t, uint32_t);
    int32_t (*collect)(int32_t, TagUiiRecord*, uint16_t);
    int32_t (*stop)(int32_t, uint16_t);
};

const Family kFamilies[] = {
    {"ISO", 0x005C, 0x005D, &Pelta_ISO_InventoryContinue, &Pelta_ISO_GetTagUii, &Pelta_ISO_InventoryStop},
    {"GB", 0x003C, 0x003D, &Pelta_GB_InventoryContinue, &Pelta_GB_GetTagUii, &Pelta_GB_InventoryStop},
};

using Inventory = TagTest;

TEST_F(Inventory, RequestsAreExactlyTheseBytes)
{
    struct Case {
        const char* what;
        std::function<int32_t(int32_t)> call;
        Bytes frame;
    };
    const Case cases[] = {
        {"ISO start", [](int32_t hd) { return Pelta_ISO_InventoryContinue(hd, 0x01, 100); },
         {0xBD, 0x00, 0x5C, 0x05, 0x01, 0x00, 0x00, 0x00, 0x64, 0x81}},
        {"GB start", [](int32_t hd) { return Pelta_GB_InventoryContinue(hd, 0x01, 100); },
         {0xBD, 0x00, 0x3C, 0x05, 0x01, 0x00, 0x00, 0x00, 0x64, 0xE1}},
        {"ISO stop", [](int32_t hd) { return Pelta_ISO_InventoryStop(hd, 100); }, {0xBD, 0x00, 0x5D, 0x00, 0xE0}},
        {"GB stop", [](int32_t hd) { return Pelta_GB_InventoryStop(hd, 100); }, {0xBD, 0x00, 0x3D, 0x00, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptChannel& line = Line();
        c.call(h());
        EXPECT_EQ(line.written, c.frame);
    }
}

TEST_F(Inventory, StartersWriteTheirFrameAndReadNothing)
{
    CheckStarters({
        {"ISO", [](int32_t hd) { return Pelta_ISO_InventoryContinue(hd, 0xA7, 0x11223344); }, 0x005C,
         {0xA7, 0x11, 0x22, 0x33, 0x44}},
        {"GB", [](int32_t hd) { return Pelta_GB_InventoryContinue(hd, 0xA7, 0x11223344); }, 0x003C,
         {0xA7, 0x11, 0x22, 0x33, 0x44}},
    });
}

TEST_F(Inventory, NullRecordIsTestedAfterTheHandle)
{
    CheckArguments({
        {"ISO null record", [](int32_t hd) { return Pelta_ISO_GetTagUii(hd, nullptr, 100); }, RC_INVALID_PARAM,
         RC_INVALID_HANDLE},
        {"GB null record", [](int32_t hd) { return Pelta_GB_GetTagUii(hd, nullptr, 100); }, RC_INVALID_PARAM,
         RC_INVALID_HANDLE},
    });
}

TEST_F(Inventory, CollectorTakesOneReportAndFillsOnlyItsLayout)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        for (uint8_t n : {uint8_t{0}, uint8_t{12}, uint8_t{243}}) {
            SCOPED_TRACE(n);
            Guarded<sizeof(TagUiiRecord)> rec;
            const Bytes next = Report(f.code, 4, 0x90);  // queued behind, left for the next call
            const Seen s = Collect(Cat({Report(f.code, n), next}),
                                   [&](int32_t hd) { return f.collect(hd, rec.as<TagUiiRecord>(), 100); });
            ASSERT_EQ(s.rc, RC_OK);
            EXPECT_EQ(s.pending, next.size());
            EXPECT_EQ(s.discards, 0u);
            const TagUiiRecord* r = rec.as<TagUiiRecord>();
            EXPECT_EQ(r->first, 0x0102);
            EXPECT_EQ(r->second, 0x0304);
            // The block, the UII length and the UII lie as the report carried them.
            const Bytes tail(rec.raw + 4, rec.raw + 11 + n);
            EXPECT_EQ(tail, TagPart(n, 0x40));
            EXPECT_TRUE(rec.UntouchedFrom(11u + n)) << "written at " << rec.FirstWrittenFrom(11u + n);
        }
    }
}

TEST_F(Inventory, CollectorRejectsMalformedReports)
{
    struct Case {
        const char* what;
        uint8_t status;
        Bytes data;
        int32_t rc;
    };
    Bytes wrongLength = Cat({Sequence(10, 0x01), {0x00}, {0x55}});  // length byte 13, UII length 0
    Bytes overlong = Cat({Sequence(10, 0x01), {0x02}, {0x55}});      // UII length 2, one byte sent
    Bytes taggedFailure = Cat({Sequence(10, 0x01), {0x07}, Sequence(7, 0x30)});  // length byte 19
    const Case cases[] = {
        // A status alone is the reader's own report, and nothing queued is dropped.
        {"status 0x12 alone", 0x12, {}, RC_DEVICE_STATUS_12},
        {"status 0xFF alone", 0xFF, {}, RC_DEVICE_STATUS_FF},
        {"unknown status alone", 0x04, {}, 4},
        // Everything else that is not a whole report is malformed.
        {"status 0 alone", 0x00, {}, RC_BAD_REPLY},
        {"UII length short of the frame", 0x00, wrongLength, RC_BAD_REPLY},
        {"UII length past the frame", 0x00, overlong, RC_BAD_REPLY},
        {"whole report with a failure status", 0x12, taggedFailure, RC_BAD_REPLY},
        {"two data bytes", 0x00, {0x01, 0x02}, RC_BAD_REPLY},
    };
    for (const Family& f : kFamilies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            Guarded<sizeof(TagUiiRecord)> rec;
            const Bytes next = Report(f.code, 4);
            const Seen s = Collect(Cat({Reply(f.code, c.status, c.data), next}),
                                   [&](int32_t hd) { return f.collect(hd, rec.as<TagUiiRecord>(), 100); });
            EXPECT_EQ(s.rc, c.rc);
            EXPECT_TRUE(rec.UntouchedFrom(0));
            // A malformed frame drops the reports queued behind it; a status report does not.
            const bool malformed = c.rc == RC_BAD_REPLY;
            EXPECT_EQ(s.discards, malformed ? 1u : 0u);
            EXPECT_EQ(s.pending, malformed ? 0u : next.size());
        }
    }
}

TEST_F(Inventory, CollectorWaitsForItsCodeWithinTheCallersLimit)
{
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.name);
        Guarded<sizeof(TagUiiRecord)> rec;
        auto collect = [&](uint16_t limit) {
            return [&, limit](int32_t hd) { return f.collect(hd, rec.as<TagUiiRecord>(), limit); };
        };

        // Noise and the stop reply in front of the report are hunted through.
        Seen s = Collect(Cat({{0x00, 0xBD, 0x13}, Reply(f.stopCode, 0), Report(f.code, 2)}), collect(100));
        EXPECT_EQ(s.rc, RC_OK);
        EXPECT_EQ(rec.as<TagUiiRecord>()->uii_len, 2);

        Guarded<sizeof(TagUiiRecord)> fresh;
        std::memcpy(rec.raw, fresh.raw, sizeof rec.raw);
        const uint32_t t0 = FakeClock::now;
        s = Collect({}, collect(300));
        EXPECT_EQ(s.rc, RC_TIMEOUT);
        EXPECT_GT(FakeClock::now - t0, 300u);
        EXPECT_LE(FakeClock::now - t0, 350u);
        EXPECT_TRUE(rec.UntouchedFrom(0));

        // A spoiled check byte is refused by the hunt itself, which drops the rest of the input.
        s = Collect(Cat({Spoiled(Report(f.code, 2)), Report(f.code, 3)}), collect(100));
        EXPECT_EQ(s.rc, RC_BAD_REPLY);
        EXPECT_EQ(s.pending, 0u);
        EXPECT_TRUE(rec.UntouchedFrom(0));

        s = Collect(Report(f.code, 2), collect(0));
        EXPECT_EQ(s.rc, RC_INVALID_PARAM);
        EXPECT_EQ(s.reads, 0u);

        ScriptChannel& line = Line();
        line.Fail(RC_CONNECTION_RESET).Feed(Report(f.code, 2));
        EXPECT_EQ(f.collect(h(), rec.as<TagUiiRecord>(), 100), RC_CONNECTION_RESET);
        EXPECT_TRUE(rec.UntouchedFrom(0));
    }
}

TEST_F(Inventory, StopPassesOverReportsAndReportsOnlyTheStatus)
{
    struct Case {
        const char* what;
        uint8_t status;
        Bytes data;
        int32_t rc;
    };
    const Case cases[] = {
        {"status 0 alone", 0x00, {}, RC_OK},
        // The stop reply's length is not tested.
        {"status 0 with four data bytes", 0x00, {1, 2, 3, 4}, RC_OK},
        {"status 0x12", 0x12, {}, RC_DEVICE_STATUS_12},
        {"unknown status with data", 0x30, {1}, 0x30},
    };
    for (const Family& f : kFamilies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.what);
            ScriptChannel& line = Line();
            line.Feed(Cat({Report(f.code, 12), Report(f.code, 4), Reply(f.stopCode, c.status, c.data)}));
            EXPECT_EQ(f.stop(h(), 500), c.rc);
            EXPECT_EQ(line.written, Frame(f.stopCode, {}));
            EXPECT_EQ(line.Pending(), 0u);
        }

        SCOPED_TRACE(f.name);
        // A limit of 0 still sends the stop, then refuses to wait.
        ScriptChannel& zero = Line();
        zero.Feed(Reply(f.stopCode, 0));
        EXPECT_EQ(f.stop(h(), 0), RC_INVALID_PARAM);
        EXPECT_EQ(zero.written, Frame(f.stopCode, {}));
        EXPECT_EQ(zero.reads, 0u);

        // Reports alone never answer a stop.
        Line().Feed(Report(f.code, 4));
        const uint32_t t0 = FakeClock::now;
        EXPECT_EQ(f.stop(h(), 200), RC_TIMEOUT);
        EXPECT_GT(FakeClock::now - t0, 200u);
    }
}

}  // namespace
}  // namespace pelta::test
