cmake_minimum_required(VERSION 3.25)
# Runs COMMAND with ARGS, which write a JUnit report to REPORT, and checks the report: valid
# against SCHEMA (with xmllint), its counts agree with its elements, and it matches CONTAINS.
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
foreach(pattern IN LISTS CONTAINS)
  if(NOT report MATCHES "${pattern}")
    string(APPEND problems "the report does not match: ${pattern}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}--- report ---\n${report}--- stdout ---\n${out}--- stderr ---\n${err}")
endif()
