# The Windows parts of pelta's DLLs (pelta.dll, pelta-session.dll, pelta-epc.dll) and programs:
# the version resources, the MSVC import libraries made from the .def files, the debug info and
# the hardening of the release DLLs, and the Wine test helper.
enable_language(RC)

# pelta_add_version_resource(TARGET NAME DESCRIPTION): a VERSIONINFO resource from the project
# version for NAME.dll or NAME.exe; a Debug build is flagged as such.
function(pelta_add_version_resource target name description)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(PELTA_RC_FILEFLAGS VS_FF_DEBUG)
  else()
    set(PELTA_RC_FILEFLAGS 0x0L)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(PELTA_RC_FILETYPE VFT_DLL)
    set(PELTA_RC_FILENAME ${name}.dll)
  else()
    set(PELTA_RC_FILETYPE VFT_APP)
    set(PELTA_RC_FILENAME ${name}.exe)
  endif()
  set(PELTA_RC_NAME ${name})
  set(PELTA_RC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/src/pelta.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
endfunction()

# pelta_install_windows_program(TARGET NAME): installs NAME.exe; a release package ships it without
# its debug info (most of its size).
function(pelta_install_windows_program target name)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(CMAKE_STRIP AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-all
                                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}.exe\"
                                  COMMAND_ERROR_IS_FATAL ANY)")
  endif()
endfunction()

# pelta_wine_gtest(TEST): a GoogleTest program run under Wine passes only on GoogleTest's own
# summary line. A Wine that cannot start the program (no 32-bit Wine for an i686 build) exits 0
# without any output, and must not count as a pass.
function(pelta_wine_gtest test)
  set_tests_properties(${test} PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9][0-9]* tests?\\."
                                          FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
endfunction()

# On i686 the C names carry a leading underscore in an MSVC import library; dlltool adds it for
# the i386 machine.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(PELTA_DLLTOOL_MACHINE i386:x86-64)
else()
  set(PELTA_DLLTOOL_MACHINE i386)
endif()
set(PELTA_WIN_CLANG OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PELTA_WIN_CLANG ON)
endif()

# The build is the same from any folder: no source or build path in the binaries.
set(PELTA_PREFIX_MAPS -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
target_compile_options(pelta_objects PRIVATE ${PELTA_PREFIX_MAPS})
add_compile_options(${PELTA_PREFIX_MAPS})

if(PELTA_WIN_CLANG)
  # clang and lld: every object carries CodeView debug info, for the PDBs of the DLLs.
  target_compile_options(pelta_objects PRIVATE -gcodeview $<$<NOT:$<CONFIG:Debug>>:-g>)
  add_compile_options(-gcodeview $<$<NOT:$<CONFIG:Debug>>:-g>)
  find_package(Python3 COMPONENTS Interpreter)
endif()

# The hardening of every DLL and program of a clang build, beside ASLR and DEP (the linker's
# defaults).
# - Control Flow Guard: every object is compiled with the checks before its indirect calls, and
#   every image is linked with the table of valid call targets. The load configuration that points
#   the loader at them is our own (this mingw-w64 runtime has none); instrumented code refers to its
#   check pointers, so each image that holds such code pulls it in. The runtime's static libraries
#   are not instrumented: their calls go unchecked, and lld counts every function they refer to as
#   a valid target.
# - On x86, NO_SEH: no code registers a structured exception handler (C++ exceptions unwind by
#   DWARF tables on i686 MinGW), so the loader may refuse any. That is also what a SafeSEH link
#   gives an image without handlers (lld-link -safeseh leaves the table empty and sets NO_SEH); the
#   link itself is refused here, as the GCC-built runtime's objects (the CRT's, libgcc's,
#   libstdc++'s, the system import libraries') carry no SafeSEH mark.
option(PELTA_CFGUARD "Control Flow Guard in the DLLs and programs of a clang build" ON)
if(PELTA_WIN_CLANG)
  set(PELTA_HARDENING_LINK)
  if(PELTA_DLLTOOL_MACHINE STREQUAL "i386")
    list(APPEND PELTA_HARDENING_LINK -Wl,--no-seh)
  endif()
  if(PELTA_CFGUARD)
    add_library(pelta_load_config STATIC ${PROJECT_SOURCE_DIR}/src/platform/load_config_win32.c)
    target_compile_options(pelta_load_config PRIVATE ${PELTA_WARNINGS})
    set(PELTA_CFGUARD_COMPILE "SHELL:-Xclang -cfguard")
    target_compile_options(pelta_objects PRIVATE ${PELTA_CFGUARD_COMPILE})
    add_compile_options(${PELTA_CFGUARD_COMPILE})
    list(APPEND PELTA_HARDENING_LINK -Wl,-Xlink=-guard:cf)
    target_link_libraries(pelta PRIVATE pelta_load_config)
    # For every target made from here on; not a dependency of the installed targets.
    link_libraries($<BUILD_INTERFACE:pelta_load_config>)
  endif()
  target_link_options(pelta PRIVATE ${PELTA_HARDENING_LINK})
  add_link_options(${PELTA_HARDENING_LINK})
endif()

# pelta_windows_release_dll(TARGET): what a clang build gives each DLL of pelta (pelta.dll,
# pelta-session.dll, pelta-epc.dll). Its debug info is a PDB (CodeView) that Visual Studio and
# WinDbg read, NAME.pdb beside it, installed in the Debug component; the DLL's debug directory names
# it as plain NAME.pdb, not by the path it was written to.
function(pelta_windows_release_dll target)
  if(NOT PELTA_WIN_CLANG)
    return()
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(pdb $<TARGET_FILE_DIR:${target}>/${name}.pdb)
  target_link_options(${target} PRIVATE -Wl,--pdb=${pdb} -Wl,-Xlink=-pdbaltpath:${name}.pdb)
  # The MinGW runtime's static libraries bring DWARF of their own: the released DLL carries none.
  if(CMAKE_STRIP AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${CMAKE_STRIP} --strip-debug $<TARGET_FILE:${target}>
                       COMMENT "Stripping the runtime's DWARF off ${name}.dll" VERBATIM)
  endif()
  # The GUID that pairs the DLL with its PDB, from the DLL's contents rather than from the PDB's
  # (which records the build's folders), so that the DLL is the same from any folder.
  if(Python3_Interpreter_FOUND)
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/pelta_pdb_guid.py $<TARGET_FILE:${target}> ${pdb}
                       COMMENT "Pairing ${name}.dll and ${name}.pdb by a hash of the DLL" VERBATIM)
  else()
    message(WARNING "No Python interpreter: the GUID of ${name}.pdb depends on the build folder")
  endif()
  # The header's time stamp (and the debug directory's) from SOURCE_DATE_EPOCH, when it is set, in
  # place of the time of the link.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    target_link_options(${target} PRIVATE -Wl,-Xlink=-timestamp:$ENV{SOURCE_DATE_EPOCH})
  endif()
  if(PELTA_INSTALL)
    install(FILES ${pdb} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Debug)
  endif()
