#pragma once

// The files --gtest_output asks for, in GoogleTest 1.12's own XML and JSON layouts, which the
// readers of GoogleTest's reports (CI systems, dashboards, IDEs) take as they take GoogleTest's:
// <testsuites name="AllTests"> with a <testsuite> per suite and a <testcase> per test (status
// "run" or "notrun", result "completed", "skipped" or "suppressed", its time and timestamp), a
// <failure message="file:line&#x0A;text" type=""> for each failure; the JSON with the same
// fields. Beside GoogleTest's, the XML gives a test's captured output as <system-out> and
// <system-err>, as JUnit readers show them. The file is written whole at the run's end, as
// GoogleTest writes it at the end of each iteration.
//
// With --gtest_list_tests the listing goes to the same file, in GoogleTest's listing layout.

#include "gtest_plan.hpp"
#include "report_output.hpp"
#include "reporter.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillmere_test_harness::detail {

class GTestFileReporter final : public Reporter {
 public:
  GTestFileReporter(ReportOutput& out, GTestFormat format, const GTestRun& run);
  void run_started(const RunStart& start) override;
  void test_started(const TestDescription& test) override;
  void test_slow(const TestDescription& /*test*/, double /*seconds*/) override {}
  void test_finished(const TestRecord& /*record*/) override {}
  void run_finished(const RunSummary& summary) override;

 private:
  ReportOutput& out_;
  GTestFormat format_;
  const GTestPlan& plan_;
  const GTestIteration& iteration_;
  std::unordered_map<const TestDescription*, std::size_t> entry_of_;
  std::vector<std::int64_t> started_;  // per entry: epoch milliseconds, 0 when it never started
  std::int64_t run_started_ = 0;
  std::chrono::steady_clock::time_point began_;
};

// The listing of --gtest_list_tests in GoogleTest's XML or JSON listing layout.
std::string gtest_xml_listing(const GTestPlan& plan);
std::string gtest_json_listing(const GTestPlan& plan);

}  // namespace quillmere_test_harness::detail
