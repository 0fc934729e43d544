/*
 * Implements the checks: each throws a CheckFailure when it fails, and otherwise reports a pass to
 * the current listener. The CallSite and CaseScope guards push and pop a thread-local stack of
 * frames that records helper call sites and case descriptions. place turns that stack into the
 * reported position and extra context lines. set_check_listener installs the listener and empties
 * the stack between tests. report_failed_case sends a failed table row to the listener, and
 * stop_after_failed_cases then ends the test by throwing TestStopped.
 */
#include "check_sink.hpp"

#include <quillmere_test_harness/checks.hpp>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <utility>

namespace quillmere_test_harness {
namespace {

// What the checks of the running test are inside of: the call sites of helpers and the cases.
struct Frame {
  // True for a CallSite frame, which uses position; false for a CaseScope frame, which uses
  // case_text.
  bool is_call_site;
  SourcePosition position;
  std::string case_text;
};

// Frames are pushed in nesting order, so index 0 is the outermost scope.
thread_local std::vector<Frame> frames;
// A single global shared by all threads, unlike frames; only set_check_listener changes it.
detail::CheckListener* listener = nullptr;

std::string position_text(SourcePosition where) {
  return std::string{where.file} + ':' + std::to_string(where.line);
}

struct Placement {
  SourcePosition where;
  std::vector<std::string> context;
};

// A check is reported at the outermost call site (the test body's line), when it has one; the
// cases it is in and the helper lines follow.
Placement place(SourcePosition check_position) {
  // With no call site on the stack, the check's own line is the reported position.
  Placement placement{check_position, {}};
  std::string cases;
  std::string helpers;
  bool in_helper = false;
  // Example: frames [call site test.cpp:10, case "x=1", call site helper.cpp:5] and a check at
  // helper.cpp:20. The report is placed at test.cpp:10 with context "case: x=1" and "checked in a
  // helper at helper.cpp:5, then helper.cpp:20".
  for (const Frame& frame : frames) {
    if (!frame.is_call_site) {
      cases += (cases.empty() ? "" : "; ") + frame.case_text;
    } else if (!in_helper) {
      placement.where = frame.position;
      in_helper = true;
    } else {
      helpers += position_text(frame.position) + ", then ";
    }
  }
  if (!cases.empty()) {
    placement.context.push_back("case: " + cases);
  }
  if (in_helper) {
    placement.context.push_back("checked in a helper at " + helpers +
                                position_text(check_position));
  }
  return placement;
}

// Always throws, so a failing check never reaches its pass report.
[[noreturn]] void throw_failure(std::string message, std::vector<std::string> details,
                                SourcePosition check_position,
                                std::optional<FailedEquality> equality = std::nullopt) {
  Placement placement = place(check_position);
  throw CheckFailure{std::move(message), std::move(details), placement.where,
                     std::move(placement.context), std::move(equality)};
}

// describe runs only when a listener is set, so the text for a passing check is built only when
// something will receive it.
template <typename Describe>
void passed(SourcePosition check_position, Describe describe) {
  if (listener != nullptr) {
    listener->check_passed(describe(), place(check_position).where);
  }
}

// For example, 1.0f gives "1 (bits 1065353216, 0x3f800000)". The ninth, zeroed character ends the
// hex text, because to_chars writes at most 8 digits and adds no terminator.
std::string bits_text(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  std::array<char, 9> hex{};
  static_cast<void>(std::to_chars(hex.data(), hex.data() + 8, bits, 16));
  return shortest_decimal(value) + " (bits " + std::to_string(bits) + ", 0x" + hex.data() + ')';
}

}  // namespace

// Each guard pushes one frame and its destructor pops the last one. Guards therefore have to end
// in reverse order of creation, which scoped locals do.
CallSite::CallSite(SourcePosition caller) {
  frames.push_back({true, caller, {}});
}
CallSite::~CallSite() {
  frames.pop_back();
}

CaseScope::CaseScope(std::string description) {
  frames.push_back({false, {}, std::move(description)});
}
CaseScope::~CaseScope() {
  frames.pop_back();
}

namespace detail {

// Also empties the calling thread's frame stack, so the next test starts with no call sites or
// cases.
void set_check_listener(CheckListener* new_listener) noexcept {
  listener = new_listener;
  frames.clear();
}

std::string value_text(float value) {
  return shortest_decimal(value);
}
// Doubles use the plain shortest to_chars text, without the NaN and exponent handling that floats
// get.
std::string value_text(double value) {
  std::array<char, 32> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  return {buffer.data(), end};
}
std::string value_text(bool value) {
  return value ? "true" : "false";
}
// Wraps the text in double quotes as it stands.
std::string value_text(std::string_view value) {
  return '"' + std::string{value} + '"';
}
std::string value_text(std::uint64_t value) {
  return std::to_string(value);
}
std::string value_text(std::int64_t value) {
  return std::to_string(value);
}

// Splits names at commas outside brackets and pairs each name with the next value. For example,
// "a, f(b, c)" with {"1", "2"} gives "a = 1, f(b, c) = 2". Leading spaces are trimmed from each
// name, and names past the last value are dropped.
std::string join_named_values(std::string_view names, const std::vector<std::string>& values) {
  std::string out;
  std::size_t start = 0;
  int depth = 0;
  std::size_t value = 0;
  for (std::size_t k = 0; k <= names.size() && value < values.size(); ++k) {
    // The position one past the end reads as a comma, so the last name is paired too.
    const char c = k < names.size() ? names[k] : ',';
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      std::string_view name = names.substr(start, k - start);
      while (!name.empty() && name.front() == ' ') {
        name.remove_prefix(1);
      }
      out += (out.empty() ? "" : ", ") + std::string{name} + " = " + values[value++];
      start = k + 1;
    }
  }
  return out;
}

void report_failed_case(const CheckFailure& failure) {
  if (listener == nullptr) {
    // Throws a copy of the failure, so the row ends the test as an ordinary failed check would.
    throw failure;  // outside a run: behave as a fatal check
  }
  listener->check_failed_and_continued(failure);
}

// TestStopped carries nothing because the failed rows were already reported one by one.
void stop_after_failed_cases() {
  throw TestStopped{};
}

void report_passed_check(std::string_view description, SourcePosition where) {
  passed(where, [&] { return std::string{description}; });
}

void fail_with(std::string message, std::vector<std::string> details, SourcePosition where) {
  throw_failure(std::move(message), std::move(details), where);
}

}  // namespace detail

