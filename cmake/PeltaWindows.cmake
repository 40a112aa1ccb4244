# The Windows parts of pelta.dll and pelta-session.dll: the version resource, the MSVC import
# library made from the .def, and the debug info split off the release DLL.
enable_language(RC)

# VERSIONINFO from the project version; a Debug build is flagged as such.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(PELTA_RC_FILEFLAGS VS_FF_DEBUG)
else()
  set(PELTA_RC_FILEFLAGS 0x0L)
endif()

# On i686 the C names carry a leading underscore in an MSVC import library; dlltool adds it for
# the i386 machine.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(PELTA_DLLTOOL_MACHINE i386:x86-64)
else()
  set(PELTA_DLLTOOL_MACHINE i386)
endif()
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES dlltool)
endif()
if(NOT CMAKE_DLLTOOL)
  message(WARNING "dlltool was not found: the MSVC import libraries (pelta.lib, pelta-session.lib) are not made")
endif()
# Release DLLs are stripped; their debug info goes to NAME.dll.debug beside them, which the DLL
# names in its .gnu_debuglink section so that debuggers find it. Debug builds keep it inside.
option(PELTA_SPLIT_DEBUG "Strip release DLLs and keep their debug info in NAME.dll.debug" ON)

# pelta_windows_dll(TARGET NAME DEF DESCRIPTION): the version resource of NAME.dll, its MSVC import
# library NAME.lib from DEF, and the split debug info. Sets PELTA_WINDOWS_<TARGET>_LIB and
# PELTA_WINDOWS_<TARGET>_DEBUG to the files made, for the install rules.
function(pelta_windows_dll target name def description)
  set(PELTA_RC_NAME ${name})
  set(PELTA_RC_DESCRIPTION ${description})
  configure_file(${PROJECT_SOURCE_DIR}/src/pelta.rc.in ${PROJECT_BINARY_DIR}/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/${name}.rc)
  if(CMAKE_DLLTOOL)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.lib
                       COMMAND ${CMAKE_DLLTOOL} --machine ${PELTA_DLLTOOL_MACHINE} --input-def ${def}
                               --dllname ${name}.dll --output-lib ${PROJECT_BINARY_DIR}/${name}.lib
                       DEPENDS ${def}
                       COMMENT "Writing the MSVC import library ${name}.lib")
    add_custom_target(${target}_msvc_import_lib ALL DEPENDS ${PROJECT_BINARY_DIR}/${name}.lib)
    set(PELTA_WINDOWS_${target}_LIB ${PROJECT_BINARY_DIR}/${name}.lib PARENT_SCOPE)
  endif()
  if(PELTA_SPLIT_DEBUG AND CMAKE_OBJCOPY AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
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
