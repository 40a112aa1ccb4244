// Link strings as a table: what pelta_link_parse makes of each, and that a bad one opens nothing.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pelta/session.h"

namespace {

struct LinkCase {
    const char* text;
    int32_t rc;
    int32_t kind;
    const char* host;  // or the device
    uint16_t port;
};

// The cases of the session library beyond the shared table: Windows device paths, IPv6 forms,
// host names at their limits.
const LinkCase kCases[] = {
    {"tcp://[::ffff:127.0.0.1]:4001", RC_OK, PELTA_LINK_TCP, "::ffff:127.0.0.1", 4001},
    {"tcp://[2001:db8::8:800:200c:417a]", RC_OK, PELTA_LINK_TCP, "2001:db8::8:800:200c:417a", 4001},
    {"tcp://[1:2:3:4:5:6:7:8]:9", RC_OK, PELTA_LINK_TCP, "1:2:3:4:5:6:7:8", 9},
    {"tcp://[::]:1", RC_OK, PELTA_LINK_TCP, "::", 1},
    {"serial:\\\\.\\COM10", RC_OK, PELTA_LINK_SERIAL, "\\\\.\\COM10", 0},
    {"tcp://[1:2:3:4:5:6:7:8:9]", RC_INVALID_PARAM, PELTA_LINK_FAULT_HOST, nullptr, 0},
    {"tcp://[1::2::3]", RC_INVALID_PARAM, PELTA_LINK_FAULT_HOST, nullptr, 0},
    {"tcp://[12345::1]", RC_INVALID_PARAM, PELTA_LINK_FAULT_HOST, nullptr, 0},
    {"tcp://[1:2:3:4:5:6:7]", RC_INVALID_PARAM, PELTA_LINK_FAULT_HOST, nullptr, 0},
    {"tcp://[::1:]", RC_INVALID_PARAM, PELTA_LINK_FAULT_HOST, nullptr, 0},
    {"tcp://01.2.3.4", RC_INVALID_PARAM, PELTA_LINK_FAULT_HOST, nullptr, 0},
    {"tcp://reader-.dock", RC_INVALID_PARAM, PELTA_LINK_FAULT_HOST, nullptr, 0},
    {"tcp://host name", RC_INVALID_PARAM, PELTA_LINK_FAULT_HOST, nullptr, 0},
    {"tcp://127.0.0.1:40x1", RC_INVALID_PARAM, PELTA_LINK_FAULT_PORT, nullptr, 0},
    {"serial:COMX", RC_INVALID_PARAM, PELTA_LINK_FAULT_SERIAL, nullptr, 0},
    {"serial:COM-2", RC_INVALID_PARAM, PELTA_LINK_FAULT_SERIAL, nullptr, 0},
    {"serial:ttyUSB0", RC_INVALID_PARAM, PELTA_LINK_FAULT_SERIAL, nullptr, 0},
    {"serial:/", RC_INVALID_PARAM, PELTA_LINK_FAULT_SERIAL, nullptr, 0},
};

void Check(const char* text, int32_t rc, int32_t kindOrFault, const char* hostOrDevice, uint16_t port)
{
    SCOPED_TRACE(text);
    pelta_link_parts link;
    std::memset(&link, 0x5A, sizeof link);
    ASSERT_EQ(pelta_link_parse(text, &link), rc);
    if (rc != RC_OK) {
        EXPECT_EQ(link.fault, kindOrFault);
        EXPECT_EQ(link.kind, 0);
        return;
    }
    EXPECT_EQ(link.fault, 0);
    EXPECT_EQ(link.kind, kindOrFault);
    if (kindOrFault == PELTA_LINK_TCP) {
        EXPECT_STREQ(link.host, hostOrDevice);
        EXPECT_EQ(link.port, port);
    } else {
        EXPECT_STREQ(link.device, hostOrDevice);
    }
}

TEST(LinkStrings, TheSessionsOwnCases)
{
    for (const LinkCase& c : kCases) {
        Check(c.text, c.rc, c.kind, c.host, c.port);
    }
}

// The table that every parser of the grammar runs. The session library takes the URL forms
// only: the tools' older forms (tcp:HOST, sim) are no link to it.
TEST(LinkStrings, TheSharedTable)
{
    std::ifstream in(PELTA_LINK_URLS_JSON);
    ASSERT_TRUE(in) << "cannot read " << PELTA_LINK_URLS_JSON;
    const nlohmann::json table = nlohmann::json::parse(in);
    const std::map<std::string, int32_t> faults = {{"form", PELTA_LINK_FAULT_FORM},
                                                   {"host", PELTA_LINK_FAULT_HOST},
                                                   {"port", PELTA_LINK_FAULT_PORT},
                                                   {"serial", PELTA_LINK_FAULT_SERIAL}};
    int cases = 0;
    for (const auto& c : table.at("cases")) {
        const std::string input = c.at("input");
        ++cases;
        if (c.contains("error")) {
            Check(input.c_str(), RC_INVALID_PARAM, faults.at(c.at("error")), nullptr, 0);
        } else if (c.value("legacy", false)) {
            Check(input.c_str(), RC_INVALID_PARAM, PELTA_LINK_FAULT_FORM, nullptr, 0);
        } else if (c.at("kind") == "tcp") {
            Check(input.c_str(), RC_OK, PELTA_LINK_TCP, std::string(c.at("host")).c_str(), c.at("port"));
        } else {
            ASSERT_EQ(c.at("kind"), "serial") << input;
            Check(input.c_str(), RC_OK, PELTA_LINK_SERIAL, std::string(c.at("device")).c_str(), 0);
        }
    }
    EXPECT_GT(cases, 40);
}

TEST(LinkStrings, LongNamesAndNullsAreRefused)
{
    pelta_link_parts link{};
    EXPECT_EQ(pelta_link_parse(nullptr, &link), RC_INVALID_PARAM);
    EXPECT_EQ(link.fault, PELTA_LINK_FAULT_FORM);
    EXPECT_EQ(pelta_link_parse("tcp://127.0.0.1", nullptr), RC_INVALID_PARAM);
    const std::string longHost = "tcp://" + std::string(256, 'a');
    EXPECT_EQ(pelta_link_parse(longHost.c_str(), &link), RC_INVALID_PARAM);
    // A host name holds at most 253 characters in labels of at most 63.
    std::string longest;
    for (int i = 0; i < 4; ++i) {
        longest += std::string(i < 3 ? 63 : 61, 'a') + (i < 3 ? "." : "");
    }
    ASSERT_EQ(longest.size(), 253u);
    EXPECT_EQ(pelta_link_parse(("tcp://" + longest + ":9").c_str(), &link), RC_OK);
    EXPECT_EQ(std::strlen(link.host), 253u);
    EXPECT_EQ(pelta_link_parse(("tcp://" + longest + "a:9").c_str(), &link), RC_INVALID_PARAM);
    EXPECT_EQ(pelta_link_parse(("tcp://" + std::string(64, 'a')).c_str(), &link), RC_INVALID_PARAM);
    EXPECT_EQ(pelta_link_parse(("serial:/" + std::string(254, 'd')).c_str(), &link), RC_OK);
    EXPECT_EQ(pelta_link_parse(("serial:/" + std::string(255, 'd')).c_str(), &link), RC_INVALID_PARAM);
}

int OpenDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

TEST(LinkStrings, ABadStringOrOptionOpensNothing)
{
    const int before = OpenDescriptors();
    std::vector<std::string> badLinks;
    for (const LinkCase& c : kCases) {
        if (c.rc != RC_OK) {
            badLinks.push_back(c.text);
        }
    }
    for (const char* text : {"", "tcp:127.0.0.1:4001", "sim", "tcp://[::1]:0", "udp://127.0.0.1"}) {
        badLinks.push_back(text);
    }
    for (const std::string& text : badLinks) {
        SCOPED_TRACE(text);
        pelta_session* s = reinterpret_cast<pelta_session*>(0x1);
        EXPECT_EQ(pelta_session_open(text.c_str(), nullptr, &s), RC_INVALID_PARAM);
        EXPECT_EQ(s, reinterpret_cast<pelta_session*>(0x1));
    }
    pelta_session_options bad[5] = {};
    bad[0].size = 4;  // too short a record
    for (int i = 1; i < 5; ++i) {
        bad[i].size = sizeof(pelta_session_options);
    }
    bad[1].data_bits = 9;
    bad[2].parity = 'X';
    bad[3].stop_bits = 3;
    bad[4].reserved = 1;
    for (const pelta_session_options& o : bad) {
        pelta_session* s = nullptr;
        EXPECT_EQ(pelta_session_open("tcp://127.0.0.1:9", &o, &s), RC_INVALID_PARAM);
        EXPECT_EQ(s, nullptr);
    }
    pelta_session* s = nullptr;
    EXPECT_EQ(pelta_session_open(nullptr, nullptr, &s), RC_INVALID_PARAM);
    EXPECT_EQ(pelta_session_open("tcp://127.0.0.1", nullptr, nullptr), RC_INVALID_PARAM);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