// NaN becomes "NaN" whatever its sign; infinities keep to_chars' "inf" and "-inf".
std::string shortest_decimal(float value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  std::array<char, 32> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
  std::string text{buffer.data(), end};
  // to_chars writes exponents as e+38 and e-05; the plain form is e38 and e-5.
  const std::size_t e = text.find('e');
  if (e != std::string::npos) {
    std::size_t digits = e + 1;
    if (text[digits] == '+') {
      text.erase(digits, 1);
    } else if (text[digits] == '-') {
      ++digits;
    }
    while (digits + 1 < text.size() && text[digits] == '0') {
      text.erase(digits, 1);
    }
  }
  return text;
}

// Fills "{}" holes in order with shortest_decimal text; unfilled holes stay literal.
std::string format_message(std::string_view pattern, std::initializer_list<float> values) {
  std::string out;
  out.reserve(pattern.size() + 16 * values.size());
  const float* next = values.begin();
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const std::size_t hole = pattern.find("{}", pos);
    if (hole == std::string_view::npos || next == values.end()) {
      out.append(pattern.substr(pos));
      break;
    }
    out.append(pattern.substr(pos, hole - pos));
    out.append(shortest_decimal(*next++));
    pos = hole + 2;
  }
  return out;
}

void fail(std::string message, SourcePosition where) {
  throw_failure(std::move(message), {}, where);
}

void check(bool condition, std::string_view condition_text, SourcePosition where) {
  if (!condition) {
    // The condition's text follows the fixed prefix, so the report shows the expression that was
    // false.
    throw_failure("assertion failed: " + std::string{condition_text}, {}, where);
  }
  // A pass is reported only after the condition held, described by the condition text.
  passed(where, [&] { return std::string{condition_text}; });
}

void check_near(float value, float expected, float tolerance, std::string_view message,
                std::initializer_list<float> message_values, SourcePosition where) {
  // Computed once and used in both the failure details and the pass text.
  const float difference = std::fabs(value - expected);
  // Written so that NaN anywhere fails: every comparison with NaN is false.
  if (!(difference < tolerance)) {
    throw_failure(format_message(message, message_values),
                  {"obtained " + shortest_decimal(value) + ", expected " +
                   shortest_decimal(expected) + ", tolerance " + shortest_decimal(tolerance) +
                   ", difference " + shortest_decimal(difference)},
                  where);
  }
  passed(where, [&] {
    return format_message(message, message_values) + " (difference " +
           shortest_decimal(difference) + " < " + shortest_decimal(tolerance) + ')';
  });
}

void check_in_range(float value, float low, float high, std::string_view message,
                    std::initializer_list<float> message_values, SourcePosition where) {
  if (!(value >= low && value <= high)) {
    // This default stays only when neither comparison below holds, which needs a NaN among value,
    // low and high.
    std::string outside = "NaN lies in no range";
    if (value < low) {
      outside = shortest_decimal(low - value) + " below the lower bound";
    } else if (value > high) {
      // Example: value 12 with bounds [0, 10] gives "2 above the upper bound".
      outside = shortest_decimal(value - high) + " above the upper bound";
    }
    throw_failure(format_message(message, message_values),
                  {"obtained " + shortest_decimal(value) + ", bounds [" + shortest_decimal(low) +
                   ", " + shortest_decimal(high) + "] (both included), " + outside},
                  where);
  }
  passed(where, [&] {
    return format_message(message, message_values) + " (within [" + shortest_decimal(low) + ", " +
           shortest_decimal(high) + "])";
  });
}

void check_bits_equal(float left, float right, SourcePosition where) {
  const auto left_bits = std::bit_cast<std::uint32_t>(left);
  const auto right_bits = std::bit_cast<std::uint32_t>(right);
  if (left_bits != right_bits) {
    throw_failure("bit patterns differ", {"left  " + bits_text(left), "right " + bits_text(right)},
                  where, FailedEquality{"bits(left) == bits(right)", left_bits, right_bits});
  }
  passed(where, [&] { return "bits(left) == bits(right): " + bits_text(left); });
}

// The expected bits are turned back into a float only so the failure can show them as a number
// too.
void check_bits(float value, std::uint32_t expected_bits, SourcePosition where) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if (bits != expected_bits) {
    throw_failure("bit pattern differs from the expected one",
                  {"obtained " + bits_text(value),
                   "expected " + bits_text(std::bit_cast<float>(expected_bits))},
                  where, FailedEquality{"bits(value) == expected_bits", bits, expected_bits});
  }
  passed(where, [&] { return "bits(value) == expected_bits: " + bits_text(value); });
}

void check_equal(std::uint64_t left, std::uint64_t right, std::string_view expression,
                 SourcePosition where) {
  if (left != right) {
    throw_failure("values differ", {}, where, FailedEquality{std::string{expression}, left, right});
  }
  // A single value is printed because on a pass left equals right.
  passed(where, [&] { return std::string{expression} + ": " + std::to_string(left); });
}

}  // namespace quillmere_test_harness
