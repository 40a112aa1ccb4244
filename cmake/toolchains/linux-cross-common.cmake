# The cross build for ARM Linux shared by both targets, with Debian's cross compilers and the
# target architecture's multiarch -dev packages (scripts/setup.sh arm). The including file sets
# CMAKE_SYSTEM_PROCESSOR, PELTA_CROSS_TRIPLET (the GNU triplet), PELTA_DEB_ARCHITECTURE (Debian's
# name of the architecture) and PELTA_QEMU (qemu-user's program for it) first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PELTA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PELTA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PELTA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${PELTA_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The target's binutils: the export checks read the libraries with its nm and objdump.
set(CMAKE_NM ${PELTA_CROSS_TRIPLET}-nm CACHE FILEPATH "nm of the target")
set(CMAKE_OBJDUMP ${PELTA_CROSS_TRIPLET}-objdump CACHE FILEPATH "objdump of the target")
set(CMAKE_STRIP ${PELTA_CROSS_TRIPLET}-strip CACHE FILEPATH "strip of the target")
# Test programs run under qemu-user, which needs no binfmt_misc; so do the programs they start.
# The programs load the target's multiarch libc6 (/lib/${PELTA_CROSS_TRIPLET}, which the -dev
# packages bring) and must run under that libc's own loader. With -L /usr/${PELTA_CROSS_TRIPLET}
# qemu gives them the cross sysroot's loader, of another Debian revision of glibc, and the first
# pthread_create spins for ever.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELTA_QEMU} -L /)
# pkg-config answers for the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PELTA_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
# Installed under /usr (a .deb), the libraries, their CMake package and .pc files go to the target's
# multiarch directory, as Debian's own do; GNUInstallDirs picks that directory for native builds only.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${PELTA_CROSS_TRIPLET} CACHE PATH "Object code libraries (lib)")
endif()
