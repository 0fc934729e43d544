#!/usr/bin/env bash
# Builds the registry, the exactness suite and the golden sweep for aarch64, i686 (with SSE),
# s390x (big-endian) and riscv64 with Debian's cross compilers, runs them under qemu-user, and
# checks that an i686 build on the x87 unit is refused. The portable digest must match; slopes
# are checked against each platform's own atanf.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/steps.sh

cross() {
  local triple=$1
  local dir="build/cross-$triple"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/$triple.cmake" -DQUILLMERE_BUILD_TESTS=ON \
    -DQUILLMERE_WARNINGS_AS_ERRORS=ON -DQUILLMERE_BUILD_BENCHMARKS=OFF -DQUILLMERE_INSTALL=OFF
  cmake --build "$dir" -j 1 --target quillmere_scenery_bake_tests \
    quillmere_scenery_bake_exactness_tests golden_sweep
  ctest --test-dir "$dir" -L '^(registry|exactness)$' -LE reference --output-on-failure \
    --no-tests=error
}
cross_aarch64() { cross aarch64-linux-gnu; }
cross_i686() { cross i686-linux-gnu; }
cross_s390x() { cross s390x-linux-gnu; }
cross_riscv64() { cross riscv64-linux-gnu; }

in_parallel cross_aarch64 cross_i686 cross_s390x cross_riscv64

echo "--- i686 on the x87 unit (the compiler's default) is refused"
if i686-linux-gnu-g++ -std=c++20 -fsyntax-only -Iquillmere_scenery_bake/include \
  -Iquillmere_dat/include quillmere_scenery_bake/src/height.cpp 2>build/logs/x87.log; then
  echo "an x87 build of the library was not refused" >&2
  exit 1
fi
grep -q "build with -msse2 -mfpmath=sse" build/logs/x87.log
echo "refused: $(grep -o 'needs float arithmetic[^"]*' build/logs/x87.log)"
