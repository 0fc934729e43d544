#pragma once

// The JUnit report, written whole when the run ends: one <testcase> per entry the run reports,
// skipped and unstarted ones included, with the test's group as classname and its source
// position as file and line. Failed checks and changed process state are <failure>s; escaping
// exceptions, ended processes, timeouts and interruptions are <error>s, whose type says which;
// a try that --retries left and the run did not start is named in the element's text. Each error
// of the run outside any test (a pattern that matched nothing...) is a <testcase> of its own,
// named "run error N" in the program's class, holding an <error type="run"> with its text. The
// counts agree with the elements, and the suite's time is the run's wall time. A test's captured
// output stands in <system-out> and <system-err>. Every text is made well-formed XML whatever
// bytes the test produced, and bounded (report_bounds.hpp) far below the 10,000,000 bytes that
// libxml2 takes in one text node: a try's failures past the bound are counted in its element's
// text ("[N more failures not shown]").

#include "report_output.hpp"
#include "reporter.hpp"

#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

std::string junit_document(std::string_view suite, const RunSummary& summary);

class JUnitReporter final : public Reporter {
 public:
  explicit JUnitReporter(ReportOutput& out) : out_(out) {}
  void run_started(const RunStart& start) override { suite_ = start.program; }
  void test_started(const TestDescription& /*test*/) override {}
  void test_slow(const TestDescription& /*test*/, double /*seconds*/) override {}
  void test_finished(const TestRecord& /*record*/) override {}
  void run_finished(const RunSummary& summary) override {
    out_.write(junit_document(suite_, summary));
  }

 private:
  ReportOutput& out_;
  std::string suite_;
};

}  // namespace quillmere_test_harness::detail
