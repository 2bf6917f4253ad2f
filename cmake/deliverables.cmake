# The Windows deliverables (and the test host that runs them) land in dist/windows/; natively they
# share build/<preset>/bin/, so that the host finds the add-in beside itself on both.
set(TALLYHAND_DIST_DIR "${PROJECT_SOURCE_DIR}/dist/windows")

function(tallyhand_deliverable target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${TALLYHAND_DIST_DIR}"
      LIBRARY_OUTPUT_DIRECTORY "${TALLYHAND_DIST_DIR}"
      PREFIX "")
    # Shipped as linked: without the symbol table, which only a debugger reads.
    target_link_options(${target} PRIVATE -s)
  else()
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin"
      LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()

# A test that the Windows build of a deliverable imports exactly its reviewed list,
# tests/imports/<file name>.txt (see cmake/import-check.cmake).
function(tallyhand_import_review target)
  if(WIN32 AND TALLYHAND_TESTS)
    find_program(TALLYHAND_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
    add_test(NAME imports.${target}
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TALLYHAND_OBJDUMP} -DBINARY=$<TARGET_FILE:${target}>
        -DREVIEWED=${PROJECT_SOURCE_DIR}/tests/imports/$<TARGET_FILE_NAME:${target}>.txt
        -P ${PROJECT_SOURCE_DIR}/cmake/import-check.cmake)
    set_tests_properties(imports.${target} PROPERTIES LABELS wine)
  endif()
endfunction()

# A test that the Windows build of a deliverable stays within LIMIT bytes (see
# cmake/size-check.cmake).
function(tallyhand_size_limit target limit)
  if(WIN32 AND TALLYHAND_TESTS)
    add_test(NAME size.${target}
      COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DLIMIT=${limit}
        -P ${PROJECT_SOURCE_DIR}/cmake/size-check.cmake)
    set_tests_properties(size.${target} PROPERTIES LABELS wine)
  endif()
endfunction()
