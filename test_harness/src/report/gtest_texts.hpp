#pragma once

// Texts the reports in GoogleTest's layouts share: a failure's text, a position, a duration in
// milliseconds and in GoogleTest's seconds, and its two timestamp forms.

#include "run_record.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

// A failure's text under its "file:line: Failure" line: its message, then the equality and the
// details it carries, a line each; made safe, without a final newline.
std::string gtest_failure_text(const Failure& failure);

// "file:line", as GoogleTest's file reports give a position.
std::string gtest_location(std::string_view file, std::uint64_t line);

// Whole milliseconds, as GoogleTest counts a test's time.
std::int64_t gtest_milliseconds(double seconds);

// Milliseconds as GoogleTest's reports give seconds: 0, 0.001, 1.25 (six significant digits).
std::string gtest_seconds(std::int64_t milliseconds);

// A moment (milliseconds since the epoch) in local time: "2026-12-17T20:30:16.365" (the XML's
// form) or "2026-12-17T20:30:16Z" (the JSON's, with GoogleTest's Z after a local time).
std::string gtest_timestamp_xml(std::int64_t epoch_milliseconds);
std::string gtest_timestamp_json(std::int64_t epoch_milliseconds);

// Now, in milliseconds since the epoch.
std::int64_t gtest_now();

}  // namespace quillmere_test_harness::detail
