# Writes a resource script's string table from rows LAUNCHER_STRING(id, u"English", u"Chinese")
# (C++ literals, escaping only \" and \\), one table for language 1033 and one for 2052.
# cmake -DINPUT=strings.inc -DOUTPUT=strings.rc -P string-table.cmake
file(READ "${INPUT}" text)
if(text MATCHES ";")
  message(FATAL_ERROR "${INPUT}: a semicolon would split the rows")
endif()
set(literal "u\"(([^\"\\\\]|\\\\.)*)\"")
string(REGEX MATCHALL "LAUNCHER_STRING\\([0-9]+,[ \n]*${literal},[ \n]*${literal}\\)" rows "${text}")
if(NOT rows)
  message(FATAL_ERROR "${INPUT}: no rows")
endif()

# A C++ literal's body as a resource script's: a quote is doubled, a backslash stays an escape.
function(rc_text body out)
  string(REPLACE "\\\"" "\"\"" body "${body}")
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

set(english "")
set(chinese "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "LAUNCHER_STRING\\(([0-9]+),[ \n]*${literal},[ \n]*${literal}\\)" _ "${row}")
  set(id "${CMAKE_MATCH_1}")
  rc_text("${CMAKE_MATCH_2}" en)
  rc_text("${CMAKE_MATCH_4}" zh)
  string(APPEND english "  ${id}, \"${en}\"\n")
  string(APPEND chinese "  ${id}, \"${zh}\"\n")
endforeach()

file(WRITE "${OUTPUT}.new" "// Generated from ${INPUT}.\n#pragma code_page(65001)\n\n"
  "LANGUAGE 0x09, 0x01\nSTRINGTABLE\nBEGIN\n${english}END\n\n"
  "LANGUAGE 0x04, 0x02\nSTRINGTABLE\nBEGIN\n${chinese}END\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
