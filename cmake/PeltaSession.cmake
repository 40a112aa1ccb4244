# The session library: libpelta-session.so.0 / pelta-session.dll (target pelta::session), the same
# engine objects as libpelta with the session layer of src/session/ on top. It exports only the
# lower-case pelta_ names of include/pelta/session.h; the engine's Pelta_ names stay inside it.
file(GLOB PELTA_SESSION_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/session/*.cpp)
add_library(pelta_session SHARED ${PELTA_SESSION_SOURCES} $<TARGET_OBJECTS:pelta_objects>)
add_library(pelta::session ALIAS pelta_session)
target_include_directories(pelta_session PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                                $<BUILD_INTERFACE:${PELTA_GENERATED_INCLUDE}>
                                                $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(pelta_session PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(pelta_session PRIVATE PELTA_BUILDING PELTA_SESSION_BUILDING)
target_compile_options(pelta_session PRIVATE ${PELTA_WARNINGS})
set_target_properties(pelta_session PROPERTIES OUTPUT_NAME pelta-session EXPORT_NAME session
                                               VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
find_package(Threads REQUIRED)
target_link_libraries(pelta_session PRIVATE Threads::Threads)
if(WIN32)
  set(PELTA_SESSION_DEF_FILE ${CMAKE_CURRENT_SOURCE_DIR}/src/pelta-session.def)
  target_sources(pelta_session PRIVATE ${PELTA_SESSION_DEF_FILE})
  set_target_properties(pelta_session PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a")
  target_link_options(pelta_session PRIVATE -Wl,--no-undefined)
  target_link_libraries(pelta_session PRIVATE ws2_32)
  pelta_windows_dll(pelta_session pelta-session ${PELTA_SESSION_DEF_FILE}
                    "Reader sessions of pelta: many readers in one process")
  set(PELTA_SESSION_MSVC_IMPORT_LIB ${PELTA_WINDOWS_pelta_session_LIB})
  set(PELTA_SESSION_DLL_DEBUG_FILE ${PELTA_WINDOWS_pelta_session_DEBUG})
else()
  # The engine's objects are built for libpelta, whose Pelta_ names have default visibility: the
  # version script keeps them local here.
  set(PELTA_SESSION_VERSION_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/src/session/exports.map)
  target_link_options(pelta_session PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL
                      -Wl,--version-script=${PELTA_SESSION_VERSION_SCRIPT})
  set_property(TARGET pelta_session APPEND PROPERTY LINK_DEPENDS ${PELTA_SESSION_VERSION_SCRIPT})
endif()
