#pragma once

// The console report: a verdict line per test as it ends ("test NAME ... ok"), the details of
// a failure under it (each failure at its position, its details, the test's captured output),
// then the failed tests in table order and the closing line "N passed, N failed". Every text
// that comes from a test is made safe for the terminal.

#include "run_record.hpp"

#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

struct ConsoleSettings {
  bool show_passing_checks;  // -s
  bool show_output;          // --show-output
};

// The verdict line of one test and what goes under it.
std::string verdict_block(const TestRecord& record, const ConsoleSettings& settings);

struct Counts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t interrupted = 0;
  std::size_t not_run = 0;
};
Counts count(const std::vector<TestRecord>& records);

// "failed tests:" and each failed test with its first failure, in the order of `records`;
// empty when none failed.
std::string failure_list(const std::vector<TestRecord>& records);

// "N passed, N failed", then ", N skipped", ", N interrupted", ", N not run" where not zero.
std::string closing_line(const Counts& counts);

}  // namespace quillmere_test_harness::detail
