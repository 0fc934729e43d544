#!/usr/bin/env bash
# Builds the registry, the exactness suite and the golden sweep for aarch64, i686 (with SSE),
# s390x (big-endian) and riscv64 with Debian's cross compilers, runs them under qemu-user, does
# the same for Windows (mingw-w64, under wine64, with the harness's own runs), and checks that an
# i686 build on the x87 unit
# is refused. The portable digest must match; slopes
# are checked against each platform's own atanf.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/steps.sh

# cross TRIPLE [MORE TARGETS...]
# The test side is compiled in unity batches at -O1, in a third of the time; the library never
# is (its sources stay their own translation units at the release level, as a consumer compiles
# them).
cross() {
  local triple=$1
  shift
  local dir="build/cross-$triple"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/$triple.cmake" -DQUILLMERE_BUILD_TESTS=ON \
    -DQUILLMERE_WARNINGS_AS_ERRORS=ON -DQUILLMERE_BUILD_BENCHMARKS=OFF -DQUILLMERE_INSTALL=OFF \
    -DQUILLMERE_REQUIRE_ALL=ON -DCMAKE_UNITY_BUILD=ON -DQUILLMERE_TEST_SIDE_OPTIONS=-O1
  cmake --build "$dir" -j 1 --target quillmere_scenery_bake_tests \
    quillmere_scenery_bake_exactness_tests golden_sweep "$@"
  ctest --test-dir "$dir" -j 2 -L '^(registry|exactness)$' -LE reference --output-on-failure \
    --no-tests=error
}
# Windows: mingw-w64 programs under wine64, one wineserver kept up for all of them (a program
# then starts in 0.1 s, not 3), its prefix in the build tree. There the harness's own runs are
# compared with the POSIX baselines (the PORTABLE approvals), and a run stopped by Ctrl-C still
# writes its whole report.
cross_windows() {
  local dir="build/cross-x86_64-w64-mingw32"
  export WINEDEBUG=-all WINEPREFIX="$root/$dir/wine-prefix"
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver -k 2>/dev/null || true  # one left by an earlier run would refuse -p
  /usr/lib/wine/wineserver -p
  trap '/usr/lib/wine/wineserver -k || true' EXIT
  # The prefix's services start with the first program and stay up with the server: started on
  # /dev/null, they hold no later program's output pipe open.
  /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
  cross x86_64-w64-mingw32 quillmere_test_harness_self_test quillmere_test_harness_tests
  ctest --test-dir "$dir" -j 2 -L approval --output-on-failure --no-tests=error
  /usr/lib/wine/wine64 "$dir/test_harness/tests/quillmere_test_harness_tests.exe" -v quiet
  interrupted_by_ctrl_c "$dir/test_harness/tests/quillmere_test_harness_self_test.exe" \
    "$dir/interrupted.xml"
  killed_run_takes_its_worker "$dir/test_harness/tests/quillmere_test_harness_self_test.exe" \
    "$dir/killed.json"
  report_to_the_null_device "$dir/test_harness/tests/quillmere_test_harness_self_test.exe"
}

# report_to_the_null_device PROGRAM: a report to NUL, a name no file has, goes to the device.
report_to_the_null_device() {
  if ! /usr/lib/wine/wine64 "$1" -r junit -o NUL selftest::tests::b_passing_checks >/dev/null 2>&1
  then
    echo "a run with its report to NUL failed" >&2
    return 1
  fi
  echo "a report to NUL: written to the device"
}

# killed_run_takes_its_worker PROGRAM REPORT: a run killed outright (no handler runs) while its
# worker hangs in a test leaves no worker behind, and no file at its report's path, where an
# earlier run's report stood.
killed_run_takes_its_worker() {
  local program=$1 report=$2 worker="quillmere_test_harness_self_test.exe $WORKER_ARGUMENT"
  rm -f "$(dirname "$report")/.$(basename "$report")".*
  echo "an earlier run's report" >"$report"
  /usr/lib/wine/wine64 "$program" -r json -o "$report" --timeout 0 \
    selftest::tests::x_sleeps_forever >/dev/null 2>&1 &
  local run=$!
  # Until the run has its report open (its temporary file there, the earlier report gone) and
  # its worker runs the test: another run's worker alone says nothing of this run.
  for _ in $(seq 300); do
    if [[ ! -e $report ]] && compgen -G "$(dirname "$report")/.$(basename "$report").*" >/dev/null &&
      pgrep -f -- "$worker" >/dev/null; then
      break
    fi
    sleep 0.1
  done
  kill -KILL "$run"
  wait "$run" 2>/dev/null || true  # the shell's own "Killed" line says nothing here
  for _ in $(seq 50); do
    if ! pgrep -f -- "$worker" >/dev/null; then
      if [[ -e $report ]]; then
        echo "a run killed outright left a file at its report's path:" >&2
        cat "$report" >&2
        return 1
      fi
      echo "no worker left and no report at its path: a run killed outright"
      return 0
    fi
    sleep 0.1
  done
  echo "a worker outlived the run that was killed" >&2
  pkill -KILL -f -- "$worker" || true
  return 1
}
WORKER_ARGUMENT=--quillmere-worker

