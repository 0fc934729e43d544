#!/usr/bin/env bash
# The Bazel build, offline, with Debian's Bazel 4.2: the libraries, the test executable and the
# exactness tests built in fastbuild; `bazel test //...`, the executable in three shards, each
# shard's report and JUnit checked; then a run that --test_filter selects, and the self-test's
# failing, crashing and flaky entries as test.xml shows them. Everything Bazel writes stays under build/bazel (no bazel-* link in
# the tree); the server is shut down at the end. Without network: Bazel's own references to
# rules_cc and rules_java (fetched from the network by Bazel 4.2) point at the native rules in
# tools/bazel/, and the coverage report generator at the one Debian ships.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
out=build/bazel
target=//quillmere_scenery_bake/tests:quillmere_scenery_bake_tests
logs=$out/out-testlogs/quillmere_scenery_bake/tests/quillmere_scenery_bake_tests
mkdir -p "$out"

# A server that lives for two commands: its JIT at its first tier only, one GC thread.
server_flags=(--host_jvm_args=-XX:TieredStopAtLevel=1 --host_jvm_args=-XX:+UseSerialGC)
bazel() {
  # A proxy that refuses every connection: a download Bazel tries fails the step.
  HTTP_PROXY=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
  command bazel --nohome_rc --noworkspace_rc --output_user_root="$root/$out/root" \
    --output_base="$root/$out/base" "${server_flags[@]}" "$@"
}
# The server's CPU time, its actions' included, is no child's of this shell: the step's own
# time leaves it out, so it is said before the server is shut down.
shutdown() {
  local pid
  if pid=$(bazel info server_pid 2>/dev/null) && [[ -r /proc/$pid/stat ]]; then
    sed 's/^.*) //' "/proc/$pid/stat" | awk -v tck="$(getconf CLK_TCK)" \
      '{ printf "bazel server: %.1f CPU s (%.1f user + %.1f system), its actions included\n", ($12 + $13 + $14 + $15) / tck, ($12 + $14) / tck, ($13 + $15) / tck }'
  fi
  bazel shutdown
}
trap shutdown EXIT

test_flags=(
  --symlink_prefix="$out/out-" --experimental_no_product_name_out_symlink
  --override_repository=rules_cc="$root/tools/bazel/rules_cc"
  --override_repository=rules_java="$root/tools/bazel/rules_java"
  --coverage_report_generator=@bazel_tools//tools/coverage:coverage_report_generator
  --spawn_strategy=local --compilation_mode=fastbuild --jobs="${BAZEL_JOBS:-$(nproc)}"
  --noshow_progress --test_output=errors
)

# The library's sources compiled as a consumer's flags would have GCC fuse multiply-adds (where
# the CPU runs FMA): the exactness tests then prove that the library's own options win.
if grep -qw fma /proc/cpuinfo; then
  test_flags+=("--per_file_copt=quillmere_scenery_bake/src/.*@-O2,-mfma")
fi

problems=()
# check_shards LABEL EXPECTED_TOTAL [NAME_PATTERN]: each shard's log holds the executable's
# closing line, its test.xml its tests one <testcase> each, and together they hold
# EXPECTED_TOTAL names, none twice, each matching NAME_PATTERN (an extended regex).
check_shards() {
  local label=$1 expected=$2 pattern=${3:-.} shard names=() ran=0
  for shard in 1 2 3; do
    local dir=$logs/shard_${shard}_of_3
    local closing
    closing=$(grep -E '^[0-9]+ passed, 0 failed$' "$dir/test.log" || true)
    local cases
    cases=$(grep -o '<testcase classname="[^"]*" name="[^"]*"' "$dir/test.xml" |
      sed -E 's/<testcase classname="([^"]*)" name="([^"]*)"/\1::\2/' || true)
    local count=0
    [[ -n $cases ]] && count=$(wc -l <<<"$cases")
    if [[ -z $closing ]]; then
      problems+=("$label: shard $shard's log has no closing line of the executable")
    elif [[ ${closing%% *} != "$count" ]]; then
      problems+=("$label: shard $shard ran ${closing%% *} tests, its test.xml holds $count")
    fi
    ran=$((ran + count))
    [[ -n $cases ]] && mapfile -t -O "${#names[@]}" names <<<"$cases"
  done
  local distinct others
  distinct=$(printf '%s\n' "${names[@]}" | sort -u | grep -c . || true)
  others=$(printf '%s\n' "${names[@]}" | grep -Ev "$pattern" || true)
  if [[ -n $others ]]; then
    problems+=("$label: test cases it should not hold: "$others)
  fi
  if ((ran != expected || distinct != expected)); then
    problems+=("$label: the shards' test.xml hold $ran test cases, $distinct distinct, not $expected")
  fi
  echo "$label: test.xml of the three shards: $ran test cases, $distinct distinct"
}

bazel test "${test_flags[@]}" //...
check_shards "bazel test //..." 26
# --test_filter reaches the executable as TESTBRIDGE_TEST_ONLY: the slope tests alone.
bazel test "${test_flags[@]}" --test_filter='slope' "$target"
check_shards "--test_filter=slope" 2 slope

# What a dashboard reads of a failing, a crashing and a flaky test in test.xml: the self-test's
# entries, each tried again once; Bazel reports the target failed (status 3), by design, in its
# log, build/bazel/self_test.log: what this step says of it is the line below.
flaky="$root/$out/flaky"
rm -rf "$flaky" && mkdir -p "$flaky"
status=0
bazel test "${test_flags[@]}" --test_output=summary --test_arg=--retries --test_arg=1 \
  --test_env=QUILLMERE_SELFTEST_FLAKY="$flaky" \
  --test_filter='selftest::tests::a_failing_check,selftest::tests::o_aborts,selftest::tests::b_passing_checks' \
  //test_harness/tests:quillmere_test_harness_self_test >"$out/self_test.log" 2>&1 || status=$?
xml=$out/out-testlogs/test_harness/tests/quillmere_test_harness_self_test/test.xml
# first_child NAME: the element a first-child reader takes for the case's verdict, and its message.
first_child() {
  xmllint --xpath "concat(name(//testcase[@name='$1']/*[1]), ' ', //testcase[@name='$1']/*[1]/@message)" \
    "$xml" 2>/dev/null || true
}
((status == 3)) || problems+=("self-test under Bazel: status $status, not 3 (tests failed)")
[[ $(first_child a_failing_check) == "failure expected 1, got 2" ]] ||
  problems+=("self-test under Bazel: the failing test reads as '$(first_child a_failing_check)'")
[[ $(first_child o_aborts) == "error killed by SIGABRT" ]] ||
  problems+=("self-test under Bazel: the crashing test reads as '$(first_child o_aborts)'")
[[ $(first_child b_passing_checks) == "system-out " ]] &&
  xmllint --xpath "//testcase[@name='b_passing_checks']/flakyFailure" "$xml" >/dev/null 2>&1 ||
  problems+=("self-test under Bazel: the flaky test does not read as passed with its flaky try")
echo "self-test under Bazel: $(first_child a_failing_check); $(first_child o_aborts); flaky: $(first_child b_passing_checks)"

if ((${#problems[@]} > 0)); then
  printf 'FAILED: %s\n' "${problems[@]}" >&2
  exit 1
fi
