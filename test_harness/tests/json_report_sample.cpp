// Writes a JSON report of a made-up run to stdout: every event, every verdict, run errors, and
// texts that hold every byte value, for json_lines_are_json.py to parse line by line.

#include "json_reporter.hpp"
#include "platform.hpp"
#include "report_output.hpp"
#include "table_entry.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace quillmere_test_harness;
using namespace quillmere_test_harness::detail;

namespace {

// Wraps tests::table_entry so each test name becomes a constexpr TestDescription; main keeps every
// result in a static, so each one lives as long as the program.
constexpr TestDescription sample(std::string_view name) {
  return tests::table_entry(name);
}

// Each byte value alone, then a C1 control, characters past ASCII and the non-characters U+FFFE
// and U+FFFF, each encoded whole.
std::string every_byte() {
  std::string bytes;
  // Counts through all 256 values, NUL and the bytes above 0x7f among them. The int-to-char cast
  // puts each value into char's range, so the string holds every byte exactly once, in order.
  for (int value = 0; value < 256; ++value) {
    bytes += static_cast<char>(value);
  }
  return bytes + "\xc2\x85 \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbe \xef\xbf\xbf";
}

TestRecord record_of(const TestDescription& test, Verdict verdict, std::vector<Failure> failures) {
  // Starts from unrun_record with an empty reason, then sets the failures and a fixed 0.001 s.
  // Every record built here therefore carries a time.
  TestRecord record = unrun_record(test, verdict, "");
  record.failures = std::move(failures);
  record.seconds = 0.001;
  return record;
}

}  // namespace

int main() {
  // The name holds a double quote and a backslash, which the JSON writer has to escape.
  static constexpr TestDescription PASSES = sample("sample::tests::passes \"quoted\" \\");
  static constexpr TestDescription FAILS = sample("sample::tests::fails");
  static constexpr TestDescription FLAKY = sample("sample::tests::flaky");
  static constexpr TestDescription INTERRUPTED = sample("sample::tests::interrupted");
  static constexpr TestDescription SKIPPED = sample("sample::tests::skipped");
  static constexpr TestDescription UNRUN = sample("sample::tests::unrun");
  const std::string bytes = every_byte();

  std::vector<TestRecord> records;
  records.push_back(record_of(PASSES, Verdict::Passed, {}));
  records.back().captured_stdout = bytes;
  records.back().slow = true;
  records.push_back(record_of(
      FAILS, Verdict::Failed,
      {Failure{FailureKind::Check, bytes, bytes, bytes, 7, FailedEquality{bytes, 0, ~0ULL}}}));
  records.back().captured_stderr = bytes;
  records.back().retry_dropped = bytes;
  // A large count of failures left out, written as a number beside the one shown failure.
  records.back().failures_not_shown = 199999;
  records.push_back(record_of(FLAKY, Verdict::Passed, {}));
  // This test's final verdict is Passed, with one earlier try that failed by timing out. That mix
  // of a pass and an earlier failure is what makes it flaky.
  records.back().earlier_tries = {
      FailedTry{{failure_at(FLAKY, FailureKind::TimedOut, bytes)}, bytes, bytes, 0.5, 3}};
  records.push_back(record_of(INTERRUPTED, Verdict::Interrupted,
                              {failure_at(INTERRUPTED, FailureKind::Interrupted, "SIGINT")}));
  // Skipped and unrun tests come straight from unrun_record, with no failures and no time set.
  records.push_back(unrun_record(SKIPPED, Verdict::Skipped, bytes));
  records.push_back(unrun_record(UNRUN, Verdict::NotRun, "not run: the run was interrupted"));

  ReportOutput out{STANDARD_OUTPUT, "the JSON report"};
  JsonReporter reporter{out, JsonEvents::WithExtra};
  reporter.run_started(RunStart{"sample", records.size(), false, 5});
  for (const TestRecord& record : records) {
    // Only tests that ran get start and slow events. Skipped and unrun records go straight to
    // test_finished.
    if (record.verdict != Verdict::Skipped && record.verdict != Verdict::NotRun) {
      reporter.test_started(*record.test);
      reporter.test_slow(*record.test, 0.25);
    }
    reporter.test_finished(record);
  }
  const std::optional<Interruption> interruption = Interruption{2, "SIGINT"};
  Tally tally;
  for (const TestRecord& record : records) {
    tally.count(record);
  }
  const std::vector<std::string> errors{bytes, "the selection holds no test"};
  // Counts one run error for each entry in errors, so the tally's run errors match the two texts
  // passed to run_finished.
  for (std::size_t k = 0; k < errors.size(); ++k) {
    tally.count_run_error();
  }
  reporter.run_finished(RunSummary{records, tally, records.size(), interruption, errors, 0.25});
  // The exit status depends only on whether the report could be written. The failed and
  // interrupted verdicts in the report do not change it.
  return out.ok() ? 0 : 1;
}
