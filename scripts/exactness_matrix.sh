#!/usr/bin/env bash
# Builds the library with each compiler and optimisation level, and inside outside projects with
# their own flags (link-time optimisation, fast-math and its parts), runs the exact-value tables
# and the golden sweep in each, and checks every build against the committed digests. Builds run
# two at a time and compile only the library and what they run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/steps.sh
out="build/exactness"
digests=(--check "$root/tools/golden_sweep.digest" --slope "$root/tools/golden_sweep_slope.digest")

# The library's own build at another optimisation level: the sweep, and with "tables" the
# exactness suite too (the presets run it at -O0 and -O3; here on a library built at -O3
# -march=native). The test side compiles in unity batches at -O1 (what it proves is the
# library's); the library's sources stay their own translation units, at the flags given.
optimised() {
  local name=$1 compiler=$2 flags=$3 tables=${4:-}
  local dir="$out/$name"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_COMPILER=$compiler" \
    "-DCMAKE_CXX_FLAGS=$flags" -DQUILLMERE_BUILD_TESTS=ON -DQUILLMERE_WARNINGS_AS_ERRORS=ON \
    -DQUILLMERE_BUILD_BENCHMARKS=OFF -DQUILLMERE_INSTALL=OFF -DQUILLMERE_REQUIRE_ALL=ON \
    -DCMAKE_UNITY_BUILD=ON -DQUILLMERE_TEST_SIDE_OPTIONS=-O1
  if [[ $tables == tables ]]; then
    cmake --build "$dir" -j 1 --target quillmere_scenery_bake_exactness_tests golden_sweep
    "$dir/quillmere_scenery_bake/tests/quillmere_scenery_bake_exactness_tests" | tail -n 1
  else
    cmake --build "$dir" -j 1 --target golden_sweep
  fi
  "$dir/tools/golden_sweep" "${digests[@]}"
}
gcc_O2() { optimised gcc-O2 g++ "-O2"; }
gcc_O3_native() { optimised gcc-O3-native g++ "-O3 -march=native" tables; }
clang_O2() { optimised clang-O2 clang++ "-O2"; }
clang_O3_native() { optimised clang-O3-native clang++ "-O3 -march=native" tables; }

# An outside project that adds the source tree with add_subdirectory and builds everything,
# the library included, with its own flags; its sweep must match the digests. A program linked
# with -ffast-math starts with flush-to-zero on, and the sweep must say so and restore it.
consumer() {
  local name=$1 compiler=$2 flags=$3 expect_environment=$4
  shift 4
  local dir="$out/consumer-$name"
  cmake -S consumers/subproject -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= \
    "-DCMAKE_CXX_COMPILER=$compiler" "-DCMAKE_CXX_FLAGS=$flags" -DQUILLMERE_REQUIRE_ALL=ON
  cmake --build "$dir" -j 1
  "$dir/consumer_golden_sweep" "${digests[@]}" "$@" 2>&1 | tee "$dir/sweep.log"
  if [[ $expect_environment == restored ]]; then
    grep -q "restoring it with std::fesetenv(FE_DFL_ENV)" "$dir/sweep.log"
  fi
}
consumer_gcc_lto() { consumer gcc-lto g++ "-O3 -march=native -flto" default; }
consumer_gcc_fast_math() { consumer gcc-fast-math g++ "-O3 -march=native -ffast-math" restored; }
consumer_gcc_unsafe_math() {
  consumer gcc-unsafe-math g++ "-O3 -march=native -ffp-contract=fast -funsafe-math-optimizations" restored
}
# (-freciprocal-math and -fassociative-math are parts of -funsafe-math-optimizations.)
consumer_clang_fp_model_fast() { consumer clang-fp-model-fast clang++ "-O3 -march=native -ffp-model=fast" default; }

# The two builds of the exact-value tables are the longest: they start first.
in_parallel gcc_O3_native clang_O3_native gcc_O2 clang_O2 consumer_gcc_lto \
  consumer_gcc_fast_math consumer_gcc_unsafe_math consumer_clang_fp_model_fast
echo "exactness matrix: 8 builds, identical bits"
