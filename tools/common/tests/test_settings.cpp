// The settings table: names are unique, and a set's values are checked against each field's range.
#include <gtest/gtest.h>

#include <set>

#include "client_parse.h"
#include "client_settings.h"

namespace {

TEST(Settings, OneEntryEachWithFieldsAndCalls)
{
    std::set<std::string> names;
    for (const auto& s : client::Settings()) {
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        EXPECT_FALSE(s.fields.empty()) << s.name;
        EXPECT_TRUE(s.get && s.set) << s.name;
        EXPECT_EQ(std::string(s.what).rfind("the ", 0), 0u) << s.name;
    }
    EXPECT_EQ(names.size(), 13u);
}

TEST(Settings, ValuesAreCheckedFieldByField)
{
    const auto& power = client::FindSetting("rf-power");
    EXPECT_EQ(client::SettingValuesOf(power, {"0x1E", "010"}), (client::SettingValues{30, 10}));
    const auto& sleep = client::FindSetting("sleep");
    EXPECT_EQ(client::SettingValuesOf(sleep, {"300"}).size(), 1u) << "the option byte may be left out";
    EXPECT_EQ(client::SettingValuesOf(sleep, {"300", "1"}).size(), 2u);
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"1"}, "rf-power takes first second"},
        {{"1", "2", "3"}, "rf-power takes first second"},
        {{"1", "256"}, "rf-power second must be a number from 0 to 255"},
    };
    for (const auto& [values, message] : bad) {
        try {
            client::SettingValuesOf(power, values);
            ADD_FAILURE() << message;
        } catch (const client::ParseError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    try {
        client::FindSetting("rf-powr");
        ADD_FAILURE();
    } catch (const client::ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("the settings are rf-power, frequency"), std::string::npos);
    }
}

}  // namespace
