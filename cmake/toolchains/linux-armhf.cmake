# Cross build for 32-bit ARM Linux with hardware floating point (Debian armhf: ARMv7, VFPv3-D16,
# Thumb-2) with g++-arm-linux-gnueabihf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PELTA_CROSS_TRIPLET arm-linux-gnueabihf)
set(PELTA_DEB_ARCHITECTURE armhf)
set(PELTA_QEMU qemu-arm-static)
# GCC notes, for every std::map iterator passed by value, that GCC 7.1 changed how such arguments
# are passed on 32-bit ARM: about mixing with code built by GCC 6 or older, not a fault.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
