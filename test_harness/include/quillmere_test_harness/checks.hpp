#pragma once

// Checks for test bodies.
//
// A failed check throws CheckFailure at once, so the test stops there and RAII releases whatever
// the body owns. The report's first line is the check's fixed message; the lines after it give
// the values that decide the check (obtained, expected, tolerance or bounds, difference; both
// floats and their bit patterns for bit equality), the case being checked (CaseScope,
// QUILLMERE_CAPTURE, for_each_case) and, for a check inside a helper, the helper's own line.
// A passing check is reported too (shown with -s).
//
// In a message, each "{}" is replaced by the next value, printed as the shortest decimal that
// reads back to the same float (62 prints as 62, not 62.0 or 62.000000).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere_test_harness {

struct SourcePosition {
  const char* file;
  std::uint32_t line;

  // The caller's position, taken where a check (or a helper) is called.
  static constexpr SourcePosition current(const char* file = __builtin_FILE(),
                                          std::uint32_t line = __builtin_LINE()) noexcept {
    return {file, line};
  }
};

// A failed equality, in the harness's standard form: the expression and both sides.
struct FailedEquality {
  std::string expression;
  std::uint64_t left;
  std::uint64_t right;
};

// What a failed check reports. Thrown by the checks; deliberately not a std::exception, so test
// code that catches std::exception cannot swallow it.
struct CheckFailure {
  std::string message;               // the check's fixed message: the report's first line
  std::vector<std::string> details;  // the values that decide the check, a line each
  SourcePosition where;              // the check, or the test body's line that led to it
  std::vector<std::string> context;  // the cases and helper lines it was checked in
  std::optional<FailedEquality> equality;
};

// ---- Naming where and what is checked ----------------------------------------------------

// Held by a helper that checks: its checks are reported at the line of the test body that
// called it (the outermost CallSite), followed by the helper's own line.
//
//   void check_box(const Aabb& got, const Aabb& expected,
//                  SourcePosition caller = SourcePosition::current()) {
//     const CallSite site{caller};
//     check_bits_equal(got.min.x, expected.min.x);
//     ...
class CallSite {
 public:
  explicit CallSite(SourcePosition caller);
  ~CallSite();
  CallSite(const CallSite&) = delete;
  CallSite& operator=(const CallSite&) = delete;
};

// Names the case being checked, for as long as it lives: every failure inside it shows the
// description. Scopes nest; the outermost is shown first.
class CaseScope {
 public:
  explicit CaseScope(std::string description);
  ~CaseScope();
  CaseScope(const CaseScope&) = delete;
  CaseScope& operator=(const CaseScope&) = delete;
};

