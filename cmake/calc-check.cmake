# Runs `sheethost calc BOOK` (under EMULATOR when set) and checks its output byte for byte.
#   BOOK.expected : stdout must equal it and the exit code be 0 (3 when BOOK.stderr names a
#                   circular reference).
#   BOOK.error    : the exit code must be non-zero, stdout empty, stderr must hold its text at the
#                   end of a line.
#   BOOK.stderr   : beside BOOK.expected, what stderr must be, the book's path written BOOK.
# cmake -DPROGRAM=... -DBOOK=... -DEXPECTED=... [-DEMULATOR=...] -DOUT=... -P calc-check.cmake
execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}" calc "${BOOK}"
  OUTPUT_FILE "${OUT}"
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(EXPECTED MATCHES "\\.error$")
  file(READ "${EXPECTED}" wanted)
  string(STRIP "${wanted}" wanted)
  file(SIZE "${OUT}" size)
  string(REPLACE "\r" "" err "${err}")  # Windows' text mode ends lines with \r\n
  string(FIND "${err}" "${wanted}\n" at)
  if(rc EQUAL 0 OR NOT size EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "expected failure with \"${wanted}\"; exit ${rc}, ${size} bytes out, stderr: ${err}")
  endif()
else()
  string(REGEX REPLACE "\\.expected$" ".stderr" said "${EXPECTED}")
  set(status 0)
  if(EXISTS "${said}")
    file(READ "${said}" wanted)
    string(FIND "${wanted}" "circular reference" circle)
    if(NOT circle EQUAL -1)
      set(status 3)
    endif()
  endif()
  if(NOT rc EQUAL status)
    message(FATAL_ERROR "exit ${rc} (not ${status}): ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}" "${EXPECTED}" RESULT_VARIABLE differ)
  if(differ)
    file(READ "${OUT}" got)
    message(FATAL_ERROR "output differs from ${EXPECTED}:\n${got}")
  endif()
  if(EXISTS "${said}")
    string(REPLACE "\r" "" err "${err}")
    string(REPLACE "${BOOK}" "BOOK" err "${err}")
    if(NOT err STREQUAL wanted)
      message(FATAL_ERROR "stderr differs from ${said}:\n${err}")
    endif()
  endif()
endif()
