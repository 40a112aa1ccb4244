// pelta-session.dll under Wine: several sessions over TCP from threads of their own, several over
// COM ports that pty_bridge.py maps to emulators on ptys, the cancel of a wait over TCP and over a
// bridged COM port, and the DLL's exports.
#include "win32_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pelta/session.h"

namespace pelta::test {
namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string TcpLink(uint16_t port)
{
    return "tcp://127.0.0.1:" + std::to_string(port);
}

TEST(SessionDll, ExportsTheSessionNamesOnly)
{
    const HMODULE dll = LoadLibraryW(L"pelta-session.dll");
    ASSERT_NE(dll, nullptr);
    EXPECT_NE(GetProcAddress(dll, "pelta_session_open"), nullptr);
    EXPECT_NE(GetProcAddress(dll, "pelta_iso_get_tag_uiis"), nullptr);
    EXPECT_EQ(GetProcAddress(dll, "Pelta_GRL_GetInfo"), nullptr);
    EXPECT_TRUE(FreeLibrary(dll));
}

// Four sessions, each with its own reader's end and its own status word, used at once.
TEST(SessionDll, SeveralSessionsAtOnce)
{
    StartSockets();
    constexpr int kSessions = 4;
    constexpr int kCalls = 25;
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < kSessions; ++i) {
        listeners.push_back(std::make_unique<Listener>());
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            pelta_session* s = nullptr;
            if (pelta_session_open(TcpLink(listeners[size_t(i)]->port()).c_str(), nullptr, &s) != RC_OK) {
                wrong += kCalls;
                return;
            }
            Peer reader = listeners[size_t(i)]->Accept();
            std::thread answer([&] {
                for (int c = 0; c < kCalls; ++c) {
                    if (reader.Receive(5) != Frame(0x0002, {})) {
                        return;
                    }
                    reader.Send(Reply(0x0002, 0x00, {uint8_t(0x10 + i), uint8_t(c)}));
                }
            });
            for (int c = 0; c < kCalls; ++c) {
                uint16_t status = 0;
                const int32_t rc = pelta_grl_get_device_sta(s, &status);
                wrong += rc != RC_OK || status != uint16_t((0x10 + i) << 8 | c);
            }
            answer.join();
            pelta_session_close(s);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong, 0);
}

