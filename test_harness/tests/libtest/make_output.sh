#!/bin/sh
# Writes output.jsonl: libtest's own JSON stream for the tests of sample/, two runs of them (one
# test sleeps past libtest's 60 s warning). Made with cargo 1.95.0 offline; json_reads_as_libtest.py
# compares the harness's JSON with it.
set -eu
cd "$(dirname "$0")/sample"
export RUSTC_BOOTSTRAP=1 RUST_BACKTRACE=0 CARGO_TARGET_DIR="${TMPDIR:-/tmp}/libtest_sample"
{
  LIBTEST_SAMPLE_SLOW=1 cargo test --offline --lib -q -- -Z unstable-options --format json \
    --report-time --show-output --skip left_out || true
  cargo test --offline --lib -q -- -Z unstable-options --format json --shuffle-seed 7 passes
} >../output.jsonl
