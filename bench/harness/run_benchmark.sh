#!/usr/bin/env bash
# The harness against GoogleTest and Catch2 on the same generated tables: 26, 1,000 and 10,000
# trivial tests, and 200 tests that each sleep 3 ms, run by this harness (one worker, -j 4, -j 8,
# --in-process, --isolate test), GoogleTest and Catch2, ROUNDS interleaved rounds (default 5),
# medians of wall and CPU time with each as a ratio to GoogleTest's, and the cost a test as the
# slope from 1,000 to 10,000 tests. Beside them the floors: the system calls a worker's test and
# the state check make, with nothing else (kernel_floor.cpp). Run after the default preset's build: bench/harness/run_benchmark.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
rounds=${1:-5}
build=build/default
cmake --build --preset default --target quillmere_bench_harness_table quillmere_bench_gtest_table \
  quillmere_bench_catch2_table quillmere_bench_interleaved_tables quillmere_bench_kernel_floor
dir=$build/bench/harness
harness=$dir/quillmere_bench_harness_table
runs=()
add() {  # add LABEL TESTS SLEEP_MS COMMAND...
  ((${#runs[@]} == 0)) || runs+=(--)
  runs+=("$@")
}
for tests in 26 1000 10000; do
  add gtest "$tests" 0 "$dir/quillmere_bench_gtest_table"
  add catch2 "$tests" 0 "$dir/quillmere_bench_catch2_table"
  add floor-worker-calls "$tests" 0 "$dir/quillmere_bench_kernel_floor" worker
  add floor-state-calls "$tests" 0 "$dir/quillmere_bench_kernel_floor" state
  add harness "$tests" 0 "$harness"
  add harness-j4 "$tests" 0 "$harness" -j 4
  add harness-j8 "$tests" 0 "$harness" -j 8
  add harness-in-process "$tests" 0 "$harness" --in-process
done
# A fork a test: 26 and 1,000 tests give its slope.
for tests in 26 1000; do
  add harness-isolate-test "$tests" 0 "$harness" --isolate test
done
add gtest 200 3 "$dir/quillmere_bench_gtest_table"
add catch2 200 3 "$dir/quillmere_bench_catch2_table"
add harness 200 3 "$harness"
add harness-j4 200 3 "$harness" -j 4
add harness-j8 200 3 "$harness" -j 8
add harness-in-process 200 3 "$harness" --in-process
add harness-isolate-test 200 3 "$harness" --isolate test
"$dir/quillmere_bench_interleaved_tables" "$rounds" "${runs[@]}"
