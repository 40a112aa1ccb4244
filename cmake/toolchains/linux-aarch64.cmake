# Cross build for 64-bit ARM Linux (Debian arm64) with g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PELTA_CROSS_TRIPLET aarch64-linux-gnu)
set(PELTA_DEB_ARCHITECTURE arm64)
set(PELTA_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
