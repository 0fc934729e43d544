cmake_minimum_required(VERSION 3.25)
# Configures consumers/gtest_discovery against the executables of this build (nothing is
# built), then checks what CMake's GoogleTest module made of them through CTest: the 26 registry
# tests found, each run alone and passing; from the self-test a failing entry failing with its
# message, a crashing one failing with its cause, the ignored and built-only ones disabled, and
# an XML report for each test run.
# Needs SOURCE_DIR, WORK_DIR, TESTS, SELF_TEST.
include("${CMAKE_CURRENT_LIST_DIR}/RunOrFail.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
run_or_fail(${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G Ninja
  "-DQUILLMERE_TESTS=${TESTS}" "-DQUILLMERE_SELF_TEST=${SELF_TEST}")

function(expect what text)
  foreach(pattern IN LISTS ARGN)
    if(NOT text MATCHES "${pattern}")
      message(FATAL_ERROR "${what}: no match for '${pattern}' in:\n${text}")
    endif()
  endforeach()
endfunction()

# What discovery registered: every registry test by GoogleTest's name, run by its filter alone.
run_or_fail(${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}" -N)
expect("the listing" "${RUN_OUTPUT}"
  "Test +#1: aabb::tests\\.aabb_intersects_disjoint\n"
  "Test +#26: noise::tests\\.scale_obj_min_equals_max\n"
  "Test +#27: self\\.selftest::tests\\.a_failing_check\n"
  "Total Tests: 31\n")
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}" --show-only=json-v1
  OUTPUT_VARIABLE json RESULT_VARIABLE status)
expect("the commands" "${json}"
  "\"--gtest_filter=height::tests\\.slope_linear_ramp_45deg\",[ \n]*\"--gtest_also_run_disabled_tests\"")

# The registry's 26 tests, each a CTest test of its own that runs its test alone and passes.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}" -V -E "^self\\."
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the registry's tests did not all pass through CTest:\n${out}${err}")
endif()
string(REGEX MATCHALL "\\[==========\\] Running 1 test from 1 test suite\\." alone "${out}")
list(LENGTH alone runs_alone)
string(REGEX MATCHALL "\\[       OK \\] [a-z]+::tests\\.[a-z0-9_]+ \\([0-9]+ ms\\)" passed "${out}")
list(LENGTH passed passed_count)
if(NOT runs_alone EQUAL 26 OR NOT passed_count EQUAL 26)
  message(FATAL_ERROR "expected 26 runs of one test each, all passing; saw ${runs_alone} runs "
    "of one test, ${passed_count} passing:\n${out}")
endif()
expect("the registry's run" "${out}" "100% tests passed, 0 tests failed out of 26\n")

# The self-test's entries: the failing one and the crashing one fail with their causes (a
# sanitizer build reports the null write itself), the disabled ones are not run.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}" --output-on-failure
    -R "^self\\."
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(status EQUAL 0)
  message(FATAL_ERROR "the self-test's failing entries passed through CTest:\n${out}${err}")
endif()
expect("the self-test's run" "${out}"
  "self\\.selftest::tests\\.a_failing_check [.]+\\*+Failed"
  "test_harness/tests/self_test\\.cpp:[0-9]+: Failure\nexpected 1, got 2\n"
  "\\[  FAILED  \\] selftest::tests\\.a_failing_check \\([0-9]+ ms\\)"
  "self\\.selftest::tests\\.b_passing_checks [.]+ +Passed"
  "self\\.selftest::tests\\.p_writes_through_null [.]+\\*+Failed"
  "test_harness/tests/self_test\\.cpp:[0-9]+: Failure\n(killed by SIGSEGV|ended the process with status 1)\n"
  "self\\.selftest::tests\\.i_ignored [.]+\\*+Not Run \\(Disabled\\)"
  "self\\.selftest::tests\\.j_build_only [.]+\\*+Not Run \\(Disabled\\)"
  "33% tests passed, 2 tests failed out of 3\n")
# XML_OUTPUT_DIR: a GoogleTest XML report per test run, named after the test.
set(report "${WORK_DIR}/xml/self.selftest::tests.a_failing_check.xml")
if(NOT EXISTS "${report}")
  message(FATAL_ERROR "no XML report ${report}")
endif()
file(READ "${report}" xml)
expect("the XML report" "${xml}"
  "<testcase name=\"a_failing_check\" file=\"test_harness/tests/self_test\\.cpp\" line=\"[0-9]+\" status=\"run\" result=\"completed\"[^>]*>\n *<failure message=\"[^\"]*expected 1, got 2\" type=\"\">")
