cmake_minimum_required(VERSION 3.25)
# Run after a test executable is built (see QuillmereDiscoverTests.cmake): lists its runnable
# and its ignored entries and writes the add_test calls to OUTPUT.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")

function(list_names out)
  execute_process(COMMAND ${EMULATOR} "${EXECUTABLE}" ${ARGN} --list-test-names-only
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --list-test-names-only failed (${status})")
  endif()
  string(REPLACE "\n" ";" names "${listing}")
  list(FILTER names EXCLUDE REGEX "^$")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

list_names(runnable ${TEST_SPEC})
list_names(ignored --ignored)

set(script "")
foreach(name IN LISTS runnable ignored)
  # \ , * ~ and space are pattern syntax; escaped, and matched whole (--exact), a name selects
  # only itself, not every test whose name holds it.
  string(REGEX REPLACE "([\\\\,* ~])" "\\\\\\1" pattern "${name}")
  set(command "")
  foreach(word IN LISTS EMULATOR)
    string(APPEND command "[==[${word}]==] ")
  endforeach()
  string(REGEX MATCH "^[^:]+" module "${name}")
  string(APPEND script "add_test([==[${name}]==] ${command}[==[${EXECUTABLE}]==] --exact [==[${pattern}]==])\n")
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES "
    "WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==] LABELS [==[${LABEL};${module}]==] "
    "TIMEOUT ${TIMEOUT})\n")
endforeach()
foreach(name IN LISTS ignored)
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
