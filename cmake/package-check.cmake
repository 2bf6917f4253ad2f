# Compares a Windows Installer package's tables with their reviewed listing (`msiinfo export` of
# the tables that decide what it installs and runs). File sizes and the version are left out, so
# only a change to the package itself fails: a new file, component, action or step, or a newer
# installer that it asks for, until someone has checked it (Windows XP SP3 has Installer 3.1) and
# updated the listing.
# cmake -DMSIINFO=... -DPACKAGE=... -DVERSION=... -DREVIEWED=... -DACTUAL=... -P package-check.cmake
# (ACTUAL: where the package's own listing is written when it differs)
cmake_policy(VERSION 3.25)
set(tables File Component Directory Shortcut CustomAction InstallExecuteSequence Upgrade)

function(msiinfo out)
  execute_process(COMMAND "${MSIINFO}" ${ARGN} "${PACKAGE}" ${tables_arg}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msiinfo ${ARGN} ${PACKAGE} failed")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(listing "")
msiinfo(names tables)
list(FILTER names EXCLUDE REGEX "^$")
list(SORT names)
list(JOIN names " " names)
string(APPEND listing "tables: ${names}\n")
msiinfo(summary suminfo)
foreach(line IN LISTS summary)
  if(line MATCHES "^Version: ([0-9]+)")
    string(APPEND listing "needs Windows Installer: ${CMAKE_MATCH_1}\n")
  endif()
endforeach()

foreach(table IN LISTS tables)
  set(tables_arg ${table})
  msiinfo(lines export)
  unset(tables_arg)
  # Three header lines (columns, their types, the key), then the rows in any order.
  list(SUBLIST lines 0 3 header)
  list(SUBLIST lines 3 -1 rows)
  list(FILTER rows EXCLUDE REGEX "^$")
  set(kept "")
  foreach(row IN LISTS rows)
    if(table STREQUAL "File")
      # The fourth column. (CMake's ^ also matches after each replacement: no REGEX REPLACE.)
      string(REGEX MATCH "^[^\t]*\t[^\t]*\t[^\t]*\t[0-9]*" through_size "${row}")
      string(REGEX MATCH "^[^\t]*\t[^\t]*\t[^\t]*\t" before_size "${row}")
      string(LENGTH "${through_size}" end)
      string(SUBSTRING "${row}" ${end} -1 after_size)
      set(row "${before_size}(size)${after_size}")
    endif()
    string(REPLACE "\t${VERSION}\t" "\t(version)\t" row "${row}")
    list(APPEND kept "${row}")
  endforeach()
  list(SORT kept)
  list(JOIN header "\n" header)
  list(JOIN kept "\n" kept)
  string(APPEND listing "\n${header}\n${kept}\n")
endforeach()

file(READ "${REVIEWED}" reviewed)
# Its opening lines starting with # are comments.
string(REGEX REPLACE "^(#[^\n]*\n)+" "" reviewed "${reviewed}")
if(NOT listing STREQUAL reviewed)
  file(WRITE "${ACTUAL}" "${listing}")
  file(WRITE "${ACTUAL}.reviewed" "${reviewed}")
  execute_process(COMMAND diff -u "${ACTUAL}.reviewed" "${ACTUAL}")
  message(FATAL_ERROR "${PACKAGE}'s tables differ from ${REVIEWED} (above); its own listing: "
    "${ACTUAL}")
endif()
message(STATUS "${PACKAGE}: tables as reviewed")
