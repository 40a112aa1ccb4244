# The Windows parts of pelta.dll: the version resource, the MSVC import library made from the .def,
# and the debug info split off the release DLL.
enable_language(RC)

# VERSIONINFO from the project version; a Debug build is flagged as such.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(PELTA_RC_FILEFLAGS VS_FF_DEBUG)
else()
  set(PELTA_RC_FILEFLAGS 0x0L)
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/pelta.rc.in ${PROJECT_BINARY_DIR}/pelta.rc @ONLY)
target_sources(pelta PRIVATE ${PROJECT_BINARY_DIR}/pelta.rc)

# pelta.lib, the import library in the form MSVC's linker reads, made from the same .def file as
# the DLL. On i686 the C names carry a leading underscore; dlltool adds it for the i386 machine.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(PELTA_DLLTOOL_MACHINE i386:x86-64)
else()
  set(PELTA_DLLTOOL_MACHINE i386)
endif()
if(NOT CMAKE_DLLTOOL)
  find_program(CMAKE_DLLTOOL NAMES dlltool)
endif()
if(CMAKE_DLLTOOL)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/pelta.lib
                     COMMAND ${CMAKE_DLLTOOL} --machine ${PELTA_DLLTOOL_MACHINE} --input-def ${PELTA_DEF_FILE}
                             --dllname pelta.dll --output-lib ${PROJECT_BINARY_DIR}/pelta.lib
                     DEPENDS ${PELTA_DEF_FILE}
                     COMMENT "Writing the MSVC import library pelta.lib")
  add_custom_target(pelta_msvc_import_lib ALL DEPENDS ${PROJECT_BINARY_DIR}/pelta.lib)
  set(PELTA_MSVC_IMPORT_LIB ${PROJECT_BINARY_DIR}/pelta.lib)
else()
  message(WARNING "dlltool was not found: pelta.lib (the MSVC import library) is not made")
endif()

# Release DLLs are stripped; their debug info goes to pelta.dll.debug beside them, which the DLL
# names in its .gnu_debuglink section so that debuggers find it. Debug builds keep it inside.
option(PELTA_SPLIT_DEBUG "Strip release DLLs and keep their debug info in pelta.dll.debug" ON)
if(PELTA_SPLIT_DEBUG AND CMAKE_OBJCOPY AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_custom_command(TARGET pelta POST_BUILD
                     COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:pelta> $<TARGET_FILE_NAME:pelta>.debug
                     COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:pelta>.debug
                             $<TARGET_FILE_NAME:pelta>
                     WORKING_DIRECTORY $<TARGET_FILE_DIR:pelta>
                     COMMENT "Splitting the debug info off pelta.dll"
                     VERBATIM)
  set(PELTA_DLL_DEBUG_FILE $<TARGET_FILE:pelta>.debug)
endif()
