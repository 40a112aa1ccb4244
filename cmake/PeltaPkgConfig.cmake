# Runs at install time (see PeltaInstall.cmake): writes pelta.pc for the prefix being installed to
# and installs it under <libdir>/pkgconfig.
if(IS_ABSOLUTE "${PELTA_PC_LIBDIR}")
  set(pc_dir "${PELTA_PC_LIBDIR}/pkgconfig")
else()
  set(pc_dir "${CMAKE_INSTALL_PREFIX}/${PELTA_PC_LIBDIR}/pkgconfig")
endif()

if(PELTA_PC_RELOCATABLE AND NOT IS_ABSOLUTE "${PELTA_PC_LIBDIR}")
  # From <prefix>/<libdir>/pkgconfig back up to <prefix>.
  file(RELATIVE_PATH up "/p/${PELTA_PC_LIBDIR}/pkgconfig" "/p")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(PC_PREFIX "\${pcfiledir}/${up}")
else()
  set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${PELTA_PC_${kind}}")
    set(PC_${kind} "${PELTA_PC_${kind}}")
  else()
    set(PC_${kind} "\${prefix}/${PELTA_PC_${kind}}")
  endif()
endforeach()

configure_file("${PELTA_PC_TEMPLATE}" "${PELTA_PC_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${pc_dir}" TYPE FILE FILES "${PELTA_PC_OUTPUT}")
