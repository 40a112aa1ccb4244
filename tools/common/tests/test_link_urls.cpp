// The shared table of link strings: every case parses to what it says, or fails in the part it names.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "client_link.h"

namespace {

using nlohmann::json;

json Table()
{
    std::ifstream in(PELTA_LINK_URLS);
    EXPECT_TRUE(in) << PELTA_LINK_URLS;
    return json::parse(in);
}

TEST(LinkUrls, EveryCaseOfTheSharedTable)
{
    const json table = Table();
    ASSERT_EQ(table.at("default_tcp_port").get<int>(), client::kDefaultTcpPort);
    ASSERT_GT(table.at("cases").size(), 20u);
    for (const json& c : table.at("cases")) {
        const std::string input = c.at("input");
        SCOPED_TRACE("input '" + input + "'");
        if (c.contains("error")) {
            try {
                const client::Link link = client::ParseLink(input);
                ADD_FAILURE() << "parsed as " << link.Url() << ", not refused";
            } catch (const client::LinkError& e) {
                EXPECT_EQ(e.category, c.at("error").get<std::string>()) << e.what();
                EXPECT_NE(std::string(e.what()).find('\''), std::string::npos) << "names the text: " << e.what();
            }
            continue;
        }
        client::Link link;
        ASSERT_NO_THROW(link = client::ParseLink(input));
        EXPECT_EQ(client::KindName(link.kind), c.at("kind").get<std::string>());
        EXPECT_EQ(link.legacy, c.value("legacy", false));
        EXPECT_EQ(link.ipv6, c.value("ipv6", false));
        if (c.at("kind") == "tcp") {
            EXPECT_EQ(link.host, c.at("host").get<std::string>());
            EXPECT_EQ(link.port, c.at("port").get<int>());
        } else if (c.at("kind") == "serial") {
            EXPECT_EQ(link.device, c.at("device").get<std::string>());
        } else {
            EXPECT_EQ(link.simOptions, c.at("options").get<std::string>());
        }
        // The URL form of a parsed link parses to the same link.
        const client::Link again = client::ParseLink(link.Url());
        EXPECT_EQ(again.Url(), link.Url());
    }
}

TEST(LinkUrls, ShortFormsOfTheConsoleOptions)
{
    EXPECT_EQ(client::ParseTcp("localhost").Url(), "tcp://localhost:4001");
    EXPECT_EQ(client::ParseTcp("127.0.0.2:5000").Url(), "tcp://127.0.0.2:5000");
    EXPECT_EQ(client::ParseTcp("tcp://[::1]:7").Url(), "tcp://[::1]:7");
    EXPECT_EQ(client::ParseSerial("/dev/ttyUSB0").Url(), "serial:/dev/ttyUSB0");
    EXPECT_EQ(client::ParseSerial("COM4").Url(), "serial:COM4");
    EXPECT_THROW(client::ParseTcp("127.0.0.2:x"), client::LinkError);
    EXPECT_THROW(client::ParseSerial("com4"), client::LinkError);
    EXPECT_THROW(client::ParseSerial(""), client::LinkError);
}

}  // namespace
