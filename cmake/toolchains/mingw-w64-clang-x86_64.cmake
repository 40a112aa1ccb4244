# Cross build of the Windows DLL for x86_64 with clang and lld on the Debian mingw-w64 runtime.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PELTA_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-clang-common.cmake)
