#pragma once

// The one place that decides what becomes of every try of a run's tests, for the dispatcher
// and for the run without workers alike: a failed try with tries left (--retries) is kept and
// its test runs again; any other try's record, with the tries before it, is told. A failure
// with no try left stops a --fail-fast run; an interrupt stops any run. Once stopped, nothing
// starts: a test whose try again was dropped fails, saying why, and a test never started is
// not run, saying why. Skipped tests are told where they stand in the table: before the first
// test after them that starts, the rest at the end.

#include "run_record.hpp"
#include "test_events.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::detail {

// A test the selection skips, and its record.
struct SkippedTest {
  std::size_t table_index;
  TestRecord record;
};

struct TryPolicy {
  unsigned retries = 0;    // tries again of a failed test
  bool fail_fast = false;  // a failure with no try left stops the run
};

class Ledger {
 public:
  // `order`: the table indexes of the tests to run, in the order to start them; a test is
  // named by its position in it. `skipped`: in table order.
  Ledger(std::span<const TestDescription* const> tests, std::vector<std::size_t> order,
         std::vector<SkippedTest> skipped, TryPolicy policy, TestEvents& events);

  [[nodiscard]] std::size_t size() const { return order_.size(); }
  [[nodiscard]] std::size_t table_index(std::size_t position) const { return order_[position]; }
  [[nodiscard]] const TestDescription& test_at(std::size_t position) const {
    return *tests_[order_[position]];
  }

  // A try of the test at `position` starts; only while not stopped(). The test's start is told
  // at its first try alone.
  void started(std::size_t position);
  void slow(std::size_t position, double seconds);

  enum class Next : std::uint8_t { Told, TryAgain };
  // A try has ended with `record`: TryAgain when it is kept and the test is to run again.
  Next conclude(std::size_t position, TestRecord record);

  // Nothing starts any more, for `cause` ("the run was interrupted by SIGINT"); a first stop's
  // cause stands.
  void stop(std::string cause);
  [[nodiscard]] bool stopped() const { return !stop_cause_.empty(); }

  // Tells every test not told yet, in table order where the run order is: a kept failed try
  // becomes its test's record with its try again dropped, any other test is not run. The cause
  // is the stop's, or `cause` when nothing stopped the run. Then the skipped tests left.
  void close(std::string_view cause);

 private:
  void tell(std::size_t position, TestRecord record);
  void tell_skipped_before(std::size_t table_index);

  std::span<const TestDescription* const> tests_;
  std::vector<std::size_t> order_;
  std::vector<SkippedTest> skipped_;
  std::size_t skipped_told_ = 0;
  TryPolicy policy_;
  TestEvents& events_;
  std::vector<std::vector<FailedTry>> kept_;  // per position: failed tries, oldest first
  std::vector<bool> told_;
  std::string stop_cause_;
};

}  // namespace quillmere_test_harness::detail
