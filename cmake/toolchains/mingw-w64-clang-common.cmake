# The mingw-w64 cross build with clang and lld, shared by both targets; the including file sets
# CMAKE_SYSTEM_PROCESSOR and PELTA_MINGW_PREFIX first. clang compiles and lld links against Debian's
# mingw-w64 runtime and the C++ library of its GCC of the POSIX thread model. Over the GCC build
# (mingw-w64-common.cmake) this gives the DLL a PDB that Visual Studio reads, Control Flow Guard,
# and a header time stamp taken from SOURCE_DATE_EPOCH.
set(CMAKE_SYSTEM_NAME Windows)
set(PELTA_MINGW_CLANG ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${PELTA_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${PELTA_MINGW_PREFIX})
set(CMAKE_RC_COMPILER ${PELTA_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${PELTA_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the target")
set(CMAKE_OBJCOPY llvm-objcopy CACHE FILEPATH "objcopy of the target")
set(CMAKE_STRIP llvm-strip CACHE FILEPATH "strip of the target")
set(CMAKE_AR llvm-ar CACHE FILEPATH "archiver")
set(CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "archive indexer")
set(CMAKE_DLLTOOL llvm-dlltool CACHE FILEPATH "dlltool of the target")

# Debian installs GCC's runtime under a version directory named 12-posix, which clang does not
# recognise as a GCC installation: its C++ headers and libraries are named here.
file(GLOB PELTA_MINGW_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${PELTA_MINGW_PREFIX}/*-posix)
list(SORT PELTA_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET PELTA_MINGW_GCC_DIRS 0 PELTA_MINGW_GCC_DIR)
set(PELTA_MINGW_CXX_FLAGS "-stdlib++-isystem ${PELTA_MINGW_GCC_DIR}/include/c++ \
-stdlib++-isystem ${PELTA_MINGW_GCC_DIR}/include/c++/${PELTA_MINGW_PREFIX} \
-stdlib++-isystem ${PELTA_MINGW_GCC_DIR}/include/c++/backward")
set(CMAKE_CXX_FLAGS_INIT "${PELTA_MINGW_CXX_FLAGS}")
# lld links; the static C++ runtime's thread-local storage emulation calls into winpthreads. -B
# makes clang take GCC's startup objects (crtbegin.o, crtend.o) over mingw-w64's: on i686 GCC's
# register the DWARF unwind tables, without which every C++ exception ends in abort().
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${PELTA_MINGW_GCC_DIR} -B${PELTA_MINGW_GCC_DIR}")
endforeach()
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,-Bstatic -lpthread")
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,-Bstatic -lpthread")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-target.cmake)
