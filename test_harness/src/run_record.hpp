#pragma once

// What the runner keeps of each test it reports: the console's failure list, the JUnit report
// and the crash report are all written from these.

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/test_description.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

struct Failure {
  std::string message;  // the first line
  std::string report;   // the whole text: message, details, context
  std::string file;
  std::uint32_t line;
  bool is_error;  // an escaping exception or an ended process, not a failed check
  std::optional<FailedEquality> equality;
};

enum class Verdict : std::uint8_t { Passed, Failed, Skipped };

struct TestRecord {
  const TestDescription* test;
  Verdict verdict;
  std::vector<Failure> failures;  // empty unless failed
  std::string skip_reason;        // set when skipped
  double seconds;
};

// "height::tests" of "height::tests::slope_linear_ramp_45deg", and "slope_linear_ramp_45deg".
std::string_view group_of(std::string_view name) noexcept;
std::string_view function_of(std::string_view name) noexcept;

}  // namespace quillmere_test_harness::detail
