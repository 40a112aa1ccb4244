# CPack: a DEB on Linux (library, headers, pkg-config and CMake files, tools, docs and man pages in
# one package), a ZIP per architecture on Windows (the DLL, both import libraries, the .def, the
# headers, the tools, docs and examples) and a second ZIP with the DLL's debug info.
#   cmake --build BUILD --target package      or      cd BUILD && cpack
set(CPACK_PACKAGE_NAME pelta)
set(CPACK_PACKAGE_VENDOR "the pelta developers")
set(CPACK_PACKAGE_CONTACT "the pelta developers <pelta@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "pelta drives a UHF RFID reader module over a serial port or TCP through a plain C API: the\n"
    "reader's identity and settings, GB/T 29768 and ISO/IEC 18000-63 inventories, tag memory\n"
    "access, firmware update and diagnostics. With the reader emulator pelta-sim and the\n"
    "command-line tools.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  # Two archives: everything but the debug info, and the debug info alone.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_ARCHIVE_PELTA_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
  set(CPACK_ARCHIVE_DEBUG_FILE_NAME ${CPACK_PACKAGE_FILE_NAME}-debug)
  include(CPack)
  cpack_add_component_group(pelta)
  cpack_add_component_group(debug)
  foreach(component Runtime Development Tools Docs Unspecified)
    cpack_add_component(${component} GROUP pelta)
  endforeach()
  cpack_add_component(Debug GROUP debug)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_STRIP_FILES ON)
  # A .deb installs under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library
  # goes to the multiarch directory (lib/x86_64-linux-gnu) and the package files point there.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  include(CPack)
endif()