namespace detail {

std::string value_text(float value);
std::string value_text(double value);
std::string value_text(bool value);
std::string value_text(std::string_view value);
std::string value_text(std::uint64_t value);
std::string value_text(std::int64_t value);

template <typename Value>
std::string any_value_text(const Value& value) {
  if constexpr (std::is_same_v<Value, bool> || std::is_floating_point_v<Value>) {
    return value_text(value);
  } else if constexpr (std::is_enum_v<Value>) {
    return any_value_text(static_cast<std::underlying_type_t<Value>>(value));
  } else if constexpr (std::is_integral_v<Value> && std::is_signed_v<Value>) {
    return value_text(static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<Value>) {
    return value_text(static_cast<std::uint64_t>(value));
  } else {
    return value_text(std::string_view{value});
  }
}

// "a = 1, b = 2" from "a, b" and the values; the names are split at top-level commas.
std::string join_named_values(std::string_view names, const std::vector<std::string>& values);

}  // namespace detail

// The text QUILLMERE_CAPTURE shows: each expression as written, with its value.
template <typename... Values>
std::string captured(std::string_view expressions, const Values&... values) {
  return detail::join_named_values(expressions, {detail::any_value_text(values)...});
}

#define QUILLMERE_HARNESS_CONCAT_(a, b) a##b
#define QUILLMERE_HARNESS_CONCAT(a, b) QUILLMERE_HARNESS_CONCAT_(a, b)

// Names the case by the values of the given expressions until the end of the enclosing block:
//   QUILLMERE_CAPTURE(c.gx, c.gy);  // a failure shows "c.gx = 1352, c.gy = 1444"
#define QUILLMERE_CAPTURE(...)                                                           \
  const ::quillmere_test_harness::CaseScope QUILLMERE_HARNESS_CONCAT(quillmere_capture_, \
                                                                     __LINE__) {         \
    ::quillmere_test_harness::captured(#__VA_ARGS__, __VA_ARGS__)                        \
  }

namespace detail {

// Records a failed row's report and lets the table go on.
void report_failed_case(const CheckFailure& failure);
// Ends a test whose rows failed (each already reported).
[[noreturn]] void stop_after_failed_cases();

}  // namespace detail

// The one way to write a table of cases: runs body(row) for every row, each named "row k of N"
// (add the row's values with QUILLMERE_CAPTURE). A failed check ends its row only: every failing
// row is reported, and then the test stops as failed.
template <typename Rows, typename Body>
void for_each_case(const Rows& rows, Body&& body) {
  const std::size_t count = std::size(rows);
  std::size_t index = 0;
  std::size_t failed = 0;
  for (const auto& row : rows) {
    const CaseScope scope{"row " + std::to_string(index++) + " of " + std::to_string(count)};
    try {
      body(row);
    } catch (const CheckFailure& failure) {
      detail::report_failed_case(failure);
      ++failed;
    }
  }
  if (failed != 0) {
    detail::stop_after_failed_cases();
  }
}

// ---- Formatting -------------------------------------------------------------------------

// "{}" placeholders filled in order with shortest float decimals; extra placeholders stay.
std::string format_message(std::string_view pattern, std::initializer_list<float> values);

// Shortest decimal that reads back to the same float ("62", "0.1", "-0", "-inf"); any NaN is
// "NaN".
std::string shortest_decimal(float value);

// ---- Checks -----------------------------------------------------------------------------

[[noreturn]] void fail(std::string message, SourcePosition where = SourcePosition::current());

// Fails with "assertion failed: " followed by `condition_text`.
void check(bool condition, std::string_view condition_text,
           SourcePosition where = SourcePosition::current());

// Passes when |value - expected| < tolerance, in single precision. NaN fails.
void check_near(float value, float expected, float tolerance, std::string_view message,
                std::initializer_list<float> message_values,
                SourcePosition where = SourcePosition::current());

// Passes when low <= value <= high. NaN fails.
void check_in_range(float value, float low, float high, std::string_view message,
                    std::initializer_list<float> message_values,
                    SourcePosition where = SourcePosition::current());

// Passes when the bit patterns of left and right, read as unsigned 32-bit integers, are equal;
// a failure is the standard failed equality, which shows both bit patterns.
void check_bits_equal(float left, float right, SourcePosition where = SourcePosition::current());

// Passes when value's bit pattern is `expected_bits`, stated by the caller (worked out apart
// from the code under test). A failure shows both as floats and as bit patterns.
void check_bits(float value, std::uint32_t expected_bits,
                SourcePosition where = SourcePosition::current());

// Passes when the integers are equal; a failure shows both, with `expression` as written.
void check_equal(std::uint64_t left, std::uint64_t right, std::string_view expression,
                 SourcePosition where = SourcePosition::current());

namespace detail {
void report_passed_check(std::string_view description, SourcePosition where);
[[noreturn]] void fail_with(std::string message, std::vector<std::string> details,
                            SourcePosition where);
}  // namespace detail

// Passes when call() throws an Exception whose what() contains `expected_text`. No exception,
// or another message, fails; an exception of another type goes on to the runner.
template <typename Exception, typename Call>
void check_throws(Call&& call, std::string_view expected_text,
                  SourcePosition where = SourcePosition::current()) {
  try {
    std::forward<Call>(call)();
  } catch (const Exception& error) {
    const std::string_view what = error.what();
    if (what.find(expected_text) == std::string_view::npos) {
      detail::fail_with("the exception's message lacks the expected text",
                        {"message:  " + std::string{what},
                         "expected: ... " + std::string{expected_text} + " ..."},
                        where);
    }
    detail::report_passed_check("throws: " + std::string{what}, where);
    return;
  }
  detail::fail_with("no exception was thrown",
                    {"expected one whose message contains: " + std::string{expected_text}}, where);
}

}  // namespace quillmere_test_harness
