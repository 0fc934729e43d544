/*
 * Provides the shared text pieces of the GoogleTest-layout reports: a failure's body text, a
 * "file:line" location, durations converted between seconds and milliseconds and written as
 * decimal seconds, and epoch milliseconds written as local-time timestamps. A timestamp comes back
 * empty when the platform cannot convert the moment.
 */
#include "gtest_texts.hpp"

#include "text_safety.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace quillmere_test_harness::detail {
namespace {

// Example: 255 becomes "255 (0xff)", since to_chars writes lowercase digits. Sixteen characters
// hold any 64-bit value, and the zero-filled array keeps a terminator at index 16.
std::string with_hex(std::uint64_t value) {
  std::array<char, 17> hex{};
  static_cast<void>(std::to_chars(hex.data(), hex.data() + 16, value, 16));
  return std::to_string(value) + " (0x" + hex.data() + ')';
}

// The local time of a moment, or nothing.
bool local_time(std::int64_t epoch_milliseconds, std::tm& out) {
  // Division truncates to whole seconds; the milliseconds are written separately.
  const auto seconds = static_cast<std::time_t>(epoch_milliseconds / 1000);
#if defined(_WIN32)
  // localtime returns shared static storage, so the result is copied out at once.
  const std::tm* const local = std::localtime(&seconds);  // NOLINT: one thread reports
  if (local == nullptr) {
    return false;
  }
  out = *local;
  return true;
#else
  return ::localtime_r(&seconds, &out) != nullptr;
#endif
}

std::string two_digits(int value) {
  std::array<char, 12> text{};  // room for any int, which the compiler cannot rule out
  std::snprintf(text.data(), text.size(), "%02d", value);
  return text.data();
}

// tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
std::string date_and_time(const std::tm& t) {
  return std::to_string(t.tm_year + 1900) + '-' + two_digits(t.tm_mon + 1) + '-' +
         two_digits(t.tm_mday) + 'T' + two_digits(t.tm_hour) + ':' + two_digits(t.tm_min) + ':' +
         two_digits(t.tm_sec);
}

}  // namespace

std::string gtest_failure_text(const Failure& failure) {
  std::string text = safe_text(failure.message);
  // The equality's expression and both operands, in decimal and hex, go after the message.
  if (failure.equality) {
    text += "\nfailed equality: " + safe_text(failure.equality->expression);
    text += "\n  left:  " + with_hex(failure.equality->left);
    text += "\n  right: " + with_hex(failure.equality->right);
  }
  if (!failure.details.empty()) {
    text += '\n' + safe_text(failure.details);
  }
  return text;
}

std::string gtest_location(std::string_view file, std::uint64_t line) {
  return safe_text(file) + ':' + std::to_string(line);
}

std::int64_t gtest_milliseconds(double seconds) {
  // Truncates, so 0.0125 s gives 12. Zero, negative values and NaN (which fails the comparison)
  // all give 0.
  return seconds > 0.0 ? static_cast<std::int64_t>(seconds * 1000.0) : 0;
}

std::string gtest_seconds(std::int64_t milliseconds) {
  // std::to_chars, unlike a stream or printf, writes no locale's decimal comma.
  std::array<char, 64> text{};
  // Up to six significant digits with no trailing zeros: 1500 gives "1.5", 1234 gives "1.234", 0
  // gives "0".
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(),
                    static_cast<double>(milliseconds) * 1e-3, std::chars_format::general, 6);
  return {text.data(), written.ptr};
}

std::string gtest_timestamp_xml(std::int64_t epoch_milliseconds) {
  std::tm t{};
  if (!local_time(epoch_milliseconds, t)) {
    return {};
  }
  std::array<char, 8> millis{};
  // The last three digits of the millisecond count, zero-padded: 123456 gives "456", 5 gives
  // "005".
  std::snprintf(millis.data(), millis.size(), "%03d", static_cast<int>(epoch_milliseconds % 1000));
  return date_and_time(t) + '.' + millis.data();
}

std::string gtest_timestamp_json(std::int64_t epoch_milliseconds) {
  std::tm t{};
  if (!local_time(epoch_milliseconds, t)) {
    return {};
  }
  // The JSON form drops the milliseconds and appends 'Z' to the local time.
  return date_and_time(t) + 'Z';
}

// Wall-clock milliseconds since the epoch, the unit both timestamp writers take.
std::int64_t gtest_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace quillmere_test_harness::detail
