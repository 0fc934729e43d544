#!/usr/bin/env bash
# The whole test suite: every preset's build and tests, static analysis, the exactness matrix,
# the cross builds under qemu, sanitizers, coverage, bounded fuzzing and repeated shuffled runs.
# Each step prints its wall-clock and CPU time; the totals come before the last step, the test
# executable's run, whose closing line ends the output.
set -euo pipefail
shopt -s failglob  # a glob of sources that matches nothing stops the suite
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
source scripts/steps.sh
scripts/install_dependencies.sh
jobs=$(nproc)

# The sources are found by name, not asked of git: a source archive has no repository, and the
# suite installs no git. build/ (the builds and what they generate) and hidden directories such
# as .git hold none of the tree's own sources.
check_formatting() {
  find . \( -path ./build -o -path './.*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' \) \
    -print0 | xargs -0 clang-format --dry-run --Werror
}

# preset_build_and_test PRESET [CTEST ARGS...]
preset_build_and_test() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j "$jobs" "$@"
}

static_analysis() {
  # clang-tidy counts the warnings it suppresses in system headers on stderr; only findings
  # matter. One file at a time on each core: a finding anywhere fails the step.
  # The Windows files (*_windows.cpp) are checked by the mingw-w64 build, not here: this build
  # has no compile command for them.
  local -a sources=(quillmere_scenery_bake/src/*.cpp test_harness/src/*/*.cpp)
  { printf '%s\0' "${sources[@]}" | grep -zv '_windows\.cpp$' |
      xargs -0 -n 1 -P "$jobs" clang-tidy -p build/default --quiet 2>&1; } |
    { grep -v "warnings generated" || true; }
}

repeatability() {
  # The every-float sweep (label sweep) proves nothing more a second time: once is its run.
  ctest --preset default -j 2 -L 'registry|exactness|records' -LE 'reference|sweep' --schedule-random \
    --repeat until-fail:3
}

fuzzing() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  ctest --preset fuzz -j "$jobs" -L fuzz
}

step "formatting" check_formatting
step "build and test: default (GCC, release)" preset_build_and_test default
# The runner's self-test, the install tests and the reference model run once, in the default
# build (the sanitizers run the self-test too); the clang build runs the rest.
step "build and test: clang (release)" preset_build_and_test clang -LE 'reference|harness|install'

step "static analysis: clang-tidy" static_analysis
step "repeatability: random schedule, each test three times" repeatability
step "sanitizers: address, undefined, float-cast-overflow" \
  preset_build_and_test asan -LE 'install|reference'
step "exactness matrix: compilers, optimisation, outside projects' flags" scripts/exactness_matrix.sh
# The Bazel build runs beside the cross builds (their last job runs alone, on one core of two);
# its output follows theirs, from its log.
step "cross builds (aarch64, i686, s390x and riscv64 under qemu-user, Windows under wine64) and, beside them, Bazel" \
  beside bazel_check scripts/bazel_check.sh -- scripts/cross_builds.sh
step "coverage" scripts/coverage.sh
step "fuzzing (bounded runs)" fuzzing
# The totals first, so that the suite's last line is the test executable's closing line.
total_cpu() {
  local -a t
  times >build/logs/times.txt  # in this shell: a subshell would count only its own children
  read -ra t < <(tail -n 1 build/logs/times.txt)  # the children's user and system, as 1m2.5s
  local user=${t[0]} system=${t[1]}
  python3 -c "import re,sys
s=lambda x: (lambda m: float(m[1])*60+float(m[2]))(re.fullmatch(r'(\d+)m([\d.]+)s', x))
u, v = s(sys.argv[1]), s(sys.argv[2])
print(f'=== total: {sys.argv[3]} s wall, {u+v:.0f} CPU s ({u:.0f} user + {v:.0f} system)')" \
    "$user" "$system" "$SECONDS"
}
printf '\n'
total_cpu
printf '\n=== summary: the test executable\n'
build/default/quillmere_scenery_bake/tests/quillmere_scenery_bake_tests
