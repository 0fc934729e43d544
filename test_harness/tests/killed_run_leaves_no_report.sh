#!/bin/sh
# Kills a run outright (SIGKILL, no handler runs) while a test hangs, its report going to a path
# that holds an earlier run's report, then says whether the console showed the test that had
# ended, and what the path and its folder hold.
#   $1  the self-test program   $2  a folder of its own   $3  the report's format
set -u
program=$1
folder=$2
rm -rf "$folder"
mkdir -p "$folder" || exit 1
report=$folder/report
echo "an earlier run's report" >"$report"
"$program" -r "$3" -o "$report" --timeout 0 \
  selftest::tests::b_passing_checks,selftest::tests::x_sleeps_forever >"$folder/console" 2>&1 &
run=$!
# Until the hanging test runs: the first has finished by then, its events written.
shown=no
for _ in $(seq 200); do
  grep -q "b_passing_checks \.\.\. ok" "$folder/console" && shown=yes && break
  sleep 0.05
done
kill -KILL "$run"
wait "$run" 2>/dev/null
echo "the console showed the test that ended: $shown"
if [ -e "$report" ]; then
  echo "the report's path holds a file of $(wc -c <"$report") bytes"
else
  echo "the report's path holds no file"
fi
for left in "$folder"/.report.*; do
  [ -e "$left" ] && echo "beside it: ${left##*/}, $(wc -l <"$left") lines"
done
exit 0
