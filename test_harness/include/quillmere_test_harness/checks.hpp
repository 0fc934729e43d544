#pragma once

// Checks for test bodies. A failed check throws CheckFailure at once, so the test stops there and
// RAII releases whatever the body owns; the runner reports the message at the check's own line.
// In a message, each "{}" is replaced by the next value, printed as the shortest decimal that
// reads back to the same float (62 prints as 62).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere_test_harness {

struct SourcePosition {
  const char* file;
  int line;

  // The caller's position, taken where a check is written.
  static constexpr SourcePosition current(const char* file = __builtin_FILE(),
                                          int line = __builtin_LINE()) noexcept {
    return {file, line};
  }
};

// A failed equality, kept apart so the runner can show it in its standard form.
struct FailedEquality {
  std::string expression;
  std::uint64_t left;
  std::uint64_t right;
};

// Thrown by a failed check. Deliberately not a std::exception: test code that catches
// std::exception must not swallow a failed check.
struct CheckFailure {
  std::string message;
  SourcePosition where;
  std::optional<FailedEquality> equality;
};

// "{}" placeholders filled in order with shortest float decimals; extra placeholders stay.
std::string format_message(std::string_view pattern, std::initializer_list<float> values);

// Shortest decimal that reads back to the same float ("62", "0.1", "nan", "-inf").
std::string shortest_decimal(float value);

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

// Passes when the bit patterns are equal; a failure shows both as unsigned integers.
void check_bits_equal(float left, float right, SourcePosition where = SourcePosition::current());

// Passes when the integers are equal; a failure shows both, with `expression` as written.
void check_equal(std::uint64_t left, std::uint64_t right, std::string_view expression,
                 SourcePosition where = SourcePosition::current());

}  // namespace quillmere_test_harness
