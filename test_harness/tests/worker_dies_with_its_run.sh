#!/bin/sh
# Starts the self-test on an entry that hangs, kills the run with SIGKILL while its worker runs
# the entry, then checks that the worker did not outlive the run: it is gone, or a zombie.
#   $1  the self-test program
set -u
. "$(dirname "$0")/processes.sh"
"$1" selftest::tests::x_sleeps_forever >/dev/null &
run=$!
worker=
tries=0
while [ -z "$worker" ] && [ "$tries" -lt 500 ]; do
  worker=$(cat /proc/"$run"/task/*/children 2>/dev/null | tr -d ' ')
  tries=$((tries + 1))
  sleep 0.01
done
if [ -z "$worker" ]; then
  echo "the run started no worker"
  kill -9 "$run"
  exit 1
fi
sleep 0.2  # past the worker's start, into its test
kill -9 "$run"
wait "$run" 2>/dev/null
if ends_within_a_second "$worker"; then
  echo "the worker ended with its run"
  exit 0
fi
echo "the worker $worker outlived its run"
kill -9 "$worker"
exit 1
