# quillmere_discover_tests(<target> LABEL <suite> [TEST_SPEC <pattern>...] [TIMEOUT <seconds>])
#
# Registers every entry of a test executable's table as a CTest test of its own, so that
# `ctest -j` runs each in its own process. Entries marked ignored are registered too, as
# disabled tests. Each test is labelled with its suite and its module (the first part of its
# name), so `ctest -L height` runs one module. The names are read after each build with
# --list-test-names-only, under CMAKE_CROSSCOMPILING_EMULATOR when there is one. Each carries a
# CTest TIMEOUT (default 120 s) above the harness's own per-test limit (60 s), so that the
# harness, which names the test and its cause, is the one that stops a hung test.
set(_QUILLMERE_DISCOVERY_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QuillmereDiscoveredTests.cmake")

function(quillmere_discover_tests target)
  cmake_parse_arguments(arg "" "LABEL;TIMEOUT" "TEST_SPEC" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  # The emulator is a list; a list would split the custom command's argument.
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_discovered_tests.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${tests_file}"
    COMMAND "${CMAKE_COMMAND}"
      "-DEXECUTABLE=$<TARGET_FILE:${target}>"
      "-DEMULATOR=${emulator}"
      "-DTEST_SPEC=${arg_TEST_SPEC}"
      "-DLABEL=${arg_LABEL}"
      "-DTIMEOUT=${arg_TIMEOUT}"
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
