#!/bin/sh
# Runs a program again and again and counts the runs by their exit status and verdict lines: a
# verdict that hangs on timing shows as more than one line.
#   $1  how many runs   $2  the program   the rest: its arguments
set -u
runs=$1 program=$2
shift 2
i=0
while [ "$i" -lt "$runs" ]; do
  "$program" "$@" 2>/dev/null
  echo "@@ended with $?"
  i=$((i + 1))
done | awk '/^test / { verdicts = verdicts (verdicts == "" ? "" : ", ") $0 }
  /^@@ended with / { print $3, verdicts; verdicts = "" }' | sort | uniq -c
