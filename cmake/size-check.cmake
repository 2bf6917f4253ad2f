# Fails when a shipped binary has outgrown its limit in bytes: a stray use of the library's streams
# or a lost strip shows here before it reaches the package.
# cmake -DBINARY=... -DLIMIT=... -P size-check.cmake
file(SIZE "${BINARY}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${BINARY} is ${size} bytes, more than its limit of ${LIMIT}")
endif()
message(STATUS "${size} bytes, limit ${LIMIT}")
