#pragma once

// The console report in GoogleTest's layout, for a run asked for in the GoogleTest dialect, as
// the tools that read GoogleTest's console text (IDE test explorers, runners) expect it:
//
//   [==========] Running 3 tests from 2 test suites.
//   [----------] Global test environment set-up.
//   [----------] 2 tests from height::tests
//   [ RUN      ] height::tests.slope_flat_terrain_is_zero
//   [       OK ] height::tests.slope_flat_terrain_is_zero (0 ms)
//   [ RUN      ] height::tests.slope_linear_ramp_45deg
//   quillmere_scenery_bake/tests/height_tests.cpp:65: Failure
//   expected π/4, got 0.7853982
//   ...
//   [  FAILED  ] height::tests.slope_linear_ramp_45deg (0 ms)
//   ...
//   [  PASSED  ] 2 tests.
//   [  FAILED  ] 1 test, listed below:
//   [  FAILED  ] height::tests.slope_linear_ramp_45deg
//
//    1 FAILED TEST
//
// line for line as GoogleTest 1.12's own printers write them (its "Note:" lines, the iterations
// of --gtest_repeat, [ DISABLED ] entries, --gtest_fail_fast's skipped tests, --gtest_brief,
// --gtest_print_time, colours), from the tests' records: a test's captured output stands between
// its [ RUN ] and its verdict, where GoogleTest, which captures nothing, would have shown it;
// each failure, a crash or a timeout too, is "file:line: Failure" and its text. Entries the run
// never gets (disabled ones, built-only ones) are written from the plan at their place.

#include "gtest_plan.hpp"
#include "report_output.hpp"
#include "reporter.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmere_test_harness::detail {

class GTestConsoleReporter final : public Reporter {
 public:
  GTestConsoleReporter(ReportOutput& out, ReportOutput& notes, const GTestRun& run);
  void run_started(const RunStart& start) override;
  void test_started(const TestDescription& test) override;
  void test_slow(const TestDescription& test, double seconds) override;
  void test_finished(const TestRecord& record) override;
  void run_finished(const RunSummary& summary) override;

 private:
  enum class Outcome : std::uint8_t { Pending, Passed, Failed, Skipped };
  struct Item {
    std::size_t block;
    std::size_t entry;
    Outcome outcome = Outcome::Pending;
  };

  [[nodiscard]] std::string tag(const char* text, char colour) const;
  [[nodiscard]] const GTestEntry& entry_of(const Item& item) const;
  [[nodiscard]] std::string full_name(const Item& item) const;
  [[nodiscard]] bool block_runs(std::size_t block) const;
  void open_block_of(const Item& item);
  void pass_until(std::size_t position);
  void close_block();
  void skipped(Item& item, const std::string& message);

  ReportOutput& out_;
  ReportOutput& notes_;
  const GTestPlan& plan_;
  const GTestIteration& iteration_;
  std::vector<Item> items_;
  std::unordered_map<const TestDescription*, std::size_t> position_of_;
  std::vector<std::size_t> to_run_in_block_;
  std::size_t to_run_ = 0;
  std::size_t suites_to_run_ = 0;
  std::size_t cursor_ = 0;
  std::optional<std::size_t> open_block_;
  bool stopped_ = false;      // --gtest_fail_fast after a failure, or an interrupt
  bool failed_fast_ = false;  // --gtest_fail_fast after a failure
  std::chrono::steady_clock::time_point run_began_;
  std::chrono::steady_clock::time_point block_began_;
};

}  // namespace quillmere_test_harness::detail
