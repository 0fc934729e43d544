#!/usr/bin/env bash
# Line and branch coverage of the library's sources (not its tests), with gcovr.
# Fails below 100 % of lines or 95 % of branches. The kernels' unit file counts once, merged
# over the vector units it is compiled for; the kernels themselves live in headers, which the
# batch and lattice tests compare, unit by unit, with the scalar samplers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
find build/coverage -name '*.gcda' -delete 2>/dev/null || true
cmake --preset coverage >/dev/null
# What exercises the library: the registry, the exactness suite and the golden sweep.
cmake --build --preset coverage --target quillmere_scenery_bake_tests \
  quillmere_scenery_bake_exactness_tests golden_sweep
ctest --preset coverage -j "$(nproc)" -L '^(registry|exactness)$' -LE reference >/dev/null
gcovr --root . build/coverage \
  --filter 'quillmere_scenery_bake/src/.*\.cpp' \
  --exclude-throw-branches --exclude-unreachable-branches \
  --print-summary --txt build/coverage/coverage.txt \
  --fail-under-line 100 --fail-under-branch 95
cat build/coverage/coverage.txt
# A filter that matched no file would pass the thresholds with nothing measured.
if ! grep -q '^quillmere_scenery_bake/src/[^ ]*\.cpp' build/coverage/coverage.txt; then
  echo "coverage: the filter matched none of the library's sources" >&2
  exit 1
fi
