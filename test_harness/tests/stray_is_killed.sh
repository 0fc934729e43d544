#!/bin/sh
# Runs the self-test's entry that ends its worker while a process it started in a session of its
# own runs on, then checks that the process did not outlive the run: it is gone, or a zombie.
#   $1  the self-test program   $2  where the entry writes the stray's pid
set -u
. "$(dirname "$0")/processes.sh"
rm -f "$2"
QUILLMERE_SELFTEST_STRAY_PID_FILE=$2 "$1" selftest::tests::t_leaves_a_stray_and_aborts
pid=$(cat "$2") || exit 1
if ends_within_a_second "$pid"; then
  echo "the stray $pid ended with the run"
  exit 0
fi
echo "the stray $pid outlived the run"
kill -9 "$pid"
exit 1
