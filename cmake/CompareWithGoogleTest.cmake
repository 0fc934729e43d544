cmake_minimum_required(VERSION 3.25)
# Runs the GoogleTest dialect's fixture (OURS) and its GoogleTest twin (TWIN) with the same
# GoogleTest flags, each in a folder of its own, and fails with a diff unless they did the same:
# the same status (0 for both, or a failure: our 101, GoogleTest's 1), the same stdout, and the
# same files left in the folder, with the same contents. What cannot be the same is shown alike
# on both sides first: times and timestamps, source positions (file:line, file= and line=), the
# program's name in a file's name (PROGRAM), and what the dialect adds to GoogleTest's XML (a
# test's captured output).
#   OURS, TWIN    the two programs
#   ARGS          the flags; @DIR@ stands for the run's folder
#   ENVIRONMENT   VAR=value pairs set for both runs
#   WORK_DIR      where the two folders are made
#   EXISTING      files made (empty) in each folder before the run; PROGRAM stands for the
#                 program's name
foreach(variable IN ITEMS GTEST_FILTER GTEST_OUTPUT GTEST_COLOR GTEST_BRIEF GTEST_REPEAT
    GTEST_SHUFFLE GTEST_RANDOM_SEED GTEST_FAIL_FAST GTEST_ALSO_RUN_DISABLED_TESTS
    GTEST_PRINT_TIME GTEST_SHARD_INDEX GTEST_TOTAL_SHARDS GTEST_SHARD_STATUS_FILE XML_OUTPUT_FILE
    TESTBRIDGE_TEST_ONLY TESTBRIDGE_TEST_RUNNER_FAIL_FAST)
  unset(ENV{${variable}})
endforeach()
foreach(setting IN LISTS ENVIRONMENT)
  string(REGEX MATCH "^([^=]+)=(.*)$" parts "${setting}")
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()

function(normalised text program out_var)
  string(REPLACE "${program}" "PROGRAM" text "${text}")
  string(REGEX REPLACE "[(][0-9]+ ms(( total)?)[)]" "(… ms\\1)" text "${text}")
  # Positions: a path ending in .cpp and its line, in the console, the XML and the JSON.
  string(REGEX REPLACE "[^\n \"<[]*\\.cpp:[0-9]+" "FILE:LINE" text "${text}")
  string(REGEX REPLACE " file=\"[^\"]*\" line=\"[0-9]+\"" " file=\"FILE\" line=\"LINE\"" text "${text}")
  string(REGEX REPLACE "\"file\": \"[^\"]*\"" "\"file\": \"FILE\"" text "${text}")
  string(REGEX REPLACE "\"line\": [0-9]+" "\"line\": LINE" text "${text}")
  # Times, and the timestamps of tests that ran (those that did not stand at 1970, on both).
  string(REGEX REPLACE " time=\"[0-9.e+-]+\"" " time=\"…\"" text "${text}")
  string(REGEX REPLACE "\"time\": \"[0-9.e+-]+s\"" "\"time\": \"…s\"" text "${text}")
  string(REGEX REPLACE "timestamp=\"2[0-9][0-9][0-9]-[^\"]*\"" "timestamp=\"…\"" text "${text}")
  string(REGEX REPLACE "\"timestamp\": \"2[0-9][0-9][0-9]-[^\"]*\"" "\"timestamp\": \"…\"" text "${text}")
  # The dialect's addition to GoogleTest's XML: a test's captured output.
  string(REGEX REPLACE "      <system-(out|err)>[^<]*</system-(out|err)>\n" "" text "${text}")
  string(REGEX REPLACE "(<testcase [^>]*)>\n    </testcase>\n" "\\1 />\n" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(run_side side program_path out_var)
  set(dir "${WORK_DIR}/${side}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  get_filename_component(program "${program_path}" NAME)
  foreach(existing IN LISTS EXISTING)
    string(REPLACE "PROGRAM" "${program}" existing "${existing}")
    file(WRITE "${dir}/${existing}" "")
  endforeach()
  string(REPLACE "@DIR@" "${dir}" arguments "${ARGS}")
  execute_process(COMMAND "${program_path}" ${arguments} WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status STREQUAL "0")
    set(verdict "passed")
  elseif((side STREQUAL "ours" AND status STREQUAL "101") OR (side STREQUAL "googletest" AND status STREQUAL "1"))
    set(verdict "failed")
  else()
    set(verdict "status ${status}")
  endif()
  normalised("${out}" "${program}" out)
  set(result "--- status\n${verdict}\n--- stdout\n${out}")
  file(GLOB_RECURSE files RELATIVE "${dir}" "${dir}/*")
  list(SORT files)
  foreach(name IN LISTS files)
    file(READ "${dir}/${name}" contents)
    normalised("${name}" "${program}" shown_name)
    normalised("${contents}" "${program}" contents)
    string(APPEND result "--- file ${shown_name}\n${contents}")
  endforeach()
  set(${out_var} "${result}" PARENT_SCOPE)
  set(${out_var}_stderr "${err}" PARENT_SCOPE)
endfunction()

run_side(ours "${OURS}" ours)
run_side(googletest "${TWIN}" googletest)
if(NOT ours STREQUAL googletest)
  file(WRITE "${WORK_DIR}/ours.txt" "${ours}")
  file(WRITE "${WORK_DIR}/googletest.txt" "${googletest}")
  execute_process(COMMAND diff -u --label GoogleTest --label "the dialect"
      "${WORK_DIR}/googletest.txt" "${WORK_DIR}/ours.txt"
    OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "the dialect differs from GoogleTest for: ${ARGS} ${ENVIRONMENT}\n"
    "${difference}\nour stderr:\n${ours_stderr}")
endif()
message(STATUS "the same as GoogleTest:\n${ours}")
