#!/usr/bin/env bash
# Builds the library with each compiler and optimisation level, runs the exact-value tables and
# the golden sweep in every build, and checks every build against the one committed digest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
out="$root/build/exactness"
digest="$root/tools/golden_sweep.digest"
mkdir -p "$out"

configs=(
  "gcc-O0|g++|-O0"
  "gcc-O2|g++|-O2"
  "gcc-O3-native|g++|-O3 -march=native"
  "clang-O0|clang++|-O0"
  "clang-O2|clang++|-O2"
  "clang-O3-native|clang++|-O3 -march=native"
)
reference="$out/gcc-O0/sweep.bin"
failed=0
for config in "${configs[@]}"; do
  IFS='|' read -r name compiler flags <<<"$config"
  dir="$out/$name"
  echo "--- $name: $compiler $flags"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_COMPILER=$compiler" \
    "-DCMAKE_CXX_FLAGS=$flags" -DQUILLMERE_BUILD_TESTS=ON -DQUILLMERE_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build "$dir" --target quillmere_scenery_bake_exactness_tests golden_sweep >/dev/null
  "$dir/quillmere_scenery_bake/tests/quillmere_scenery_bake_exactness_tests" "height::exactness::*" \
    | tail -n 1
  reference_args=()
  [[ -f "$reference" && "$name" != gcc-O0 ]] && reference_args=(--reference "$reference")
  "$dir/tools/golden_sweep" --check "$digest" --dump "$dir/sweep.bin" "${reference_args[@]}" \
    || failed=1
done

echo "--- subproject consumer: g++ -O3 -march=native -flto, the library built inside another project"
dir="$out/subproject-consumer"
cmake -S consumers/subproject -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_COMPILER=g++ \
  "-DCMAKE_CXX_FLAGS=-O3 -march=native -flto" >/dev/null
cmake --build "$dir" >/dev/null
"$dir/consumer_golden_sweep" --check "$digest" --reference "$reference" || failed=1

if ((failed)); then
  echo "exactness matrix: builds disagree with the committed digest" >&2
  exit 1
fi
echo "exactness matrix: 7 builds, identical bits"
