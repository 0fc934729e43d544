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

# beside LOG COMMAND... -- FOREGROUND...: runs COMMAND in the background with its output in
# build/logs/LOG.log while FOREGROUND runs here, then prints the log under a line that says how
# COMMAND ended. For a step whose last jobs would leave a core unused on its own.
beside() {
  local log=$1
  shift
  local -a background=()
  while (($# > 0)) && [[ $1 != -- ]]; do
    background+=("$1")
    shift
  done
  shift  # the --
  mkdir -p build/logs
  local started=$SECONDS background_status=0 foreground_status=0
  "${background[@]}" >"build/logs/$log.log" 2>&1 &
  local pid=$!
  "$@" || foreground_status=$?
  wait "$pid" || background_status=$?
  printf -- '--- %s, beside it (%s):\n' "$log" \
    "$( ((background_status == 0)) && echo ok || echo "FAILED, status $background_status")"
  sed 's/^/    /' "build/logs/$log.log"
  echo "--- both done after $((SECONDS - started)) s"
  ((foreground_status == 0 && background_status == 0))
}
