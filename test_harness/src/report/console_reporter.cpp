/*
 * Writes the plain console report. run_started writes the in-process notice and the seed to
 * replay, each finished test becomes a verdict block built by console_text, and run_finished
 * writes the interruption line, the test lists and the closing lines. Notes on slow tests go to
 * the separate notes output, so they never land inside a verdict block.
 */
#include "console_reporter.hpp"

#include "text_safety.hpp"

#include <cstdio>

namespace quillmere_test_harness::detail {
namespace {

// The run's first line without workers, before any test's output.
constexpr const char* IN_PROCESS_NOTICE =
    "running every test in this process: a test that crashes, hangs or calls _exit ends the "
    "run; output is not captured and there are no timeouts\n";

}  // namespace

void ConsoleReporter::run_started(const RunStart& start) {
  if (start.in_process) {
    out_.write(IN_PROCESS_NOTICE);
  }
  if (start.announced_seed) {
    const std::string seed = std::to_string(*start.announced_seed);
    out_.write("shuffled with seed " + seed + "; replay this order with --order rand --rng-seed " +
               seed + '\n');
  }
}

void ConsoleReporter::test_slow(const TestDescription& test, double seconds) {
  char limit[32];
  // %g keeps the limit short: 2.5 gives "2.5 s" and 30 gives "30 s".
  std::snprintf(limit, sizeof limit, "%g s", seconds);
  notes_.write("note: " +
               safe_text("test " + std::string{test.name} + " has been running for over " + limit) +
               '\n');
}

void ConsoleReporter::test_finished(const TestRecord& record) {
  const bool failed = record.verdict == Verdict::Failed || record.verdict == Verdict::Interrupted;
  // Failed and interrupted tests are always shown; under quiet every other verdict is silent, so a
  // quiet passing run prints only its notices and closing lines.
  if (failed || verbosity_ != Verbosity::Quiet) {
    out_.write(verdict_block(record, style_));
  }
}

void ConsoleReporter::run_finished(const RunSummary& summary) {
  std::string closing = interruption_line(summary.tally, summary.selected, summary.interruption);
  if (verbosity_ != Verbosity::Quiet) {
    closing += test_lists(summary.records);
  }
  out_.write(closing + closing_lines(summary.tally, summary.seconds));
}

}  // namespace quillmere_test_harness::detail
