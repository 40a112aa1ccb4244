// Numbers, hex and passwords.
#include <gtest/gtest.h>

#include "client_os.h"
#include "client_parse.h"

#include <cstdlib>

namespace {

TEST(Parse, Numbers)
{
    struct Case {
        const char* text;
        std::optional<uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},         {"010", 10}, {"0x10", 16},       {"0XfF", 255}, {"18446744073709551615", UINT64_MAX},
        {"", {}},         {"0x", {}},  {"-1", {}},         {"+1", {}},    {" 1", {}},
        {"1 ", {}},       {"1e3", {}}, {"0x-1", {}},       {"12a", {}},   {"18446744073709551616", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client::ParseNumber(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(Parse, RangesNameTheValueAndTheBounds)
{
    EXPECT_EQ(client::NumberIn("0x20", 1, 32, "the count"), 32u);
    try {
        client::NumberIn("33", 1, 32, "the count");
        FAIL();
    } catch (const client::ParseError& e) {
        EXPECT_STREQ(e.what(), "the count must be a number from 1 to 32 (decimal, or hex with 0x), not '33'");
    }
    EXPECT_EQ(client::NumberProblem("7", 1, 9), "");
    EXPECT_EQ(client::NumberProblem("10", 1, 9), "10 is out of range 1..9");
    EXPECT_EQ(client::NumberProblem("x", 1, 9), "'x' is not a number (decimal, or hex with 0x)");
}

TEST(Parse, HexAndPasswords)
{
    EXPECT_EQ(client::ParseHex("0x30 08:33-B2", "UII"), (std::vector<uint8_t>{0x30, 0x08, 0x33, 0xB2}));
    EXPECT_TRUE(client::ParseHex("", "UII").empty());
    EXPECT_THROW(client::ParseHex("123", "UII"), client::ParseError);
    EXPECT_THROW(client::ParseHex("zz", "UII"), client::ParseError);
    EXPECT_THROW(client::ParseHex("1 23", "UII"), client::ParseError) << "an odd group is not a byte";
    const uint8_t bytes[] = {0x0A, 0xBC};
    EXPECT_EQ(client::Hex(bytes, 2), "0ABC");
    EXPECT_EQ(client::Hex(bytes, 2, client::HexCase::Lower), "0abc");
    EXPECT_EQ(client::ParsePassword("DEADbeef"), (std::array<uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_THROW(client::ParsePassword("00"), client::ParseError);
}

TEST(Os, DevicePathsGetOneComNameEach)
{
    const std::string a = client::ComNameFor("/dev/pelta-test-a");
    const std::string b = client::ComNameFor("/dev/pelta-test-b");
    EXPECT_NE(a, b);
    EXPECT_EQ(client::ComNameFor("/dev/pelta-test-a"), a) << "a path already mapped keeps its name";
    EXPECT_GE(std::stoi(a.substr(3)), 200);
    EXPECT_EQ(client::DeviceOfCom(a), "/dev/pelta-test-a");
}

}  // namespace
