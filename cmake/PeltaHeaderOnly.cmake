# pelta_header_only(TARGET HEADER...): an interface target for a header-only library that Debian
# installs under /usr/include (CLI11, {fmt}, nlohmann-json), for a cross build. TARGET names only the
# folder of each HEADER (CLI/CLI.hpp: CLI), through a link in the build tree, and never /usr/include
# itself, which holds the host's C library.
include_guard(GLOBAL)

function(pelta_header_only target)
  set(dir ${PROJECT_BINARY_DIR}/header-only/${target})
  file(MAKE_DIRECTORY ${dir})
  foreach(header ${ARGN})
    string(MAKE_C_IDENTIFIER "PELTA_HEADER_${header}" var)
    find_path(${var} ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
    string(REGEX REPLACE "/.*" "" top ${header})
    file(CREATE_LINK ${${var}}/${top} ${dir}/${top} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${dir})
endfunction()
