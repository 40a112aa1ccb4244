# Writes the .def file that the DLL links: the entries of the full export table (src/pelta.def)
# whose functions include/pelta.h declares. An alias entry ("Name = Target") is kept when its
# target is declared; a declared alias name without its target is exported on its own.
# The build therefore links on every state of the tree and exports all 116 names once every
# family is in.
function(pelta_write_def_file full_def header out_def)
  file(STRINGS ${header} decl_lines REGEX "^PELTA_API[ \t]+Pelta_[A-Za-z0-9_]+[ \t]*\\(")
  set(declared "")
  foreach(line IN LISTS decl_lines)
    string(REGEX MATCH "Pelta_[A-Za-z0-9_]+" name "${line}")
    list(APPEND declared ${name})
  endforeach()

  # Comment lines (";") are left out: a semicolon would split the CMake list.
  file(STRINGS ${full_def} def_lines REGEX "^[^;]")
  set(text "; Generated from src/pelta.def for the functions that include/pelta.h declares.\n")
  foreach(line IN LISTS def_lines)
    if(line MATCHES "^[ \t]+(Pelta_[A-Za-z0-9_]+)[ \t]*=[ \t]*(Pelta_[A-Za-z0-9_]+)[ \t]*$")
      set(alias ${CMAKE_MATCH_1})
      set(target ${CMAKE_MATCH_2})
      if(target IN_LIST declared)
        string(APPEND text "${line}\n")
      elseif(alias IN_LIST declared)
        string(APPEND text "    ${alias}\n")
      endif()
    elseif(line MATCHES "^[ \t]+(Pelta_[A-Za-z0-9_]+)[ \t]*$")
      if(CMAKE_MATCH_1 IN_LIST declared)
        string(APPEND text "${line}\n")
      endif()
    else()
      string(APPEND text "${line}\n")
    endif()
  endforeach()

  # Declared names missing from the table would silently stay unexported.
  foreach(name IN LISTS declared)
    if(NOT ";${def_lines};" MATCHES "[ \t]${name}[ \t]*(=|;)")
      message(FATAL_ERROR "${header} declares ${name}, which ${full_def} does not export")
    endif()
  endforeach()

  file(CONFIGURE OUTPUT ${out_def} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${full_def} ${header})
endfunction()
