cmake_minimum_required(VERSION 3.25)
# Runs the GoogleTest dialect's fixture (OURS) and its GoogleTest twin (TWIN) with the same
# GoogleTest flags, row by row, each run in a folder of its own, and fails naming every row
# where they did not do the same, with a diff: the same status (0 for both, or a failure: our
# 101, GoogleTest's 1), the same stdout, and the same files left in the folder, with the same
# contents. What cannot be the same is shown alike on both sides first: times and timestamps,
# source positions (file:line, file= and line=), the program's name in a file's name (PROGRAM),
# and what the dialect adds to GoogleTest's XML (a test's captured output).
#   OURS, TWIN  the two programs
#   ROWS        the rows, each "name|VAR=value ...|file ...|flag ...": the variables set for the
#               run, the files made (empty) in its folder before it (PROGRAM: the program's
#               name), its flags (@DIR@: its folder); words are separated by spaces, rows by
#               '^'
#   WORK_DIR    where each row's two folders are made
string(REPLACE "^" ";" ROWS "${ROWS}")
set(GOOGLETEST_VARIABLES GTEST_FILTER GTEST_OUTPUT GTEST_COLOR GTEST_BRIEF GTEST_REPEAT
  GTEST_SHUFFLE GTEST_RANDOM_SEED GTEST_FAIL_FAST GTEST_ALSO_RUN_DISABLED_TESTS GTEST_PRINT_TIME
  GTEST_SHARD_INDEX GTEST_TOTAL_SHARDS GTEST_SHARD_STATUS_FILE XML_OUTPUT_FILE
  TESTBRIDGE_TEST_ONLY TESTBRIDGE_TEST_RUNNER_FAIL_FAST)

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

function(run_side side program_path row_dir out_var)
  set(dir "${row_dir}/${side}")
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
  if(NOT status MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${program_path} could not run: ${status}")
  endif()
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

set(failed_rows "")
set(report "")
foreach(row IN LISTS ROWS)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 environment)
  list(GET fields 2 EXISTING)
  list(GET fields 3 ARGS)
  foreach(field IN ITEMS environment EXISTING ARGS)
    string(STRIP "${${field}}" ${field})
    string(REPLACE " " ";" ${field} "${${field}}")
  endforeach()
  foreach(variable IN LISTS GOOGLETEST_VARIABLES)
    unset(ENV{${variable}})
  endforeach()
  foreach(setting IN LISTS environment)
    string(REGEX MATCH "^([^=]+)=(.*)$" parts "${setting}")
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
  endforeach()
  set(row_dir "${WORK_DIR}/${name}")
  run_side(ours "${OURS}" "${row_dir}" ours)
  run_side(googletest "${TWIN}" "${row_dir}" googletest)
  if(ours STREQUAL googletest)
    string(APPEND report "${name}: the same as GoogleTest\n")
    continue()
  endif()
  list(APPEND failed_rows "${name}")
  file(WRITE "${row_dir}/ours.txt" "${ours}")
  file(WRITE "${row_dir}/googletest.txt" "${googletest}")
  execute_process(COMMAND diff -u --label GoogleTest --label "the dialect"
      "${row_dir}/googletest.txt" "${row_dir}/ours.txt"
    OUTPUT_VARIABLE difference)
  string(APPEND report "${name}: differs from GoogleTest (${ARGS} ${environment})\n"
    "${difference}our stderr:\n${ours_stderr}\n")
endforeach()
message(STATUS "${report}")
if(failed_rows)
  list(JOIN failed_rows ", " failed_rows)
  message(FATAL_ERROR "the dialect differs from GoogleTest in: ${failed_rows}")
endif()
