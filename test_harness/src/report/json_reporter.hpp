#pragma once

// The machine-read report: one JSON object a line (JSON Lines), written as the run goes, in
// libtest's field names wherever libtest has the field, so that tools made for its stream read
// this one too.
//
//   {"type":"suite","event":"started","test_count":3}
//   {"type":"test","event":"started","name":"height::tests::ramp"}
//   {"type":"test","event":"slow","name":"height::tests::ramp","seconds":10}
//   {"type":"test","event":"ok","name":"height::tests::ramp","verdict":"passed","exec_time":12.5}
//   {"type":"suite","event":"ok","passed":1,"failed":0,"ignored":0,"interrupted":0,
//    "not_run":0,"errors":0,"exec_time":12.6}
//
// A test's "event" is one of libtest's three words, so that a reader that knows no other still
// counts every test where it belongs: "ok" (passed), "failed" (failed, and interrupted: the test
// did not pass, and an interrupted run fails), "ignored" (skipped, and not run: the test did not
// run). Its "verdict" says which of the five it is: "passed", "failed", "ignored" (skipped),
// "interrupted", "not_run".
//
// The suite's "passed", "failed" and "ignored" count the test events of those words, so a reader
// that adds up the events finds the same totals; "interrupted" is the part of "failed", and
// "not_run" the part of "ignored", that the verdicts of those words make up. "errors" counts what
// went wrong outside any test (a pattern that matched nothing, a selection with no test, a worker
// that could not start or that ended between tests), and "error_messages" gives their texts, as
// said on stderr, when there are any. The suite's "event" is "failed" when the run fails for any
// reason: a test failed or was interrupted, the run was interrupted, or the run had an error.
//
// Past "exec_time" a finished test's fields appear only when they have something to say:
// "slow":true (it ran past --slow), "message" (why it did not run, as libtest gives an ignored
// test's reason), "failures" (each with kind, message, file, line, details, and the equality
// when the check had one), "failures_not_shown" (how many more failures the bound on a try's
// failures left out, report_bounds.hpp), "stdout" and "stderr" (what it wrote, when it wrote
// anything), and the failed tries before the one reported, oldest first ("tries", each with its
// exec_time, failures, failures_not_shown and output), with "flaky":true when the last try
// passed, and "retry_dropped" (why the run did not start a try that --retries left it). A test that
// did not run has no exec_time. The started run gives the shuffle's seed when it drew one
// ("shuffle_seed", to replay the order); the finished run names the signal that interrupted it
// ("interrupted_by").
//
// Every text is made valid UTF-8 with controls and U+FFFE and U+FFFF shown as visible escapes
// (safe_text), the same as in the console and JUnit reports, then escaped for JSON. Times are
// seconds, in the fewest digits that read back to the same double; JSON has no number for NaN or
// infinity, so a time that is not finite is written as 0. Integers (counts, lines, an equality's
// bit patterns) are written whole: a reader that keeps numbers as doubles loses the low bits of a
// bit pattern past 2^53.

#include "report_output.hpp"
#include "reporter.hpp"

#include <string>

namespace quillmere_test_harness::detail {

// Each event's line, '\n' included, as JsonReporter writes it.
std::string json_run_started_line(const RunStart& start);
std::string json_test_started_line(const TestDescription& test);
std::string json_test_slow_line(const TestDescription& test, double seconds);
std::string json_test_finished_line(const TestRecord& record);
// Its exec_time is the run's time from start to end, which the records' times do not give when
// tests ran side by side.
std::string json_run_finished_line(const RunSummary& summary);

class JsonReporter final : public Reporter {
 public:
  explicit JsonReporter(ReportOutput& out) : out_(out) {}
  void run_started(const RunStart& start) override;
  void test_started(const TestDescription& test) override;
  void test_slow(const TestDescription& test, double seconds) override;
  void test_finished(const TestRecord& record) override;
  void run_finished(const RunSummary& summary) override;

 private:
  ReportOutput& out_;
};

}  // namespace quillmere_test_harness::detail
