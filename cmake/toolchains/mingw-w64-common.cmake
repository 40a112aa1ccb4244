# The mingw-w64 cross build shared by both targets; the including file sets CMAKE_SYSTEM_PROCESSOR
# and PELTA_MINGW_PREFIX first. Debian's compilers of the POSIX thread model are used.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PELTA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELTA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PELTA_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${PELTA_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the target")
# The binutils that split the debug info off the DLL and write the MSVC import library. The
# compilers' "-posix" suffix keeps CMake from deriving these names itself.
set(CMAKE_OBJCOPY ${PELTA_MINGW_PREFIX}-objcopy CACHE FILEPATH "objcopy of the target")
set(CMAKE_STRIP ${PELTA_MINGW_PREFIX}-strip CACHE FILEPATH "strip of the target")
set(CMAKE_DLLTOOL ${PELTA_MINGW_PREFIX}-dlltool CACHE FILEPATH "dlltool of the target")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake)
