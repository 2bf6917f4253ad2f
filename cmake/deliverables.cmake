# The Windows deliverables (and the test host that runs them) land in dist/windows/; natively they
# share build/<preset>/bin/, so that the host finds the add-in beside itself on both.
set(TALLYHAND_DIST_DIR "${PROJECT_SOURCE_DIR}/dist/windows")

function(tallyhand_deliverable target)
  if(WIN32)
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${TALLYHAND_DIST_DIR}"
      LIBRARY_OUTPUT_DIRECTORY "${TALLYHAND_DIST_DIR}"
      PREFIX "")
  else()
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin"
      LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()
