#!/usr/bin/env bash
# The whole test suite: every preset's build and ctest, and every check the project has.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/install_dependencies.sh

step() { printf '\n=== %s\n' "$*"; }

for preset in default clang; do
  step "build and test: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$(nproc)"
done

step "sanitizers: address, undefined, float-cast-overflow"
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"

step "formatting"
git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror

echo
echo "all checks passed"
