#pragma once

// The console report: a verdict line per test as it ends ("test NAME ... ok"), the details of
// a failure under it (each failure at its position, its details, the test's captured output),
// then the failed tests in table order and the closing line "N passed, N failed". A note on
// stderr for a test past --slow. Every text that comes from a test is made safe for the
// terminal. With -v quiet only failed and interrupted tests get their block, and the closing
// lines follow.

#include "command_line.hpp"
#include "report_output.hpp"
#include "reporter.hpp"

namespace quillmere_test_harness::detail {

struct ConsoleSettings {
  Verbosity verbosity;
  bool show_passing_checks;  // -s
  bool show_output;          // --show-output
};

class ConsoleReporter final : public Reporter {
 public:
  ConsoleReporter(ReportOutput& out, ReportOutput& notes, ConsoleSettings settings)
      : out_(out), notes_(notes), settings_(settings) {}
  void run_started(const RunStart& start) override;
  void test_started(const TestDescription& /*test*/) override {}
  void test_slow(const TestDescription& test, double seconds) override;
  void test_finished(const TestRecord& record) override;
  void run_finished(const RunSummary& summary) override;

 private:
  ReportOutput& out_;
  ReportOutput& notes_;
  ConsoleSettings settings_;
};

}  // namespace quillmere_test_harness::detail
