# CPack: on Linux the Debian packages, one per install component (below); on Windows a ZIP per
# architecture (the DLLs, their import libraries, the .def files, the headers, the emulator, docs and
# examples) and a second ZIP with the DLLs' PDBs.
#   cmake --build BUILD --target package      or      cd BUILD && cpack
# The maintainer of the packages: packagers set PELTA_MAINTAINER ("Name <address>").
set(PELTA_MAINTAINER "the pelta developers <pelta@example.org>" CACHE STRING
    "Maintainer of the packages, as \"Name <address>\" (the Debian Maintainer field)")
set(CPACK_PACKAGE_NAME pelta)
set(CPACK_PACKAGE_VENDOR "the pelta developers")
set(CPACK_PACKAGE_CONTACT "${PELTA_MAINTAINER}")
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
  foreach(component Runtime SessionRuntime EpcRuntime Development Tools Docs Unspecified)
    cpack_add_component(${component} GROUP pelta)
  endforeach()
  cpack_add_component(Debug GROUP debug)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELTA_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A cross build's packages are of its target's architecture (the toolchain file names Debian's
  # name of it); dpkg-shlibdeps then looks for that architecture's libraries (DEB_HOST_ARCH, set
  # for cpack by the project's CPack file below) in the :ARCH packages installed here.
  if(CMAKE_CROSSCOMPILING AND PELTA_DEB_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PELTA_DEB_ARCHITECTURE})
    file(WRITE ${PROJECT_BINARY_DIR}/PeltaCPackOptions.cmake "set(ENV{DEB_HOST_ARCH} ${PELTA_DEB_ARCHITECTURE})\n")
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/PeltaCPackOptions.cmake)
  endif()
  # dpkg-shlibdeps finds pelta's own libraries in the build tree (they are in no installed package
  # yet); the packages that hold them are named in each package's own Depends below.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/src/epc)
  # Each library package writes its own shlibs file and the ldconfig trigger (below), in place of
  # CPack's, whose maintainer scripts call ldconfig themselves.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_STRIP_FILES ON)
  # A .deb installs under /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr so that the library
  # goes to the multiarch directory (lib/x86_64-linux-gnu) and the package files point there.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

  # Each package's copyright (machine-readable) and changelog, in /usr/share/doc/PACKAGE.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(PELTA_DEB_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  else()
    string(TIMESTAMP PELTA_DEB_DATE_EPOCH "%s" UTC)
  endif()
  execute_process(COMMAND date -u -R -d @${PELTA_DEB_DATE_EPOCH} OUTPUT_VARIABLE PELTA_DEB_DATE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  # A native package (its version has no Debian revision): changelog.gz.
  file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog
       "pelta (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}; CHANGELOG.md in libpelta-dev has the changes.\n\n"
       " -- ${PELTA_MAINTAINER}  ${PELTA_DEB_DATE}\n")
  execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/debian/changelog)

  # pelta_deb_package(COMPONENT PACKAGE SECTION SUMMARY DESCRIPTION [LIBRARY NAME] [DEPENDS PACKAGE...]):
  # the Debian package of an install component. Its Depends are what dpkg-shlibdeps finds and the
  # packages of pelta named here. A library package (LIBRARY NAME for libNAME.so.MAJOR) carries its
  # shlibs file and the ldconfig trigger. A new library is one more line (its component, its package
  # libNAME0, LIBRARY NAME), and its package among the DEPENDS of the packages that link it.
  set(PELTA_DEB_COMPONENTS "")
  macro(pelta_deb_package component package section summary description)
    cmake_parse_arguments(deb "" "LIBRARY" "DEPENDS" ${ARGN})
    string(TOUPPER ${component} deb_upper)
    set(CPACK_DEBIAN_${deb_upper}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${deb_upper}_PACKAGE_SECTION ${section})
    set(CPACK_DEBIAN_${deb_upper}_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_${deb_upper}_DESCRIPTION "${summary}\n${description}")
    set(deb_depends "")
    foreach(dep ${deb_DEPENDS})
      list(APPEND deb_depends "${dep} (>= ${PROJECT_VERSION})")
    endforeach()
    string(JOIN ", " CPACK_DEBIAN_${deb_upper}_PACKAGE_DEPENDS ${deb_depends})
    list(APPEND PELTA_DEB_COMPONENTS ${component})
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
    if(deb_LIBRARY)
      set(deb_control ${PROJECT_BINARY_DIR}/debian/${package})
      file(WRITE ${deb_control}/shlibs
           "${deb_LIBRARY} ${PROJECT_VERSION_MAJOR} ${package} (>= ${PROJECT_VERSION})\n")
      file(WRITE ${deb_control}/triggers "activate-noawait ldconfig\n")
      set(CPACK_DEBIAN_${deb_upper}_PACKAGE_CONTROL_EXTRA ${deb_control}/shlibs ${deb_control}/triggers)
    endif()
  endmacro()

  pelta_deb_package(Runtime libpelta0 libs "host library for a UHF RFID reader (compatible C API)"
                    " libpelta.so.0 drives a UHF RFID reader module over serial or TCP."
                    LIBRARY libpelta)
  pelta_deb_package(SessionRuntime libpelta-session0 libs "host library for UHF RFID readers (sessions)"
                    " libpelta-session.so.0 drives many readers in one process."
                    LIBRARY libpelta-session)
  pelta_deb_package(EpcRuntime libpelta-epc0 libs "GS1 tag data library (EPC, GS1 keys, Digital Link)"
                    " libpelta-epc.so.0 decodes and encodes EPC tag data (GS1 TDS)."
                    LIBRARY libpelta-epc)
  pelta_deb_package(Development libpelta-dev libdevel "development files of pelta"
                    " Headers, link files, CMake and pkg-config files, API man pages, guides."
                    DEPENDS libpelta0 libpelta-session0 libpelta-epc0)
  pelta_deb_package(Tools pelta-tools utils "reader console and reader emulator of pelta"
                    " pelta, the console of a UHF RFID reader, and pelta-sim, its emulator."
                    DEPENDS libpelta0 libpelta-session0 libpelta-epc0)
  pelta_deb_package(Gateway pelta-gateway net "MQTT gateway for a UHF RFID reader"
                    " pelta-gateway publishes a reader's tag reads to MQTT; with its unit."
                    DEPENDS libpelta0 libpelta-session0 libpelta-epc0)
  pelta_deb_package(Python python3-pelta python "Python 3 bindings of pelta"
                    " The pelta package for Python 3, on the installed libpelta and libpelta-epc."
                    DEPENDS libpelta0 libpelta-epc0)
  # The package loads the libraries with ctypes: dpkg-shlibdeps sees no link to them.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, ${CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)

  # The man pages compressed, as Debian installs them, once each component's pages are in: the
  # script runs at the end of the top directory's install rules.
  function(pelta_gzip_man_pages)
    foreach(component Docs Tools Gateway)
      install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/PeltaGzipMan.cmake COMPONENT ${component})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pelta_gzip_man_pages)

  # One package per component, each a group of its own; the guides (Docs) go with libpelta-dev.
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL ${PELTA_DEB_COMPONENTS} Docs)
  include(CPack)
  foreach(component ${PELTA_DEB_COMPONENTS})
    cpack_add_component_group(${component})
    cpack_add_component(${component} GROUP ${component})
  endforeach()
  cpack_add_component(Docs GROUP Development)
endif()
