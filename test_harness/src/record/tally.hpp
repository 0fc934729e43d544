#pragma once

// The run's counts, kept in one place as records are told: every report prints these, and the
// run's status is decided from them.

#include "run_record.hpp"

#include <cstddef>

namespace quillmere_test_harness::detail {

struct Tally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t interrupted = 0;
  std::size_t not_run = 0;
  std::size_t flaky = 0;            // of the passed: after one or more failed tries
  std::size_t retries_dropped = 0;  // of the failed: a try again the run did not start
  std::size_t run_errors = 0;       // what went wrong outside any test

  void count(const TestRecord& record);
  void count_run_error() { ++run_errors; }
  // Tests that ran to a verdict of their own.
  [[nodiscard]] std::size_t finished() const { return passed + failed; }
  // Nothing failed, nothing was interrupted, and the run itself had no error.
  [[nodiscard]] bool all_passed() const {
    return failed == 0 && interrupted == 0 && run_errors == 0;
  }
};

}  // namespace quillmere_test_harness::detail
