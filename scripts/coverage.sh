#!/usr/bin/env bash
# Line and branch coverage of the library's sources (not its tests), with gcovr.
# Fails below 100 % of lines or 95 % of branches. The AVX2 and AVX-512 kernels are left out:
# whether they run depends on the CPU, they are the baseline's code compiled for another unit,
# and the batch tests compare each one that runs with the scalar samplers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
find build/coverage -name '*.gcda' -delete 2>/dev/null || true
cmake --preset coverage >/dev/null
cmake --build --preset coverage
ctest --preset coverage -j "$(nproc)" -LE 'install|reference|harness' >/dev/null
gcovr --root . build/coverage \
  --filter 'quillmere_scenery_bake/src/.*\.cpp' \
  --exclude 'quillmere_scenery_bake/src/batch_avx(2|512)\.cpp' \
  --exclude-throw-branches --exclude-unreachable-branches \
  --print-summary --txt build/coverage/coverage.txt \
  --fail-under-line 100 --fail-under-branch 95
cat build/coverage/coverage.txt
