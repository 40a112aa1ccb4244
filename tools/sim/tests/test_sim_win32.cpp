// The Windows build end to end: pelta.dll against pelta-sim.exe over loopback, as a Windows
// developer runs them side by side.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pelta.h"

namespace {

using Bytes = std::vector<uint8_t>;

// pelta-sim.exe from the test's own directory, with its ready line read from a pipe; terminated
// at the end.
class SimExe {
public:
    // Returns only once the child has written a newline or its end of the pipe has closed. On
    // failure nothing is thrown: port stays 0, which the tests assert against before connecting.
    explicit SimExe(const std::wstring& args)
    {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring dir(self, n);
        // The + 1 keeps the trailing separator, so the file name can be appended directly.
        dir.resize(dir.find_last_of(L"\\/") + 1);
        std::wstring command = L"\"" + dir + L"pelta-sim.exe\" " + args;

        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
            return;
        }
        // The security attributes make both pipe ends inheritable, but the child needs only the
        // write end, so inheritance is taken off this one.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        // CreateProcessW may write into its command line buffer, hence data() on a non-const
        // string. Handle inheritance must be TRUE for the child to receive writeEnd.
        const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &m_process);
        // While the parent holds a write handle the pipe never reports its end, so a child that
        // exits without a newline would leave the ReadFile loop blocked forever.
        CloseHandle(writeEnd);
        if (started) {
            char c = 0;
            DWORD got = 0;
            while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
                line += c;
            }
        }
        CloseHandle(readEnd);
        const std::string prefix = "tcp 127.0.0.1:";
        if (line.rfind(prefix, 0) == 0) {
            port = static_cast<uint16_t>(std::stoi(line.substr(prefix.size())));
        }
    }
    ~SimExe()
    {
        if (m_process.hProcess != nullptr) {
            TerminateProcess(m_process.hProcess, 0);
            // TerminateProcess only starts the termination, so the wait gives the process up to 10
            // seconds to be gone.
            WaitForSingleObject(m_process.hProcess, 10000);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
    }
    // A copy would terminate the process and close its handles a second time.
    SimExe(const SimExe&) = delete;
    SimExe& operator=(const SimExe&) = delete;

    std::string line;
    uint16_t port = 0;

private:
    PROCESS_INFORMATION m_process{};
};

TEST(SimWin32, DllReadsIdentityAndInventoriesTheEmulatorsTags)
{
    SimExe sim(L"--tcp 0 --iso-tags 3 --status-word 0x0A0B");
    ASSERT_NE(sim.port, 0) << "ready line: '" << sim.line << "'";

    int32_t h = -1;
    ASSERT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", sim.port, 5000), RC_OK);
    ReaderInfo info{};
    ASSERT_EQ(Pelta_GRL_GetInfo(h, &info), RC_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.block_a)), "PELTA-SIM UHF");
    uint16_t status = 0;
    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_OK);
    EXPECT_EQ(status, 0x0A0B);

    // A continuous inventory reports the three tags over and over until the stop.
    ASSERT_EQ(Pelta_ISO_InventoryContinue(h, 0x01, 0), RC_OK);
    std::set<Bytes> seen;
    // Nine reads leave room for repeats, which the set folds together by UII bytes.
    for (int i = 0; i < 9; ++i) {
        TagUiiRecord rec{};
        ASSERT_EQ(Pelta_ISO_GetTagUii(h, &rec, 3000), RC_OK);
        EXPECT_EQ(rec.uii_len, 12);
        seen.insert(Bytes(rec.uii, rec.uii + rec.uii_len));
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(Pelta_ISO_InventoryStop(h, 3000), RC_OK);
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

TEST(SimWin32, SecondClientIsClosedWhileTheFirstIsServed)
{
    SimExe sim(L"--tcp 0");
    ASSERT_NE(sim.port, 0) << "ready line: '" << sim.line << "'";
    int32_t h = -1;
    ASSERT_EQ(Pelta_GRL_OpenNetConnection(&h, "127.0.0.1", sim.port, 5000), RC_OK);
    uint16_t status = 0;
    // A completed exchange shows that the first client is being served before the second connects.
    ASSERT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_OK);

    WSADATA wsa{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(sim.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The TCP stack can complete a connect before the server acts on it, so success here proves
    // little; the recv below decides.
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const DWORD limitMs = 10000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
    char c = 0;
    const int n = recv(s, &c, 1, 0);
    // 0 is an orderly close and WSAECONNRESET an abrupt one. A receive timeout gives a different
    // error and fails the check.
    EXPECT_TRUE(n == 0 || (n < 0 && WSAGetLastError() == WSAECONNRESET)) << "closed, not left waiting: " << n;
    closesocket(s);
    WSACleanup();

    EXPECT_EQ(Pelta_GRL_GetDeviceSta(h, &status), RC_OK) << "the first client keeps its link";
    EXPECT_EQ(Pelta_GRL_CloseDevice(h), RC_OK);
}

}  // namespace
