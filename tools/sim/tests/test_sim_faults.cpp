// Fault rules and scenario files as text.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "sim_faults.h"

namespace sim {
namespace {

using Kind = FaultRule::Kind;

TEST(SimFaultText, RulesCarryTheirKindAndKeys)
{
    struct Case {
        const char* text;
        Kind kind;
        int32_t command;
        uint32_t nth, count, value, offset;
    };
    const Case cases[] = {
        {"noise", Kind::Noise, -1, 1, 1, 4, 3},  // noise defaults to four bytes
        {"badcheck:cmd=0x0005", Kind::BadCheck, 5, 1, 1, 0, 3},
        {"gap:offset=7,ms=250", Kind::Gap, -1, 1, 1, 250, 7},
        {"delay:value=1000,nth=3,count=0", Kind::Delay, -1, 3, 0, 1000, 3},
        {"status:cmd=0X3e,value=0x15", Kind::Status, 0x3E, 1, 1, 0x15, 3},
        {"statusframe:value=255", Kind::StatusFrame, -1, 1, 1, 255, 3},
        {"drop:offset=010", Kind::Drop, -1, 1, 1, 0, 10},  // a leading zero is still decimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FaultRule r = ParseFault(c.text);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.command, c.command);
        EXPECT_EQ(r.nth, c.nth);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_EQ(r.seen, 0u);
    }
}

TEST(SimFaultText, BadRulesThrowWithTheBadPartNamed)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "unknown kind"},
        {"nois", "unknown kind 'nois'"},
        {"noise:value", "'value' is not key=value"},
        {"noise:colour=red", "unknown key 'colour'"},
        {"status:value=256", "from 0 to 255"},
        {"delay:ms=600001", "from 0 to 600000"},
        {"drop:cmd=0x10000", "from 0 to 65535"},
        {"gap:offset=260", "from 0 to 259"},
        {"noise:nth=0", "counts from 1"},
        {"noise:value=-1", "must be a number"},
        {"noise:value= 1", "must be a number"},
        {"noise:value=0x", "must be a number"},
        {"noise:count=99999999999", "from 0 to 4294967295"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            ParseFault(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(SimFaultText, ScenarioSkipsCommentsAndBlanksAndNamesTheBadLine)
{
    std::istringstream good("# a scenario\n\n  noise:value=2   # two bytes\r\n\tdrop:offset=4\n#drop\n");
    const auto rules = ParseScenario(good);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].kind, Kind::Noise);
    EXPECT_EQ(rules[0].value, 2u);
    EXPECT_EQ(rules[1].kind, Kind::Drop);
    EXPECT_EQ(rules[1].offset, 4u);

    std::istringstream bad("noise\n# fine\nstatus:value=x\n");
    try {
        ParseScenario(bad);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("3: ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace sim
