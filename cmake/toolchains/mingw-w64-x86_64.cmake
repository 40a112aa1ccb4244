# Cross build of the Windows DLL for x86_64 with the Debian mingw-w64 compilers.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PELTA_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
