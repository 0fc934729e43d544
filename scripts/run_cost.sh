#!/usr/bin/env bash
# What a whole run of the registry costs, side by side with a bare Catch2 program of 26 empty
# tests (as Debian's compiler links it, and linked statically like the test programs), the same
# run without workers, and the floors: a static program that only starts, and one that also
# forks a child and reaps it. Each program is started ROUNDS times (default 300), interleaved;
# medians of wall time. Run after command (a): scripts/run_cost.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/install_dependencies.sh cost
registry=build/default/quillmere_scenery_bake/tests/quillmere_scenery_bake_tests
if [[ ! -x $registry ]]; then
  echo "build the default preset first (the README's command (a))" >&2
  exit 2
fi
out=build/run-cost
mkdir -p "$out"
g++ -std=c++20 -O2 bench/run_cost/bare_catch2.cpp -c -o "$out/bare_catch2.o"
g++ "$out/bare_catch2.o" -o "$out/bare_catch2"
g++ "$out/bare_catch2.o" -static -o "$out/bare_catch2_static"
g++ -std=c++20 -O2 -static bench/run_cost/fork_floor.cpp -o "$out/fork_floor"
g++ -std=c++20 -O2 bench/run_cost/interleaved_runs.cpp -o "$out/interleaved_runs"
"$out/interleaved_runs" "${1:-300}" "$out/bare_catch2" -- "$out/bare_catch2_static" -- \
  "$registry" -- "$registry" --in-process -- "$out/fork_floor" -- "$out/fork_floor" start-only
