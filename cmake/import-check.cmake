# Compares what a Windows binary imports with its reviewed list, one `dll!function` a line (the DLL
# name in lower case, `dll!#N` for an import by ordinal; lines starting with # are comments).
# A new import fails until someone has checked that Windows XP SP3 has it and added it.
# cmake -DOBJDUMP=... -DBINARY=... -DREVIEWED=... -P import-check.cmake
execute_process(COMMAND "${OBJDUMP}" -p "${BINARY}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${BINARY} failed")
endif()

string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(imports "")
set(dll "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\tDLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
  elseif(line STREQUAL "")
    set(dll "")
  elseif(dll AND line MATCHES "^\t[0-9a-fA-F]+\t +([0-9]+) +([^ ]+)")
    if(CMAKE_MATCH_2 STREQUAL "<none>")
      list(APPEND imports "${dll}!#${CMAKE_MATCH_1}")
    else()
      list(APPEND imports "${dll}!${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT imports)

file(STRINGS "${REVIEWED}" reviewed REGEX "^[^#]")
list(SORT reviewed)

set(added ${imports})
list(REMOVE_ITEM added ${reviewed})
set(gone ${reviewed})
list(REMOVE_ITEM gone ${imports})
if(added OR gone)
  list(JOIN added "\n  " added)
  list(JOIN gone "\n  " gone)
  list(JOIN imports "\n" all)
  message(FATAL_ERROR "${BINARY} imports what ${REVIEWED} does not list:\n  ${added}\n"
    "listed but no longer imported:\n  ${gone}\nwhat it imports now:\n${all}")
endif()
list(LENGTH imports n)
message(STATUS "${n} imports, all reviewed")
