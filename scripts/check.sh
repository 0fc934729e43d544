#!/usr/bin/env bash
# The whole test suite: every preset's build and tests, the exactness matrix, sanitizers,
# bounded fuzzing, repeated and shuffled runs, and the formatting check.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/install_dependencies.sh
jobs=$(nproc)

step() { printf '\n=== %s\n' "$*"; }

step "formatting"
git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror

for preset in default clang; do
  step "build and test: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$jobs"
done

step "static analysis: clang-tidy"
# clang-tidy counts the warnings it suppresses in system headers on stderr; only findings matter.
{ clang-tidy -p build/default --quiet \
    quillmere_scenery_bake/src/height.cpp quillmere_scenery_bake/src/aabb.cpp \
    quillmere_scenery_bake/src/noise.cpp test_harness/src/checks.cpp \
    test_harness/src/catch_adapter.cpp 2>&1; } | { grep -v "warnings generated" || true; }

step "repeatability: random schedule, each test three times"
ctest --preset default -j 2 --schedule-random --repeat until-fail:3

step "sanitizers: address, undefined, float-cast-overflow"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$jobs"

step "exactness matrix"
scripts/exactness_matrix.sh

step "coverage"
scripts/coverage.sh

step "fuzzing (bounded runs)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz -j "$jobs" -L fuzz

step "summary: the test executable"
build/default/quillmere_scenery_bake/tests/quillmere_scenery_bake_tests
