# GoogleTest: Debian's build natively; for the Windows programs we build its sources with the
# cross compiler. Windows test programs run under Wine through cmake/wine-run, in the prefix and
# server that the fixture `wine` sets up (tests/CMakeLists.txt).
include(GoogleTest)

if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # The win32 thread model has no std::mutex; see the shim.
  foreach(lib gtest gtest_main)
    target_compile_definitions(${lib} PUBLIC GTEST_HAS_NOTIFICATION_=1)
    target_compile_options(${lib} PUBLIC
      "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/gtest-win32-threads.h")
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

# tallyhand_test(NAME LABEL SOURCES... LIBS ... [LOCK RESOURCE] [EMULATOR COMMAND...])
# Tests with the same LOCK never run at the same time (the Wine prefix's registry is shared).
# EMULATOR replaces cmake/wine-run for a Windows program.
function(tallyhand_test name label)
  cmake_parse_arguments(T "" "LOCK" "SOURCES;LIBS;EMULATOR" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  set(properties)
  if(WIN32)
    set(label wine)
    set(properties FIXTURES_REQUIRED wine)
  endif()
  if(T_EMULATOR)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${T_EMULATOR}")
  endif()
  # Each test case is its own CTest test; cases are listed when ctest runs (under Wine for the
  # Windows programs), not at build time.
  if(T_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} ${properties})
endfunction()
