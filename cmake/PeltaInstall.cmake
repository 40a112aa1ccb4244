# Install rules: the libraries, their headers, the CMake package (pelta::pelta, pelta::session),
# pelta.pc and pelta-session.pc, the docs,
# the man pages and the examples' sources. Components: Runtime (the shared library), Development
# (headers, link files, package files), Tools, Docs, and Debug (the DLL's split-off debug info).
include(CMakePackageConfigHelpers)

set(PELTA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pelta CACHE STRING "Where peltaConfig.cmake is installed")
mark_as_advanced(PELTA_CMAKE_DIR)

# Each shared library is a component of its own (a Debian package per SONAME): Runtime (libpelta),
# SessionRuntime (libpelta-session), EpcRuntime (libpelta-epc). Their link files go to Development.
install(TARGETS pelta EXPORT peltaTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS pelta_session EXPORT peltaTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT SessionRuntime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT SessionRuntime NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/pelta.h ${PELTA_GENERATED_INCLUDE}/pelta_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
# libpelta-epc, in the same CMake package as pelta::epc.
install(TARGETS pelta-epc EXPORT peltaTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT EpcRuntime
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT EpcRuntime NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/pelta/epc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pelta
        COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/include/pelta/session.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pelta
        COMPONENT Development)

if(WIN32)
  # The export table and the MSVC import library beside the MinGW one (libpelta.dll.a).
  install(FILES ${PELTA_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME pelta.def COMPONENT Development)
  install(FILES ${PELTA_SESSION_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  if(PELTA_MSVC_IMPORT_LIB)
    install(FILES ${PELTA_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  endif()
  if(PELTA_DLL_DEBUG_FILE)
    install(FILES ${PELTA_DLL_DEBUG_FILE} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Debug)
  endif()
  if(PELTA_SESSION_MSVC_IMPORT_LIB)
    install(FILES ${PELTA_SESSION_MSVC_IMPORT_LIB} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
  endif()
  if(PELTA_SESSION_DLL_DEBUG_FILE)
    install(FILES ${PELTA_SESSION_DLL_DEBUG_FILE} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Debug)
  endif()
endif()

install(EXPORT peltaTargets NAMESPACE pelta:: DESTINATION ${PELTA_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/peltaConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/peltaConfig.cmake INSTALL_DESTINATION ${PELTA_CMAKE_DIR}
                              PATH_VARS CMAKE_INSTALL_LIBDIR)
# Compatible within one major version, as the SONAME is: find_package(pelta 0.2) takes any 0.x
# from 0.2 on and refuses 1.0. The version file also refuses a library of the other word size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/peltaConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/peltaConfig.cmake ${PROJECT_BINARY_DIR}/peltaConfigVersion.cmake
        DESTINATION ${PELTA_CMAKE_DIR} COMPONENT Development)

# pelta.pc is written at install time, for the prefix actually installed to (cmake --install
# --prefix, CPack). In the Windows ZIP, which is unpacked anywhere, its paths are relative to the
# file itself.
if(WIN32)
  set(PELTA_PC_RELOCATABLE ON)
else()
  set(PELTA_PC_RELOCATABLE OFF)
endif()
foreach(pc pelta pelta-session)
  install(CODE "
    set(PELTA_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in\")
    set(PELTA_PC_OUTPUT \"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\")
    set(PELTA_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(PELTA_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PELTA_PC_RELOCATABLE ${PELTA_PC_RELOCATABLE})
    set(PELTA_PC_VERSION \"${PROJECT_VERSION}\")
    set(PELTA_PC_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/PeltaPkgConfig.cmake\")
  " COMPONENT Development)
endforeach()
install(CODE "
  set(PELTA_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/pelta-epc.pc.in\")
  set(PELTA_PC_OUTPUT \"${PROJECT_BINARY_DIR}/pkgconfig/pelta-epc.pc\")
  set(PELTA_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PELTA_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PELTA_PC_RELOCATABLE ${PELTA_PC_RELOCATABLE})
  set(PELTA_PC_VERSION \"${PROJECT_VERSION}\")
  set(PELTA_PC_DESCRIPTION \"GS1 EPC tag data: binary schemes, EPC URIs, element strings, Digital Link\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/PeltaPkgConfig.cmake\")
" COMPONENT Development)

# Docs: the guides and the API man pages when the docs target exists (it is not built by default:
# build it before installing to ship them). The guide of a program goes with the program, and only
# where the program is built: the Windows ZIP has no console, gateway or Python package, and so none
# of their guides. Each program installs its own man page.
set(PELTA_PROGRAM_GUIDES console.md emulator.md gateway.md python.md)
file(GLOB PELTA_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/*.md)
list(TRANSFORM PELTA_PROGRAM_GUIDES PREPEND ${PROJECT_SOURCE_DIR}/docs/ OUTPUT_VARIABLE PELTA_PROGRAM_GUIDE_PATHS)
list(REMOVE_ITEM PELTA_DOC_PAGES ${PELTA_PROGRAM_GUIDE_PATHS})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PELTA_DOC_PAGES}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Docs)
# The programs' targets are defined after this file is read: look for them at the end of the directory.
function(pelta_install_program_guides)
  foreach(guide_target_component console.md:pelta-console:Tools emulator.md:pelta-sim:Tools
                                 gateway.md:pelta-gateway:Gateway)
    string(REPLACE ":" ";" parts ${guide_target_component})
    list(GET parts 0 guide)
    list(GET parts 1 program)
    list(GET parts 2 component)
    if(TARGET ${program})
      install(FILES ${PROJECT_SOURCE_DIR}/docs/${guide} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ${component})
    endif()
  endforeach()
  # The Python package is built from python/ by its own backend, on POSIX only; its guide goes
  # with the other guides. The component Python (the python3-pelta package) installs the pure
  # package, which finds the installed library through the system's library search.
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/python.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Docs)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pelta_install_program_guides)
# The docs target may be defined after this file is read: look for it at the end of the directory.
function(pelta_install_api_man_pages)
  if(TARGET docs)
    get_target_property(man3 docs PELTA_MAN3_DIR)
    if(NOT man3)
      set(man3 ${PROJECT_BINARY_DIR}/docs/man/man3)
    endif()
    install(DIRECTORY ${man3}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT Docs OPTIONAL)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pelta_install_api_man_pages)

# The examples' sources, to read and to copy from.
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Docs)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/tools/example/example.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          COMPONENT Docs)
endif()

# The Python package for the system's Python 3 (component Python): the pure wheel that the
# package's own backend writes, unpacked into dist-packages, with no library bundled.
if(NOT WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/python/pelta_build.py)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(PELTA_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Where the Python package is installed")
    mark_as_advanced(PELTA_PYTHON_DIR)
    install(CODE "
      set(out \"${PROJECT_BINARY_DIR}/python-system\")
      file(REMOVE_RECURSE \"\${out}\")
      execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/python/pelta_build.py\" \"\${out}\"
                              --library= --version-header \"${PELTA_GENERATED_INCLUDE}/pelta_version.h\"
                      RESULT_VARIABLE failed OUTPUT_QUIET)
      file(GLOB wheel \"\${out}/pelta-*-py3-none-any.whl\")
      if(failed OR NOT wheel)
        message(FATAL_ERROR \"the Python package was not built\")
      endif()
      file(ARCHIVE_EXTRACT INPUT \"\${wheel}\" DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PELTA_PYTHON_DIR}\")
    " COMPONENT Python)
  endif()
endif()
