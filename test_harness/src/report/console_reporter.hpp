#pragma once

// The console report: a verdict line per test as it ends ("test NAME ... ok"), the details of
// a failure under it (console_text.hpp), then the failed and flaky tests in table order, the
// run's time and the closing line "N passed, N failed". A note on stderr for a test past
// --slow. With -v quiet only failed and interrupted tests get their block, and the closing
// lines follow.

#include "console_text.hpp"
#include "report_output.hpp"
#include "report_request.hpp"
#include "reporter.hpp"

namespace quillmere_test_harness::detail {

class ConsoleReporter final : public Reporter {
 public:
  ConsoleReporter(ReportOutput& out, ReportOutput& notes, Verbosity verbosity, ConsoleStyle style)
      : out_(out), notes_(notes), verbosity_(verbosity), style_(style) {}
  void run_started(const RunStart& start) override;
  void test_started(const TestDescription& /*test*/) override {}
  void test_slow(const TestDescription& test, double seconds) override;
  void test_finished(const TestRecord& record) override;
  void run_finished(const RunSummary& summary) override;

 private:
  ReportOutput& out_;
  ReportOutput& notes_;
  Verbosity verbosity_;
  ConsoleStyle style_;
};

}  // namespace quillmere_test_harness::detail
