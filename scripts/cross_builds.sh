#!/usr/bin/env bash
# Builds the registry, the exactness suite and the golden sweep for aarch64, i686 (with SSE),
# s390x (big-endian) and riscv64 with Debian's cross compilers, runs them under qemu-user, does
# the same for Windows (mingw-w64, under wine64), and checks that an i686 build on the x87 unit
# is refused. The portable digest must match; slopes
# are checked against each platform's own atanf.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/steps.sh

# cross TRIPLE [MORE TARGETS...]
# The test side is compiled in unity batches, in half the time; the library never is (its
# sources stay their own translation units, as a consumer compiles them).
cross() {
  local triple=$1
  shift
  local dir="build/cross-$triple"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/$triple.cmake" -DQUILLMERE_BUILD_TESTS=ON \
    -DQUILLMERE_WARNINGS_AS_ERRORS=ON -DQUILLMERE_BUILD_BENCHMARKS=OFF -DQUILLMERE_INSTALL=OFF \
    -DQUILLMERE_REQUIRE_ALL=ON -DCMAKE_UNITY_BUILD=ON
  cmake --build "$dir" -j 1 --target quillmere_scenery_bake_tests \
    quillmere_scenery_bake_exactness_tests golden_sweep "$@"
  ctest --test-dir "$dir" -L '^(registry|exactness)$' -LE reference --output-on-failure \
    --no-tests=error
}
# Windows: mingw-w64 programs under wine64, one wineserver kept up for all of them (a program
# then starts in 0.1 s, not 3), its prefix in the build tree. The test executables run without
# workers there; the self-test shows their verdicts, closing lines and statuses.
cross_windows() {
  local dir="build/cross-x86_64-w64-mingw32"
  export WINEDEBUG=-all WINEPREFIX="$root/$dir/wine-prefix"
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wineserver -p
  trap '/usr/lib/wine/wineserver -k || true' EXIT
  # The prefix's services start with the first program and stay up with the server: started on
  # /dev/null, they hold no later program's output pipe open.
  /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
  cross x86_64-w64-mingw32 quillmere_test_harness_self_test
  local self_test="$dir/test_harness/tests/quillmere_test_harness_self_test.exe"
  expect_run 101 "1 passed, 1 failed" "$self_test" \
    'selftest::tests::a_failing_check,selftest::tests::b_passing_checks'
  expect_run 0 "1 passed, 0 failed" "$self_test" selftest::tests::b_passing_checks
}

# expect_run STATUS CLOSING COMMAND...: runs a Windows program; its status, its first line (the
# run without workers says so) and its last.
expect_run() {
  local status=$1 closing=$2
  shift 2
  local out code=0
  out=$(/usr/lib/wine/wine64 "$@" 2>/dev/null | tr -d '\r') || code=$?  # Windows ends lines CR LF
  if ((code != status)) || [[ $(head -n 1 <<<"$out") != "running every test in this process:"* ]] ||
    [[ $(tail -n 1 <<<"$out") != "$closing" ]]; then
    printf 'expected status %s and closing line "%s", got %s:\n%s\n' "$status" "$closing" \
      "$code" "$out" >&2
    return 1
  fi
  echo "status $code, closing line \"$closing\": $*"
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
echo "refused: $(grep -o 'needs float arithmetic[^"]*' build/logs/x87.log)"
