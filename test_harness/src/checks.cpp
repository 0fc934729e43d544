/*
 * Formats floats as short decimal text and turns failed checks into thrown CheckFailure values.
 * Each check returns quietly when it holds and otherwise throws with the source position; the two
 * equality checks also attach the compared values.
 */
#include <quillmere_test_harness/checks.hpp>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <utility>

namespace quillmere_test_harness {

// NaN gets its own text, keeping its sign so a negative NaN can be told apart. Every other value,
// infinities included, goes through std::to_chars without a precision, which writes the shortest
// text that reads back as the same float.
std::string shortest_decimal(float value) {
  if (std::isnan(value)) {
    return std::signbit(value) ? "-nan" : "nan";
  }
  // 1 sign + 9 significant digits + point + exponent fits easily.
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return {buffer.data(), result.ptr};
}

// Fills each "{}" in turn with the next value. For example, "got {} want {}" with {1.5, 2} gives
// "got 1.5 want 2". Holes left after the values run out stay as a literal "{}", and values beyond
// the last hole are dropped.
std::string format_message(std::string_view pattern, std::initializer_list<float> values) {
  std::string out;
  // Reserves room for about 16 characters per value; this is only a capacity hint, not a limit.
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
  throw CheckFailure{std::move(message), where, std::nullopt};
}

void check(bool condition, std::string_view condition_text, SourcePosition where) {
  if (!condition) {
    fail("assertion failed: " + std::string{condition_text}, where);
  }
}

// The tolerance is strict. Value 3, expected 2, tolerance 1 gives a difference of 1, which is not
// below 1, so the check fails. A zero tolerance fails every value.
void check_near(float value, float expected, float tolerance, std::string_view message,
                std::initializer_list<float> message_values, SourcePosition where) {
  // Written so that NaN anywhere fails: every comparison with NaN is false.
  if (!(std::fabs(value - expected) < tolerance)) {
    fail(format_message(message, message_values), where);
  }
}

void check_in_range(float value, float low, float high, std::string_view message,
                    std::initializer_list<float> message_values, SourcePosition where) {
  // Both bounds are included. A NaN in the value or in either bound fails the check.
  if (!(value >= low && value <= high)) {
    fail(format_message(message, message_values), where);
  }
}

// Compares raw bits rather than using ==. So +0 and -0 differ, and a NaN equals a NaN with the
// same bits.
void check_bits_equal(float left, float right, SourcePosition where) {
  const auto left_bits = std::bit_cast<std::uint32_t>(left);
  const auto right_bits = std::bit_cast<std::uint32_t>(right);
  if (left_bits != right_bits) {
    throw CheckFailure{"bit patterns differ", where,
                       FailedEquality{"bits(left) == bits(right)", left_bits, right_bits}};
  }
}

// The expression text goes into the failure unchanged, so the report can name what was compared.
void check_equal(std::uint64_t left, std::uint64_t right, std::string_view expression,
                 SourcePosition where) {
  if (left != right) {
    throw CheckFailure{"values differ", where,
                       FailedEquality{std::string{expression}, left, right}};
  }
}

}  // namespace quillmere_test_harness
