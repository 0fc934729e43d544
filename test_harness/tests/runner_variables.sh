#!/bin/sh
# The variables a build system's test runner sets, each taking effect in a run of the programs:
# XML_OUTPUT_FILE gets the JUnit report -r junit -o writes, TESTBRIDGE_TEST_ONLY selects,
# TESTBRIDGE_TEST_RUNNER_FAIL_FAST stops at the first failure, TEST_PREMATURE_EXIT_FILE is made
# as the run starts and removed when it ends with its verdicts, not when it is killed.
#   $1  the self-test program   $2  the registry's program   $3  a folder of its own to work in
set -u
self_test=$1 registry=$2 work=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
failed=0
fail() {
  echo "FAILED: $1"
  failed=1
}
# run NAME [VAR=value ...] PROGRAM [ARGS ...]: status in $work/NAME.status, output beside it.
run() {
  name=$1
  shift
  env "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.status"
}
status_of() { cat "$work/$1.status"; }
ends_with() { [ "$(tail -n 1 "$work/$1.out")" = "$2" ]; }
# The testcase lines of a JUnit report, times left out.
cases_of() { grep '<testcase ' "$1" | sed 's/ time="[^"]*"//'; }

# XML_OUTPUT_FILE: the console report as ever, and the JUnit report of -r junit -o in the file.
run xml "XML_OUTPUT_FILE=$work/env.xml" "$registry"
run junit "$registry" -r junit -o "$work/flag.xml"
if [ "$(status_of xml)" != 0 ] || ! ends_with xml "26 passed, 0 failed"; then
  fail "XML_OUTPUT_FILE: the run did not pass with its console report: $(tail -n 1 "$work/xml.out")"
elif [ ! -f "$work/env.xml" ]; then
  fail "XML_OUTPUT_FILE: no report was written there"
else
  count=$(cases_of "$work/env.xml" | sort -u | grep -c .)
  [ "$count" = 26 ] || fail "XML_OUTPUT_FILE: the report holds $count distinct test cases, not 26"
  cases_of "$work/env.xml" >"$work/env.cases"
  cases_of "$work/flag.xml" >"$work/flag.cases"
  cmp -s "$work/env.cases" "$work/flag.cases" ||
    fail "XML_OUTPUT_FILE: its test cases differ from those of -r junit -o"
  [ "$(head -n 2 "$work/env.xml" | sed 's/ time="[^"]*"//')" = \
    "$(head -n 2 "$work/flag.xml" | sed 's/ time="[^"]*"//')" ] ||
    fail "XML_OUTPUT_FILE: its header differs from that of -r junit -o"
fi

# TESTBRIDGE_TEST_ONLY: a pattern, unless the command line has patterns of its own.
run only TESTBRIDGE_TEST_ONLY=slope "$registry"
ends_with only "2 passed, 0 failed" && grep -q 'slope_linear_ramp_45deg \.\.\. ok' "$work/only.out" ||
  fail "TESTBRIDGE_TEST_ONLY=slope: not the two slope tests: $(tail -n 1 "$work/only.out")"
run only_beside_a_pattern TESTBRIDGE_TEST_ONLY=slope "$registry" 'noise::*'
ends_with only_beside_a_pattern "6 passed, 0 failed" ||
  fail "TESTBRIDGE_TEST_ONLY beside a pattern: the pattern does not win: $(tail -n 1 "$work/only_beside_a_pattern.out")"
run only_unmatched TESTBRIDGE_TEST_ONLY=no_such_test "$registry"
[ "$(status_of only_unmatched)" = 101 ] && grep -q "no test matches 'no_such_test'" "$work/only_unmatched.err" ||
  fail "TESTBRIDGE_TEST_ONLY=no_such_test: not refused as an unmatched pattern"

# TESTBRIDGE_TEST_RUNNER_FAIL_FAST=1: nothing starts after the failure; 0 changes nothing.
two="selftest::tests::a_failing_check,selftest::tests::b_passing_checks"
run fail_fast TESTBRIDGE_TEST_RUNNER_FAIL_FAST=1 "$self_test" "$two"
grep -q 'b_passing_checks \.\.\. not run' "$work/fail_fast.out" && [ "$(status_of fail_fast)" = 101 ] ||
  fail "TESTBRIDGE_TEST_RUNNER_FAIL_FAST=1: the test after the failure was not left unrun"
run no_fail_fast TESTBRIDGE_TEST_RUNNER_FAIL_FAST=0 "$self_test" "$two"
grep -q 'b_passing_checks \.\.\. ok' "$work/no_fail_fast.out" ||
  fail "TESTBRIDGE_TEST_RUNNER_FAIL_FAST=0: the test after the failure did not run"
run fail_fast_bad TESTBRIDGE_TEST_RUNNER_FAIL_FAST=yes "$registry"
[ "$(status_of fail_fast_bad)" = 101 ] &&
  grep -q "TESTBRIDGE_TEST_RUNNER_FAIL_FAST='yes' is not 1" "$work/fail_fast_bad.err" ||
  fail "TESTBRIDGE_TEST_RUNNER_FAIL_FAST=yes: not refused"

# TEST_PREMATURE_EXIT_FILE: gone after a run that ends with its verdicts, passed or failed.
exit_file=$work/premature_exit
run exit_passed "TEST_PREMATURE_EXIT_FILE=$exit_file" "$registry"
[ "$(status_of exit_passed)" = 0 ] && [ ! -e "$exit_file" ] ||
  fail "TEST_PREMATURE_EXIT_FILE: left behind by a run that passed"
run exit_failed "TEST_PREMATURE_EXIT_FILE=$exit_file" "$self_test" selftest::tests::a_failing_check
[ "$(status_of exit_failed)" = 101 ] && [ ! -e "$exit_file" ] ||
  fail "TEST_PREMATURE_EXIT_FILE: left behind by a run that failed"
# Without workers, a test's exit() still ends the run with its verdicts; _exit() does not.
rm -f "$exit_file"
run exit_in_process "TEST_PREMATURE_EXIT_FILE=$exit_file" "$self_test" --in-process \
  selftest::tests::n_calls_exit
[ "$(status_of exit_in_process)" = 101 ] && [ ! -e "$exit_file" ] ||
  fail "TEST_PREMATURE_EXIT_FILE: left behind by a run without workers that a test's exit() ended"
run underscore_exit_in_process "TEST_PREMATURE_EXIT_FILE=$exit_file" "$self_test" --in-process \
  selftest::tests::n_calls_underscore_exit
[ -e "$exit_file" ] ||
  fail "TEST_PREMATURE_EXIT_FILE: removed by a run without workers that a test's _exit() ended"
# Made while the run runs, and left in place when the run is killed or stopped.
for signal in KILL TERM; do
  rm -f "$exit_file"
  TEST_PREMATURE_EXIT_FILE=$exit_file "$self_test" selftest::tests::x_sleeps_forever \
    >"$work/killed_$signal.out" 2>&1 &
  pid=$!
  tries=0
  while [ ! -e "$exit_file" ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  [ -e "$exit_file" ] || fail "TEST_PREMATURE_EXIT_FILE: not made while the run runs"
  kill -s "$signal" "$pid"
  wait "$pid"
  [ -e "$exit_file" ] || fail "TEST_PREMATURE_EXIT_FILE: removed by a run ended by SIG$signal"
done

[ $failed = 0 ] && echo "each variable took effect"
exit $failed
