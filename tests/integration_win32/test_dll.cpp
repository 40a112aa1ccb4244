// pelta.dll as an application loads it: by name, with its functions found through GetProcAddress.
// Winsock before windows.h.
#include "win32_support.h"

#include <gtest/gtest.h>

#include "pelta.h"

namespace pelta::test {
namespace {

using OpenNet = int32_t(PELTA_CALL*)(int32_t*, const char*, uint16_t, uint32_t);
using GetSta = int32_t(PELTA_CALL*)(int32_t, uint16_t*);
using Close = int32_t(PELTA_CALL*)(int32_t);

template <typename F>
F Find(HMODULE dll, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

TEST(Dll, LoadsAndServesACommand)
{
    const HMODULE dll = LoadLibraryW(L"pelta.dll");
    ASSERT_NE(dll, nullptr);

    // The two names of one entry point resolve to one address.
    EXPECT_NE(GetProcAddress(dll, "Pelta_GRL_SetRFIcReg"), nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll, "Pelta_GRL_SetRFIcReg")),
              reinterpret_cast<void*>(GetProcAddress(dll, "Pelta_GRL_GetRFIcReg")));
    // Only the library's own names are exported.
    EXPECT_EQ(GetProcAddress(dll, "DllMain"), nullptr);

    const auto open = Find<OpenNet>(dll, "Pelta_GRL_OpenNetConnection");
    const auto getStatus = Find<GetSta>(dll, "Pelta_GRL_GetDeviceSta");
    const auto close = Find<Close>(dll, "Pelta_GRL_CloseDevice");
    ASSERT_TRUE(open && getStatus && close);

    Listener listener;
    int32_t handle = -1;
    ASSERT_EQ(open(&handle, "127.0.0.1", listener.port(), 2000), RC_OK);
    Peer reader = listener.Accept();
    ASSERT_TRUE(reader.IsOpen());
    uint16_t status = 0;
    EXPECT_EQ(AnsweredCall(reader, Frame(0x0002, {}), Reply(0x0002, 0x00, {0x0A, 0x0B}),
                           [&] { return getStatus(handle, &status); }),
              RC_OK);
    EXPECT_EQ(status, 0x0A0B);
    EXPECT_EQ(close(handle), RC_OK);
    EXPECT_EQ(getStatus(handle, &status), RC_INVALID_HANDLE);
    // The process keeps the library: unloading closes nothing, and the test has closed the link.
    EXPECT_TRUE(FreeLibrary(dll));
}

}  // namespace
}  // namespace pelta::test
