# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# :arm64 -dev packages; test programs run under qemu-user-static, which needs no binfmt_misc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PELTA_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PELTA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PELTA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PELTA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${PELTA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /usr/${PELTA_CROSS_TRIPLET})
# pkg-config answers for the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PELTA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
