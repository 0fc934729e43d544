cmake_minimum_required(VERSION 3.25)
# Runs COMMAND with ARGS, which write a JUnit report to REPORT, and checks the report: valid
# against SCHEMA (with xmllint), each case read alike by its first child and by its elements'
# names, its counts agree with its elements, its suite's time is the run's as the console report
# gives it, and it matches CONTAINS.
#   XMLLINT   the xmllint to validate with (default: xmllint on PATH); a false value
#             (XMLLINT-NOTFOUND, OFF) leaves out the validation and checks all the rest
#   STATUS    the command's expected exit status
#   CONTAINS  regexes the report must match
#   STDOUT    regexes the command's standard output must match (the human report beside it)
#   STDOUT_IS_REPORT  the report is the command's standard output (STDOUT then goes unchecked)
file(REMOVE "${REPORT}")
if(STDOUT_IS_REPORT)
  execute_process(COMMAND "${COMMAND}" ${ARGS}
    RESULT_VARIABLE status OUTPUT_FILE "${REPORT}" ERROR_VARIABLE err)
  set(out "")
else()
  execute_process(COMMAND "${COMMAND}" ${ARGS}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/ScriptChecks.cmake")
set(problems "")
expect_status_and_stdout("${status}" "${STATUS}" "${out}" STDOUT)
if(NOT EXISTS "${REPORT}")
  message(FATAL_ERROR "no report at ${REPORT}\n${problems}--- stdout ---\n${out}--- stderr ---\n${err}")
endif()

if(NOT DEFINED XMLLINT)
  set(XMLLINT xmllint)
endif()
if(XMLLINT)
  execute_process(COMMAND "${XMLLINT}" --noout --schema "${SCHEMA}" "${REPORT}"
    RESULT_VARIABLE valid ERROR_VARIABLE validation)
  if(NOT valid MATCHES "^[0-9]+$")
    # The status is then why xmllint did not run at all (not found, not executable).
    string(APPEND problems "the report could not be validated: ${XMLLINT}: ${valid}\n")
  elseif(NOT valid EQUAL 0)
    string(APPEND problems "the report does not validate:\n${validation}\n")
  endif()
endif()

# Two readers must read every case alike: one that takes a case's first child for its verdict
# (failure, error, skipped; output or nothing: passed) and knows no other element, and one that
# looks for the elements by name, as Surefire's readers do.
if(XMLLINT AND valid EQUAL 0)
  set(first_child "*[1][self::failure or self::error or self::skipped]")
  set(unreadable "//testcase[*[1][not(self::failure or self::error or self::skipped or self::system-out or self::system-err)] or ((failure or error or skipped) and not(${first_child}))]")
  execute_process(COMMAND "${XMLLINT}" --xpath "count(${unreadable})" "${REPORT}"
    OUTPUT_VARIABLE misread OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT misread STREQUAL "0")
    execute_process(COMMAND "${XMLLINT}" --xpath "${unreadable}/@name" "${REPORT}"
      OUTPUT_VARIABLE names)
    string(APPEND problems "cases a reader of the first child reads otherwise (${misread}):${names}\n")
  endif()
endif()

file(READ "${REPORT}" report)
string(REGEX MATCH "<testsuite [^>]*tests=\"([0-9]+)\" failures=\"([0-9]+)\" errors=\"([0-9]+)\" skipped=\"([0-9]+)\"" head "${report}")
set(declared "${CMAKE_MATCH_1};${CMAKE_MATCH_2};${CMAKE_MATCH_3};${CMAKE_MATCH_4}")
set(found "")
foreach(element testcase failure error skipped)
  string(REGEX MATCHALL "<${element}[ >]" all "${report}")
  list(LENGTH all n)
  list(APPEND found ${n})
endforeach()
if(NOT declared STREQUAL found)
  string(APPEND problems "declared tests;failures;errors;skipped ${declared}, found ${found}\n")
endif()
# The console's "finished in 2.04 s" is the run's wall time to two decimals; the suite's time,
# in microseconds, rounds to it. (A console report written nowhere, stdout closed, gives none.)
set(console "\n${out}\n${err}")
if(console MATCHES "\n[0-9]+ passed, [0-9]+ failed")
  if(NOT console MATCHES "\nfinished in ([0-9]+)\\.([0-9][0-9]) s\n")
    string(APPEND problems "the console report gives no run time (\"finished in N s\")\n")
  else()
    # The leading 1 keeps "08" a number.
    math(EXPR console_microseconds "(${CMAKE_MATCH_1} * 100 + 1${CMAKE_MATCH_2} - 100) * 10000")
    if(NOT report MATCHES "<testsuite [^>]*time=\"([0-9]+)\\.([0-9][0-9][0-9][0-9][0-9][0-9])\"")
      string(APPEND problems "the suite's time is not in seconds to the microsecond\n")
    else()
      set(suite_time "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
      math(EXPR off
        "${CMAKE_MATCH_1} * 1000000 + 1${CMAKE_MATCH_2} - 1000000 - ${console_microseconds}")
      if(off LESS -5001 OR off GREATER 5001)
        string(APPEND problems "the suite's time ${suite_time} s is not the run's, which the "
          "console gives as ${console_microseconds} microseconds\n")
      endif()
    endif()
  endif()
endif()
foreach(pattern IN LISTS CONTAINS)
  if(NOT report MATCHES "${pattern}")
    string(APPEND problems "the report does not match: ${pattern}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}--- report ---\n${report}--- stdout ---\n${out}--- stderr ---\n${err}")
endif()
