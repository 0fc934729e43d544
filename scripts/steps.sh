# Helpers for the suite's scripts: timed steps, jobs two at a time, prebuilt Catch2 runtimes.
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

# catch2_runtime COMPILER: the path of Catch2's implementation built once with that compiler,
# for the builds that take it prebuilt (QUILLMERE_CATCH2_RUNTIME).
catch2_runtime() {
  echo "$PWD/build/catch2-runtime-$1/test_harness/libquillmere_catch2_runtime.a"
}

build_catch2_runtime() {
  local compiler=$1
  local dir="build/catch2-runtime-$compiler"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER=$compiler" \
    -DQUILLMERE_BUILD_TESTS=ON -DQUILLMERE_BUILD_BENCHMARKS=OFF -DQUILLMERE_INSTALL=OFF >/dev/null
  cmake --build "$dir" --target quillmere_catch2_runtime -j 1 >/dev/null
}
catch2_runtime_gcc() { build_catch2_runtime g++; }
catch2_runtime_clang() { build_catch2_runtime clang++; }
