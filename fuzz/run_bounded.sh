#!/bin/sh
# run_bounded.sh FUZZER RUNS CORPUS LOG: one bounded run of a libFuzzer target from a fixed seed,
# on a fresh working corpus (the committed seeds stay untouched), in the current directory. Its
# progress, thousands of lines, goes to LOG; a passing run prints one line, a failing one the
# end of LOG, where libFuzzer puts its report and the input that failed.
set -u
fuzzer=$1 runs=$2 corpus=$3 log=$4
name=$(basename "$fuzzer")
rm -rf "work_$name" && mkdir "work_$name" || exit 1
status=0
"$fuzzer" -runs="$runs" -seed=1 -print_final_stats=1 "work_$name" "$corpus" >"$log" 2>&1 ||
  status=$?
if [ "$status" -eq 0 ]; then
  echo "ok: $name: $(grep -m 1 '^Done' "$log" || echo 'no closing line') (all of it in $log)"
  if grep -q 'invalid path to external symbolizer' "$log"; then
    echo "    its functions unnamed: the sanitizer runtime finds no symbolizer (Debian: llvm-14)"
  fi
else
  echo "FAILED: $name, status $status; the end of $log:"
  tail -n 60 "$log"
fi
exit "$status"
