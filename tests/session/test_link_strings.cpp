// Link strings as a table: what pelta_link_parse makes of each, and that a bad one opens nothing.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>

#include "pelta/session.h"

namespace {

struct LinkCase {
    const char* text;
    int32_t rc;
    int32_t kind;
    const char* host;  // or the device
    uint16_t port;
};

const LinkCase kCases[] = {
    {"tcp://127.0.0.1:4001", RC_OK, PELTA_LINK_TCP, "127.0.0.1", 4001},
    {"tcp://127.0.0.1", RC_OK, PELTA_LINK_TCP, "127.0.0.1", 4001},
    {"tcp://localhost:5000", RC_OK, PELTA_LINK_TCP, "localhost", 5000},
    {"tcp://reader-3.dock.example", RC_OK, PELTA_LINK_TCP, "reader-3.dock.example", 4001},
    {"tcp://[::1]", RC_OK, PELTA_LINK_TCP, "::1", 4001},
    {"tcp://[::1]:65535", RC_OK, PELTA_LINK_TCP, "::1", 65535},
    {"tcp://[fe80::1:2]:1", RC_OK, PELTA_LINK_TCP, "fe80::1:2", 1},
    {"tcp://[::ffff:127.0.0.1]:4001", RC_OK, PELTA_LINK_TCP, "::ffff:127.0.0.1", 4001},
    {"serial:COM3", RC_OK, PELTA_LINK_SERIAL, "COM3", 0},
    {"serial:COM12", RC_OK, PELTA_LINK_SERIAL, "COM12", 0},
    {"serial:/dev/ttyUSB0", RC_OK, PELTA_LINK_SERIAL, "/dev/ttyUSB0", 0},
    {"serial:/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", RC_OK, PELTA_LINK_SERIAL,
     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", 0},
    {"serial:\\\\.\\COM10", RC_OK, PELTA_LINK_SERIAL, "\\\\.\\COM10", 0},
    // Bad strings.
    {"", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://:4001", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://127.0.0.1:", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://127.0.0.1:0", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://127.0.0.1:65536", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://127.0.0.1:40x1", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://127.0.0.1:4001/", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://::1", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://::1:4001", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://[::1", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://[]:4001", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://[not-an-address]:4001", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://[::1]4001", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp://host name", RC_INVALID_PARAM, 0, nullptr, 0},
    {"tcp:127.0.0.1:4001", RC_INVALID_PARAM, 0, nullptr, 0},  // the tools' legacy form
    {"TCP://127.0.0.1", RC_INVALID_PARAM, 0, nullptr, 0},
    {"udp://127.0.0.1", RC_INVALID_PARAM, 0, nullptr, 0},
    {"serial:", RC_INVALID_PARAM, 0, nullptr, 0},
    {"serial:COM", RC_INVALID_PARAM, 0, nullptr, 0},
    {"serial:COM0", RC_INVALID_PARAM, 0, nullptr, 0},
    {"serial:COMX", RC_INVALID_PARAM, 0, nullptr, 0},
    {"serial:com3", RC_INVALID_PARAM, 0, nullptr, 0},
    {"serial:COM-2", RC_INVALID_PARAM, 0, nullptr, 0},
    {"serial:ttyUSB0", RC_INVALID_PARAM, 0, nullptr, 0},
    {"serial:/", RC_INVALID_PARAM, 0, nullptr, 0},
    {"sim", RC_INVALID_PARAM, 0, nullptr, 0},
};

TEST(LinkStrings, TableOfCases)
{
    for (const LinkCase& c : kCases) {
        SCOPED_TRACE(c.text);
        pelta_link_parts link;
        std::memset(&link, 0x5A, sizeof link);
        ASSERT_EQ(pelta_link_parse(c.text, &link), c.rc);
        if (c.rc != RC_OK) {
            continue;
        }
        EXPECT_EQ(link.kind, c.kind);
        if (c.kind == PELTA_LINK_TCP) {
            EXPECT_STREQ(link.host, c.host);
            EXPECT_EQ(link.port, c.port);
        } else {
            EXPECT_STREQ(link.device, c.host);
        }
    }
}

TEST(LinkStrings, LongNamesAndNullsAreRefused)
{
    pelta_link_parts link{};
    EXPECT_EQ(pelta_link_parse(nullptr, &link), RC_INVALID_PARAM);
    EXPECT_EQ(pelta_link_parse("tcp://127.0.0.1", nullptr), RC_INVALID_PARAM);
    const std::string longHost = "tcp://" + std::string(256, 'a');
    EXPECT_EQ(pelta_link_parse(longHost.c_str(), &link), RC_INVALID_PARAM);
    const std::string fits = "tcp://" + std::string(255, 'a') + ":9";
    EXPECT_EQ(pelta_link_parse(fits.c_str(), &link), RC_OK);
    EXPECT_EQ(std::strlen(link.host), 255u);
    const std::string longPath = "serial:/" + std::string(255, 'd');
    EXPECT_EQ(pelta_link_parse(longPath.c_str(), &link), RC_INVALID_PARAM);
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
    for (const LinkCase& c : kCases) {
        if (c.rc == RC_OK) {
            continue;
        }
        SCOPED_TRACE(c.text);
        pelta_session* s = reinterpret_cast<pelta_session*>(0x1);
        EXPECT_EQ(pelta_session_open(c.text, nullptr, &s), RC_INVALID_PARAM);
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
