# Helpers for the suite's scripts: timed steps and jobs two at a time.
# Sourced, not run.

TIMEFORMAT='--- %R s wall, %U s user + %S s system'

# step TITLE COMMAND...: runs the command under a heading and prints its wall and CPU time.
step() {
  local title=$1
  shift
  printf '\n=== %s\n' "$title"
  time "$@"
}

# in_parallel JOB...: runs the functions named, two at a time, each with its output in
# build/logs/JOB.log; prints each as it ends, and the log's tail of a failed one.
in_parallel() {
  mkdir -p build/logs
  local failed=0
  local job
  for job in "$@"; do
    while (($(jobs -rp | wc -l) >= 2)); do
      wait -n || failed=1
    done
    (
      start=$SECONDS
      # Not in an if: there errexit would be off inside the job.
      set +e
      (
        set -e
        "$job"
      ) >"build/logs/$job.log" 2>&1
      status=$?
      if ((status == 0)); then
        echo "    ok: $job ($((SECONDS - start)) s)"
      else
        echo "    FAILED: $job ($((SECONDS - start)) s); the end of build/logs/$job.log:"
        tail -n 40 "build/logs/$job.log" | sed 's/^/      /'
      fi
      exit "$status"
    ) &
  done
  while (($(jobs -rp | wc -l) > 0)); do
    wait -n || failed=1
  done
  return "$failed"
}
