# quillmere_discover_tests(<target> [TEST_SPEC <pattern>...])
#
# Registers every entry of a test executable's table as a CTest test of its own, so that
# `ctest -j` runs each in its own process. Entries marked ignored are registered too, as
# disabled tests. The names are read after each build with --list-test-names-only, which exits
# with 0: a table with no ignored entries is not an error.
set(_QUILLMERE_DISCOVERY_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QuillmereDiscoveredTests.cmake")

function(quillmere_discover_tests target)
  cmake_parse_arguments(arg "" "" "TEST_SPEC" ${ARGN})
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_discovered_tests.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${tests_file}"
    COMMAND "${CMAKE_COMMAND}"
      "-DEXECUTABLE=$<TARGET_FILE:${target}>"
      "-DTEST_SPEC=${arg_TEST_SPEC}"
      "-DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
      "-DOUTPUT=${tests_file}"
      -P "${_QUILLMERE_DISCOVERY_SCRIPT}"
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include_tests.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${tests_file}\")\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