// A collector waits for a report that never comes; the cancel from another thread ends it.
void CancelACollector(pelta_session* s)
{
    int32_t rc = RC_OK;
    std::atomic<int64_t> ended{0};
    std::thread caller([&] {
        TagUiiRecord r;
        rc = pelta_iso_get_tag_uii(s, &r, 20000);
        ended = NowMs();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t cancelled = NowMs();
    EXPECT_EQ(pelta_session_cancel(s), RC_OK);
    caller.join();
    EXPECT_EQ(rc, PELTA_CANCELLED);
    // A loose bound: the wait ended at the cancel, not at its 20 s limit.
    EXPECT_LT(ended - cancelled, 500);
}

TEST(SessionDll, CancelOverTcp)
{
    StartSockets();
    Listener listener;
    pelta_session* s = nullptr;
    ASSERT_EQ(pelta_session_open(TcpLink(listener.port()).c_str(), nullptr, &s), RC_OK);
    Peer reader = listener.Accept();
    CancelACollector(s);
    // The session works for the next call.
    std::thread answer([&] {
        if (reader.Receive(5) == Frame(0x0002, {})) {
            reader.Send(Reply(0x0002, 0x00, {0x12, 0x34}));
        }
    });
    uint16_t status = 0;
    EXPECT_EQ(pelta_grl_get_device_sta(s, &status), RC_OK);
    answer.join();
    EXPECT_EQ(status, 0x1234);
    EXPECT_EQ(pelta_session_close(s), RC_OK);
}

TEST(SessionDll, SerialSessionOnABridgedComPort)
{
    const std::string name = Env("PELTA_COM_PORT");
    const std::string peerPort = Env("PELTA_PEER_PORT");
    if (name.empty() || peerPort.empty()) {
        GTEST_SKIP() << "needs a COM port with a reader's end: run through pty_bridge.py";
    }
    StartSockets();
    Peer reader;
    ASSERT_TRUE(reader.Connect(static_cast<uint16_t>(std::stoi(peerPort))));
    ASSERT_EQ(reader.Receive(1), Bytes{'R'});
    pelta_session* s = nullptr;
    // The COM name as the session's link string gives it, and as a Windows device path.
    ASSERT_EQ(pelta_session_open(("serial:" + name).c_str(), nullptr, &s), RC_OK);
    CancelACollector(s);
    uint16_t status = 0;
    std::thread answer([&] {
        if (reader.Receive(5) == Frame(0x0002, {})) {
            reader.Send(Reply(0x0002, 0x00, {0x00, 0x42}));
        }
    });
    EXPECT_EQ(pelta_grl_get_device_sta(s, &status), RC_OK);
    answer.join();
    EXPECT_EQ(status, 0x0042);
    EXPECT_EQ(pelta_session_close(s), RC_OK);
    ASSERT_EQ(pelta_session_open(("serial:\\\\.\\" + name).c_str(), nullptr, &s), RC_OK);
    EXPECT_EQ(pelta_session_close(s), RC_OK);
    reader.Close();
}

// The COM ports that pty_bridge.py gave an emulator each (PELTA_SIM_COMS, "COM40,COM41").
std::vector<std::string> EmulatorComPorts()
{
    std::vector<std::string> ports;
    const std::string list = Env("PELTA_SIM_COMS");
    for (size_t at = 0; at < list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        ports.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return ports;
}

// A session on each of several COM ports, each port a pty with an emulator of its own at the
// serial line rate, all inventories at once from threads of their own: each session gets every
// report of its own reader's tags and none of another's.
TEST(SessionDll, SeveralComPortsAtOnce)
{
    const std::vector<std::string> ports = EmulatorComPorts();
    if (ports.size() < 2) {
        GTEST_SKIP() << "needs COM ports with an emulator each: run through pty_bridge.py --sim";
    }
    constexpr int kTags = 4;  // each emulator's, as pty_bridge.py starts it
    constexpr int kRounds = 10;
    const size_t n = ports.size();
    std::vector<int> reports(n, 0);
    std::vector<int> foreign(n, 0);
    std::vector<int32_t> ends(n, RC_OK);
    std::atomic<size_t> opened{0};
    std::vector<std::thread> threads;
    for (size_t e = 0; e < n; ++e) {
        threads.emplace_back([&, e] {
            pelta_session* s = nullptr;
            const int32_t rc = pelta_session_open(("serial:" + ports[e]).c_str(), nullptr, &s);
            ++opened;
            if (rc != RC_OK) {
                ends[e] = rc;
                return;
            }
            while (opened.load() < n) {  // all inventories run together
                std::this_thread::yield();
            }
            ends[e] = pelta_iso_inventory_continue(s, 0, kRounds);
            TagUiiRecord records[16];
            while (ends[e] == RC_OK) {
                uint32_t count = 0;
                ends[e] = pelta_iso_get_tag_uiis(s, records, 16, &count, 3000);
                for (uint32_t i = 0; i < count; ++i) {
                    // The emulator's number sits in UII bytes 4 and 5.
                    const TagUiiRecord& r = records[i];
                    foreign[e] += r.uii_len != 12 || size_t(r.uii[4] << 8 | r.uii[5]) != e;
                    ++reports[e];
                }
            }
            pelta_session_close(s);
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (size_t e = 0; e < n; ++e) {
        SCOPED_TRACE(ports[e]);
        // The inventory's end: the reader reports its rounds done.
        EXPECT_EQ(ends[e], RC_DEVICE_STATUS_22);
        EXPECT_EQ(reports[e], kTags * kRounds);
        EXPECT_EQ(foreign[e], 0);
    }
}

}  // namespace
}  // namespace pelta::test
