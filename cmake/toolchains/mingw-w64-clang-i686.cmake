# Cross build of the Windows DLL for i686 with clang and lld on the Debian mingw-w64 runtime.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PELTA_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-clang-common.cmake)
