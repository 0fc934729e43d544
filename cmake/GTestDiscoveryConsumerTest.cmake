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

# One CTest run of them all, which takes the listings first (-V shows each test's command, and
# each line of its output after the test's number). Every registry test is found by GoogleTest's
# name and runs alone, by its filter, and passes. Of the self-test's entries the failing one and
# the crashing one fail with their causes (a sanitizer build reports the null write itself), the
# passing one passes, the disabled ones are not run.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}" -V
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(status EQUAL 0)
  message(FATAL_ERROR "the self-test's failing entries passed through CTest:\n${out}${err}")
endif()
string(REGEX MATCHALL "\n *[0-9]+/31 Test +#[0-9]+: " tests "${out}")
list(LENGTH tests count)
if(NOT count EQUAL 31)
  message(FATAL_ERROR "expected 31 tests (26 and 5 of the self-test), found ${count}:\n${out}${err}")
endif()
expect("the tests" "${out}"
  "Test +#1: aabb::tests\\.aabb_intersects_disjoint "
  "Test +#26: noise::tests\\.scale_obj_min_equals_max "
  "Test +#27: self\\.selftest::tests\\.a_failing_check "
  "Test command: [^\n]*quillmere_scenery_bake_tests \"--gtest_filter=height::tests\\.slope_linear_ramp_45deg\" \"--gtest_also_run_disabled_tests\"\n")
string(REGEX MATCHALL "\\[==========\\] Running 1 test from 1 test suite\\." alone "${out}")
list(LENGTH alone runs_alone)
string(REGEX MATCHALL "Test +#[0-9]+: [a-z]+::tests\\.[a-z0-9_]+ [.]+ +Passed" registry_passed "${out}")
list(LENGTH registry_passed registry_count)
if(NOT runs_alone EQUAL 29 OR NOT registry_count EQUAL 26)
  message(FATAL_ERROR "expected 29 runs of one test each and the registry's 26 passing; saw "
    "${runs_alone} runs of one test, ${registry_count} passing:\n${out}")
endif()
expect("the run" "${out}"
  "Test +#[0-9]+: self\\.selftest::tests\\.a_failing_check [.]+\\*+Failed"
  "test_harness/tests/self_test\\.cpp:[0-9]+: Failure\n[0-9]+: expected 1, got 2\n"
  "\\[  FAILED  \\] selftest::tests\\.a_failing_check \\([0-9]+ ms\\)"
  "Test +#[0-9]+: self\\.selftest::tests\\.b_passing_checks [.]+ +Passed"
  "Test +#[0-9]+: self\\.selftest::tests\\.p_writes_through_null [.]+\\*+Failed"
  "test_harness/tests/self_test\\.cpp:[0-9]+: Failure\n[0-9]+: (killed by SIGSEGV|ended the process with status 1)\n"
  "Test +#[0-9]+: self\\.selftest::tests\\.i_ignored [.]+\\*+Not Run \\(Disabled\\)"
  "Test +#[0-9]+: self\\.selftest::tests\\.j_build_only [.]+\\*+Not Run \\(Disabled\\)"
  "93% tests passed, 2 tests failed out of 29\n")
# XML_OUTPUT_DIR: a GoogleTest XML report per test run, named after the test.
set(report "${WORK_DIR}/xml/self.selftest::tests.a_failing_check.xml")
if(NOT EXISTS "${report}")
  message(FATAL_ERROR "no XML report ${report}")
endif()
file(READ "${report}" xml)
expect("the XML report" "${xml}"
  "<testcase name=\"a_failing_check\" file=\"test_harness/tests/self_test\\.cpp\" line=\"[0-9]+\" status=\"run\" result=\"completed\"[^>]*>\n *<failure message=\"[^\"]*expected 1, got 2\" type=\"\">")
