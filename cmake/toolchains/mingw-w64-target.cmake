# The parts of a mingw-w64 cross build that do not depend on the compiler: the target's root for
# find_*, and Wine to run the test programs. Included by mingw-w64-common.cmake (GCC) and
# mingw-w64-clang-common.cmake (clang and lld), after PELTA_MINGW_PREFIX is set.
set(CMAKE_FIND_ROOT_PATH /usr/${PELTA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
