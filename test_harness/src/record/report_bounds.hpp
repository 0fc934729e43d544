#pragma once

// How much of one try of a test a report shows, whatever the test wrote, counted in bytes of
// the safe text the reports show (text_safety.hpp):
//
// - each text (a failure's message, details, file and expression, a passed check's
//   description, a captured stream) at most SHOWN_TEXT_LIMIT (1 MiB), with a note of the bytes
//   left out;
// - the failures together at most SHOWN_FAILURES_LIMIT (4 MiB), each counted with
//   FAILURE_OVERHEAD bytes for its position and numbers. They are kept in order while they fit;
//   once one of the test's own (a failed check, a table row, an exception) does not, it and
//   every later one of the test's own are counted instead ("[N more failures not shown]"). The
//   first failure and those the harness adds (changed state, processes left, a crash, a
//   timeout, an interruption) are always kept, their texts cut to what is left, but never below
//   SHOWN_WHEN_SPENT bytes each;
// - the passed checks kept for -s together at most SHOWN_PASSED_CHECKS_LIMIT (4 MiB) in the
//   same way ("[N more passed checks not shown]").
//
// So a try shows at most about 6 MiB of what its test wrote: 4 MiB of failures and 1 MiB of
// each output stream, and with -s 4 MiB of passed checks more. The executor applies the bounds as
// it collects, so that a worker never holds or sends more (its events stay far below the wire's
// limit); the verdicts apply them again to the whole record, with the failures the dispatcher
// adds. Applying them twice leaves what once applying them left.

#include "run_record.hpp"
#include "text_safety.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::detail {

inline constexpr std::size_t SHOWN_FAILURES_LIMIT = std::size_t{4} << 20U;
inline constexpr std::size_t SHOWN_PASSED_CHECKS_LIMIT = std::size_t{4} << 20U;
inline constexpr std::size_t FAILURE_OVERHEAD = 128;
inline constexpr std::size_t PASSED_CHECK_OVERHEAD = 16;
inline constexpr std::size_t SHOWN_WHEN_SPENT = 4096;

// The most that one always-kept failure can add past a spent bound: its overhead and four texts
// of SHOWN_WHEN_SPENT bytes, each with its note.
inline constexpr std::size_t SHOWN_PAST_THE_BOUND =
    FAILURE_OVERHEAD + 4 * (SHOWN_WHEN_SPENT + NOT_SHOWN_NOTE_MAX);

// A failed check, a failed row, a failure outcome or an exception: what the test reported.
constexpr bool reported_by_test(FailureKind kind) noexcept {
  return kind == FailureKind::Check || kind == FailureKind::Exception;
}

// A try's failures in the order they come, bounded as they are taken.
class FailureBudget {
 public:
  // Once true, the test's own failures are only counted: they need not be made at all.
  [[nodiscard]] bool spent() const noexcept { return left_out_ != 0; }
  // Keeps `failure` in `shown`, cut, or counts it.
  void take(std::vector<Failure>& shown, Failure failure);
  // Counts a failure of the test's own that was not made, the budget being spent.
  void leave_out() noexcept { ++left_out_; }
  [[nodiscard]] std::uint64_t left_out() const noexcept { return left_out_; }

 private:
  std::size_t left_ = SHOWN_FAILURES_LIMIT;
  bool any_kept_ = false;
  std::uint64_t left_out_ = 0;
};

// A try's passed checks (-s) in the order they come, bounded as they are taken.
class PassedCheckBudget {
 public:
  [[nodiscard]] bool spent() const noexcept { return left_out_ != 0; }
  void take(std::vector<std::string>& shown, std::string description);
  void leave_out() noexcept { ++left_out_; }
  [[nodiscard]] std::uint64_t left_out() const noexcept { return left_out_; }

 private:
  std::size_t left_ = SHOWN_PASSED_CHECKS_LIMIT;
  bool any_kept_ = false;
  std::uint64_t left_out_ = 0;
};

// `failures` bounded; those left out are added to `not_shown`.
std::vector<Failure> bounded_failures(std::vector<Failure> failures, std::uint64_t& not_shown);
std::vector<std::string> bounded_passed_checks(std::vector<std::string> passed,
                                               std::uint64_t& not_shown);

// Both lists of `result` bounded, what they left out counted.
void bound_result(TestResult& result);

// "[N more failures not shown]" (`what`: "failures", "passed checks"), as every report says it.
std::string not_shown_words(std::uint64_t count, std::string_view what);

}  // namespace quillmere_test_harness::detail
