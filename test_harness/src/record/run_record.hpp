#pragma once

// What the run knows of each test: the failures the executor reports, the verdict the run
// gives, and the output the test wrote. Every report is written from these records.

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/test_description.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere_test_harness::detail {

enum class FailureKind : std::uint8_t {
  Check,         // a failed check, or a failure outcome
  Exception,     // an exception escaped the test
  ProcessEnded,  // the test ended its worker process (signal, exit, _exit)
  TimedOut,      // the test ran past --timeout
  StateLeft,     // the test left the process changed (floating-point environment, directory...)
  Interrupted,   // the run was interrupted while the test ran
  Leaked,        // the test left processes running after it ended (they were killed)
};
inline constexpr FailureKind LAST_FAILURE_KIND = FailureKind::Leaked;

// A limit in seconds as every report says it: "0.2 s".
inline std::string seconds_words(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return std::string{text} + " s";
}

// The word every report calls a kind by (JUnit's failure type, JSON's "kind").
constexpr const char* kind_word(FailureKind kind) noexcept {
  switch (kind) {
    case FailureKind::Check:
      return "check";
    case FailureKind::Exception:
      return "exception";
    case FailureKind::ProcessEnded:
      return "crash";
    case FailureKind::TimedOut:
      return "timeout";
    case FailureKind::StateLeft:
      return "state";
    case FailureKind::Interrupted:
      return "interrupted";
    case FailureKind::Leaked:
      return "leak";
  }
  return "check";
}

struct Failure {
  FailureKind kind;
  std::string message;  // one line
  std::string details;  // further lines, '\n'-separated, possibly empty
  std::string file;
  std::uint32_t line;
  std::optional<FailedEquality> equality;
};

// What the executor reports of one test it ran to its end, bounded as report_bounds.hpp says:
// past the bounds, failures and passed checks are counted, not kept.
struct TestResult {
  std::vector<Failure> failures;
  std::uint64_t checks_passed = 0;
  std::vector<std::string> passed_checks;  // descriptions, kept only when asked for (-s)
  std::uint64_t failures_not_shown = 0;
  std::uint64_t passed_checks_not_shown = 0;
};

enum class Verdict : std::uint8_t { Passed, Failed, Skipped, Interrupted, NotRun };

// A try of a test that failed before the one its record stands for (--retries).
struct FailedTry {
  std::vector<Failure> failures;
  std::string captured_stdout;
  std::string captured_stderr;
  double seconds = 0.0;
  std::uint64_t failures_not_shown = 0;  // failures past the bound, counted only
};

struct TestRecord {
  const TestDescription* test;
  Verdict verdict;
  std::vector<Failure> failures;  // empty unless failed or interrupted
  std::vector<std::string> passed_checks;
  std::string skip_reason;  // set when skipped or not run
  std::string captured_stdout;
  std::string captured_stderr;
  double seconds = 0.0;
  bool slow = false;                     // ran past --slow
  std::vector<FailedTry> earlier_tries;  // failed tries before this one, oldest first
  std::string retry_dropped;             // failed with tries left that the run did not start: why
  std::uint64_t failures_not_shown = 0;  // failures past the bound, counted only
  std::uint64_t passed_checks_not_shown = 0;
};

// Passed, after one or more failed tries.
inline bool is_flaky(const TestRecord& record) {
  return record.verdict == Verdict::Passed && !record.earlier_tries.empty();
}

// The record of a test that did not run (skipped, or not run), with the reason.
inline TestRecord unrun_record(const TestDescription& test, Verdict verdict, std::string reason) {
  TestRecord record{&test, verdict, {}, {}, std::move(reason), {}, {}, 0.0, false, {}, {}, 0, 0};
  return record;
}

// A failure placed at the test's own definition.
inline Failure failure_at(const TestDescription& test, FailureKind kind, std::string message) {
  return Failure{kind,
                 std::move(message),
                 {},
                 std::string{test.source_file},
                 static_cast<std::uint32_t>(test.start_line),
                 std::nullopt};
}

// "height::tests" of "height::tests::slope_linear_ramp_45deg", and "slope_linear_ramp_45deg".
std::string_view group_of(std::string_view name) noexcept;
std::string_view function_of(std::string_view name) noexcept;

}  // namespace quillmere_test_harness::detail
