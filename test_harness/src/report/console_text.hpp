#pragma once

// The console report's texts, apart from where they go: a test's verdict block, the lists of
// failed and flaky tests, and the closing lines. Every text that comes from a test is made safe
// for the terminal; colour, when asked for, is on the verdict words alone.

#include "run_record.hpp"
#include "tally.hpp"
#include "test_events.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

struct ConsoleStyle {
  bool color = false;                // verdict words in colour (in a file only by --color always)
  bool times = false;                // each verdict with its time: --report-time, -v high
  bool show_passing_checks = false;  // -s
  bool show_output = false;          // --show-output
  double slow_seconds = 0.0;         // what SLOW means
};

// "test NAME ... ok", with what goes under it: each failure at its position, its details, the
// count of those a bound left out, a flaky or retried test's earlier tries, why a try left to it
// did not run, the captured output.
std::string verdict_block(const TestRecord& record, const ConsoleStyle& style);

// "failed tests:" and "flaky tests:", each test with its first message, in table order; empty
// when there are none.
std::string test_lists(const std::vector<TestRecord>& records);

// "interrupted by SIGINT: 3 of 26 selected tests finished", or nothing.
std::string interruption_line(const Tally& tally, std::size_t selected,
                              const std::optional<Interruption>& interruption);

// The run's time, then "N passed, N failed" and ", N skipped", ", N interrupted", ", N not run",
// ", N run errors" where not zero. The count line ends the report alone on its line, where tools
// look for it.
std::string closing_lines(const Tally& tally, double seconds);

}  // namespace quillmere_test_harness::detail
