#pragma once

// The machine-read report: one JSON object a line (JSON Lines), written as the run goes, in the
// shape of libtest's stream, so that tools made for it read this one too. docs/test-executable.md
// ("JSON readers") lists every field and says which are libtest's.
//
//   {"type":"suite","event":"started","test_count":3}
//   {"type":"test","event":"started","name":"height::tests::ramp"}
//   {"type":"test","event":"ok","name":"height::tests::ramp","verdict":"passed","exec_time":12.5}
//   {"type":"suite","event":"ok","passed":1,"failed":0,"ignored":2,"measured":0,
//    "filtered_out":23,"interrupted":0,"not_run":0,"errors":0,"exec_time":12.6}
//
// Every kind of event is one of libtest's: a test's "event" is one of its three words, so that a
// reader that knows no other still counts every test where it belongs: "ok" (passed), "failed"
// (failed, and interrupted), "ignored" (skipped, and not run); "verdict" says which of the five.
// A test that runs is "started" once, at its first try (the ledger tells it so); its last event
// holds the failed tries before it ("tries"). A failed try's "stdout" is what the test wrote
// there, then its failures (failure_text.hpp), where libtest puts a panic's message. The one
// kind libtest lacks, a slow test's note, is written only when asked for (JsonEvents::WithExtra):
// a reader with a closed set of kinds refuses a line of another.
//
// Every text is made valid UTF-8 with controls and U+FFFE and U+FFFF shown as visible escapes
// (safe_text), the same as in the console and JUnit reports, then escaped for JSON. Times are
// seconds, in the fewest digits that read back to the same double; JSON has no number for NaN or
// infinity, so a time that is not finite is written as 0. Integers (counts, lines, an equality's
// bit patterns) are written whole: a reader that keeps numbers as doubles loses the low bits of a
// bit pattern past 2^53.

#include "report_output.hpp"
#include "report_request.hpp"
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
  explicit JsonReporter(ReportOutput& out, JsonEvents events = JsonEvents::Libtest)
      : out_(out), events_(events) {}
  void run_started(const RunStart& start) override;
  void test_started(const TestDescription& test) override;
  void test_slow(const TestDescription& test, double seconds) override;
  void test_finished(const TestRecord& record) override;
  void run_finished(const RunSummary& summary) override;

 private:
  ReportOutput& out_;
  JsonEvents events_;
};

}  // namespace quillmere_test_harness::detail
