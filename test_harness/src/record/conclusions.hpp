#pragma once

// Where a dispatcher's tries of tests end up: a failed try with tries left is kept, and its
// test runs again; any other try's record, with the tries before it, is told to the run. A
// failure stops a --fail-fast run, and an interrupted one retries nothing.

#include "retries.hpp"
#include "run_record.hpp"
#include "test_events.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillmere_test_harness::detail {

class Conclusions {
 public:
  Conclusions(std::span<const TestDescription* const> tests, const std::vector<std::size_t>& order,
              unsigned retries, bool fail_fast, TestEvents& events)
      : tests_(tests),
        order_(order),
        retries_(order.size(), retries),
        fail_fast_(fail_fast),
        events_(events) {}

  // True when the test at `position` runs again.
  bool conclude(std::size_t position, TestRecord record) {
    if (!interrupted_ && !stopping_ && retries_.keep_for_retry(position, record)) {
      return true;
    }
    retries_.attach(position, record);
    stopping_ = stopping_ || (fail_fast_ && record.verdict == Verdict::Failed);
    events_.test_finished(std::move(record));
    return false;
  }

  // A test that will not run (again): failed, when a try of it failed; otherwise not run.
  void not_run(std::size_t position, const std::string& reason) {
    const TestDescription& test = *tests_[order_[position]];
    auto failed = retries_.failed_without_retry(position, test);
    events_.test_finished(failed ? std::move(*failed)
                                 : unrun_record(test, Verdict::NotRun, reason));
  }

  void interrupted() { interrupted_ = true; }
  // --fail-fast saw a failure: no test starts any more.
  [[nodiscard]] bool stopping() const { return stopping_; }
  [[nodiscard]] const char* reason_unstarted() const {
    return stopping_ ? "not run: --fail-fast stopped the run after a failure"
                     : "not run: no worker could run it";
  }

 private:
  std::span<const TestDescription* const> tests_;
  const std::vector<std::size_t>& order_;
  Retries retries_;
  bool fail_fast_;
  TestEvents& events_;
  bool stopping_ = false;
  bool interrupted_ = false;
};

}  // namespace quillmere_test_harness::detail
