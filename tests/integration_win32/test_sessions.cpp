// pelta-session.dll under Wine: several sessions over TCP from threads of their own, the cancel of
// a wait over TCP and over a COM port that pty_bridge.py maps to a pty, and the DLL's exports.
#include "win32_support.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelta::test
