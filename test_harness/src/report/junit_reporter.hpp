#pragma once

// The JUnit report, written whole when the run ends: one <testcase> per entry the run reports,
// skipped and unstarted ones included, with the test's group as classname and its source
// position as file and line. Failed checks and changed process state are <failure>s; escaping
// exceptions, ended processes, timeouts and interruptions are <error>s, whose type says which;
// the counts agree with the elements. A test's captured output stands in <system-out> and
// <system-err>. Every text is made well-formed XML whatever bytes the test produced.

#include "report_output.hpp"
#include "reporter.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::detail {

std::string junit_document(std::string_view suite, const std::vector<TestRecord>& records);

class JUnitReporter final : public Reporter {
 public:
  explicit JUnitReporter(ReportOutput& out) : out_(out) {}
  void run_started(const RunStart& start) override { suite_ = start.program; }
  void test_started(const TestDescription& /*test*/) override {}
  void test_slow(const TestDescription& /*test*/, double /*seconds*/) override {}
  void test_finished(const TestRecord& /*record*/) override {}
  void run_finished(const RunSummary& summary) override {
    out_.write(junit_document(suite_, summary.records));
  }

 private:
  ReportOutput& out_;
  std::string suite_;
};

}  // namespace quillmere_test_harness::detail