# interrupted_by_ctrl_c PROGRAM REPORT: wine turns SIGINT into the console's Ctrl-C event; the run
# stops its workers, reports the hanging test interrupted, writes its JUnit and ends with 130.
interrupted_by_ctrl_c() {
  local program=$1 report=$2 out="$2.console"
  rm -f "$report"
  /usr/lib/wine/wine64 "$program" -r junit -o "$report" \
    'selftest::tests::b_passing_checks,selftest::tests::x_sleeps_forever' >"$out" 2>&1 &
  local run=$!
  for _ in $(seq 100); do  # until the hanging test runs: the first one has finished by then
    grep -q "b_passing_checks ... ok" "$out" && break
    sleep 0.1
  done
  sleep 0.5
  kill -INT "$run"
  local code=0
  wait "$run" || code=$?
  local closing
  closing=$(tr -d '\r' <"$out" | tail -n 1)
  if ((code != 130)) || [[ $closing != "1 passed, 0 failed, 1 interrupted" ]] ||
    ! grep -q 'message="interrupted by Ctrl-C" type="interrupted"' "$report" ||
    ! xmllint --noout --schema cmake/junit.xsd "$report" 2>/dev/null; then
    printf 'a run stopped by Ctrl-C: expected status 130, its closing line and a whole JUnit; got %s:\n' \
      "$code" >&2
    tr -d '\r' <"$out" >&2
    cat "$report" >&2 || true
    return 1
  fi
  echo "status 130, closing line \"$closing\", the JUnit whole: a run stopped by Ctrl-C"
}
# aarch64 also runs fuzz_batch's checks on random inputs (no libFuzzer runtime for it here), and
# looks in the library's code for a fused multiply-add, which would change results' last bits.
cross_aarch64() {
  local dir=build/cross-aarch64-linux-gnu
  cross aarch64-linux-gnu fuzz_batch_random_inputs
  ctest --test-dir "$dir" -L '^random$' --output-on-failure --no-tests=error
  local fused
  fused=$(aarch64-linux-gnu-objdump -d "$dir/quillmere_scenery_bake/libquillmere_scenery_bake.a" |
    grep -E '[[:space:]](fmla|fmls|fmadd|fmsub|fnmadd|fnmsub|fnmla|fnmls)[[:space:]]' || true)
  if [[ -n $fused ]]; then
    printf 'fused multiply-adds in the aarch64 library:\n%s\n' "$fused" >&2
    return 1
  fi
  echo "no fused multiply-add in the aarch64 library"
}
cross_i686() { cross i686-linux-gnu; }
cross_s390x() { cross s390x-linux-gnu; }
cross_riscv64() { cross riscv64-linux-gnu; }

# The jobs named on the command line, or all of them.
if (($# > 0)); then
  in_parallel "$@"
  exit 0
fi
in_parallel cross_windows cross_aarch64 cross_i686 cross_s390x cross_riscv64

echo "--- i686 on the x87 unit (the compiler's default) is refused"
if i686-linux-gnu-g++ -std=c++20 -fsyntax-only -Iquillmere_scenery_bake/include \
  -Iquillmere_dat/include quillmere_scenery_bake/src/height.cpp 2>build/logs/x87.log; then
  echo "an x87 build of the library was not refused" >&2
  exit 1
fi
grep -q "build with -msse2 -mfpmath=sse" build/logs/x87.log
echo "ok: the x87 build is refused, as it must be: $(grep -o 'needs float arithmetic[^"]*' build/logs/x87.log)"