endfunction()
# The MSVC import libraries. llvm-dlltool (the clang toolchain's) writes short import members,
# which link under /SAFESEH on x86 (GNU dlltool's members hold code that is not marked SafeSEH),
# and whose names hold no path.
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES llvm-dlltool dlltool)
endif()
if(NOT CMAKE_DLLTOOL)
  message(WARNING "dlltool was not found: the MSVC import libraries (pelta.lib, pelta-session.lib) are not made")
endif()
# GCC builds: release DLLs are stripped; their debug info goes to NAME.dll.debug beside them, which
# the DLL names in its .gnu_debuglink section so that debuggers find it. Debug builds keep it inside.
option(PELTA_SPLIT_DEBUG "Strip release DLLs and keep their debug info in NAME.dll.debug (GCC builds)" ON)

# pelta_windows_dll(TARGET NAME DEF DESCRIPTION): the version resource of NAME.dll, its MSVC import
# library NAME.lib from DEF, and its debug info (a PDB with clang, split off with GCC). Sets
# PELTA_WINDOWS_<TARGET>_LIB and PELTA_WINDOWS_<TARGET>_DEBUG to the files made, for the install rules.
function(pelta_windows_dll target name def description)
  pelta_add_version_resource(${target} ${name} "${description}")
  if(CMAKE_DLLTOOL)
    if(CMAKE_DLLTOOL MATCHES "llvm-dlltool")
      set(args -m ${PELTA_DLLTOOL_MACHINE} -d ${def} -D ${name}.dll -l ${PROJECT_BINARY_DIR}/${name}.lib)
    else()
      set(args --machine ${PELTA_DLLTOOL_MACHINE} --input-def ${def} --dllname ${name}.dll
               --output-lib ${PROJECT_BINARY_DIR}/${name}.lib)
    endif()
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.lib
                       COMMAND ${CMAKE_DLLTOOL} ${args}
                       DEPENDS ${def}
                       COMMENT "Writing the MSVC import library ${name}.lib")
    add_custom_target(${target}_msvc_import_lib ALL DEPENDS ${PROJECT_BINARY_DIR}/${name}.lib)
    set(PELTA_WINDOWS_${target}_LIB ${PROJECT_BINARY_DIR}/${name}.lib PARENT_SCOPE)
  endif()
  if(PELTA_WIN_CLANG)
    pelta_windows_release_dll(${target})
  elseif(PELTA_SPLIT_DEBUG AND CMAKE_OBJCOPY AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
                               $<TARGET_FILE_NAME:${target}>.debug
                       COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
                               $<TARGET_FILE_NAME:${target}>
                       WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
                       COMMENT "Splitting the debug info off ${name}.dll"
                       VERBATIM)
    set(PELTA_WINDOWS_${target}_DEBUG $<TARGET_FILE:${target}>.debug PARENT_SCOPE)
  endif()
endfunction()

pelta_windows_dll(pelta pelta ${PELTA_DEF_FILE} "${PROJECT_DESCRIPTION}")
set(PELTA_MSVC_IMPORT_LIB ${PELTA_WINDOWS_pelta_LIB})
set(PELTA_DLL_DEBUG_FILE ${PELTA_WINDOWS_pelta_DEBUG})
