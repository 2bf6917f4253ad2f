# Runs `sheethost calc BOOK` (under EMULATOR when set) and checks its output byte for byte.
#   BOOK.expected : stdout must equal it and the exit code be 0; with BOOK.circles beside it, the
#                   exit code 3 and stderr must hold each of its lines at the end of a line.
#   BOOK.error    : the exit code must be non-zero, stdout empty, stderr must hold its text at the
#                   end of a line.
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
  string(REGEX REPLACE "\\.expected$" ".circles" circles "${EXPECTED}")
  set(status 0)
  if(EXISTS "${circles}")
    set(status 3)
    string(REPLACE "\r" "" err "${err}")
    file(STRINGS "${circles}" lines)
    foreach(line IN LISTS lines)
      string(FIND "${err}" "${line}\n" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "stderr lacks \"${line}\": ${err}")
      endif()
    endforeach()
  endif()
  if(NOT rc EQUAL status)
    message(FATAL_ERROR "exit ${rc} (not ${status}): ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}" "${EXPECTED}" RESULT_VARIABLE differ)
  if(differ)
    file(READ "${OUT}" got)
    message(FATAL_ERROR "output differs from ${EXPECTED}:\n${got}")
  endif()
endif()
