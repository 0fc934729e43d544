// The harness's own functions, run by the harness: the shortest-decimal form of floats, message
// placeholders, captured values, and the exact text a failed check reports.

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace quillmere_test_harness::tests {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// The failure a check reports, or a failure of this test when it passes.
template <typename Check>
CheckFailure failure_of(Check run_check, SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  try {
    run_check();
  } catch (const CheckFailure& failure) {
    return failure;
  }
  fail("the check passed; it was to fail");
}

void check_text(const std::string& got, std::string_view expected,
                SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  const CaseScope texts{"got \"" + got + "\", expected \"" + std::string{expected} + "\""};
  check(got == expected, "the text is the expected one");
}

}  // namespace

QUILLMERE_TEST(harness::tests, shortest_decimal_round_trips_in_fewest_digits) {
  struct Row {
    float value;
    std::string_view text;
  };
  constexpr std::array<Row, 16> rows{{
      {62.0F, "62"},              // a whole number has no point
      {39.999996F, "39.999996"},  // one step below 40
      {1.1071488F, "1.1071488"},  // atanf(2)
      {0.7853982F, "0.7853982"},  // atanf(1)
      {0.1F, "0.1"},
      {1e-5F, "1e-5"},  // exponents without + and leading zeros
      {1e7F, "1e7"},
      {12345678.0F, "12345678"},
      {1e-45F, "1e-45"},                // the least subnormal
      {3.4028235e38F, "3.4028235e38"},  // the greatest float
      {-0.0F, "-0"},
      {-2.5F, "-2.5"},
      {INF, "inf"},
      {-INF, "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
  }};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(std::bit_cast<std::uint32_t>(row.value));
    check_text(shortest_decimal(row.value), row.text);
  });
}

QUILLMERE_TEST(harness::tests, format_message_fills_placeholders_in_order) {
  check_text(format_message("planar ramp at ({}, {}): bilinear={} triangle={}",
                            {40.0F, 80.0F, 39.999996F, 80.0F}),
             "planar ramp at (40, 80): bilinear=39.999996 triangle=80");
  check_text(format_message("expected π/4, got {}", {0.7853982F}), "expected π/4, got 0.7853982");
  check_text(format_message("{} and {}", {1.0F}), "1 and {}");  // extra placeholders stay
  check_text(format_message("no value", {1.0F, 2.0F}), "no value");
}

QUILLMERE_TEST(harness::tests, captured_names_each_expression) {
  const std::uint16_t key = 0xA9B4;
  check_text(captured("c.x, f(a, b), key, flag", 1.5F, 7, key, true),
             "c.x = 1.5, f(a, b) = 7, key = 43444, flag = true");
  check_text(captured("name", std::string_view{"row"}), "name = \"row\"");
  check_text(captured("delta", -3), "delta = -3");
}

QUILLMERE_TEST(harness::tests, failed_checks_report_what_decides_them) {
  const CheckFailure near =
      failure_of([] { check_near(0.7853982F, 0.8F, 1e-4F, "expected π/4, got {}", {0.7853982F}); });
  check_text(near.message, "expected π/4, got 0.7853982");
  check_text(near.details.at(0),
             "obtained 0.7853982, expected 0.8, tolerance 1e-4, difference 0.014601827");

  const CheckFailure range =
      failure_of([] { check_in_range(41.0F, 9.999F, 40.001F, "z={} out of [10, 40]", {41.0F}); });
  check_text(range.message, "z=41 out of [10, 40]");
  check_text(
      range.details.at(0),
      "obtained 41, bounds [9.999, 40.001] (both included), 0.99900055 above the upper bound");

  const CheckFailure nan_range = failure_of(
      [] { check_in_range(std::numeric_limits<float>::quiet_NaN(), 0.0F, 1.0F, "{}", {0.0F}); });
  check_text(nan_range.details.at(0),
             "obtained NaN, bounds [0, 1] (both included), NaN lies in no range");

  const CheckFailure equal_bits = failure_of([] { check_bits_equal(25.0F, 25.000002F); });
  check_text(equal_bits.message, "bit patterns differ");
  check(equal_bits.equality.has_value() && equal_bits.equality->left == 0x41C80000U &&
            equal_bits.equality->right == 0x41C80001U,
        "the standard form carries both bit patterns");
  check_text(equal_bits.details.at(0), "left  25 (bits 1103626240, 0x41c80000)");
  check_text(equal_bits.details.at(1), "right 25.000002 (bits 1103626241, 0x41c80001)");

  const CheckFailure stated_bits = failure_of([] { check_bits(62.0F, 0x42780001U); });
  check_text(stated_bits.details.at(0), "obtained 62 (bits 1115160576, 0x42780000)");
  check_text(stated_bits.details.at(1), "expected 62.000004 (bits 1115160577, 0x42780001)");

  const CheckFailure plain =
      failure_of([] { check(false, "(grid[3 * 9 + 4] - 62.0).abs() < 1e-5"); });
  check_text(plain.message, "assertion failed: (grid[3 * 9 + 4] - 62.0).abs() < 1e-5");
}

QUILLMERE_TEST(harness::tests, failures_name_their_case_and_caller) {
  const SourcePosition caller = SourcePosition::current();
  CheckFailure failure;
  try {
    const CallSite site{caller};
    const CaseScope row{"row 3 of 9"};
    QUILLMERE_CAPTURE(0.5F);
    check(false, "inner");
  } catch (const CheckFailure& thrown) {
    failure = thrown;
  }
  check_text(failure.where.file != nullptr ? failure.where.file : "", caller.file);
  check_equal(failure.where.line, caller.line, "reported at the caller's line");
  check_text(failure.context.at(0), "case: row 3 of 9; 0.5F = 0.5");
  check(failure.context.at(1).rfind("checked in a helper at ", 0) == 0,
        "the helper's own line follows");
}

}  // namespace quillmere_test_harness::tests

namespace quillmere_test_harness {

constexpr std::array HARNESS_TESTS{
    &tests::captured_names_each_expression_test,
    &tests::failed_checks_report_what_decides_them_test,
    &tests::failures_name_their_case_and_caller_test,
    &tests::format_message_fills_placeholders_in_order_test,
    &tests::shortest_decimal_round_trips_in_fewest_digits_test,
};
static_assert(names_strictly_ascending(HARNESS_TESTS));

}  // namespace quillmere_test_harness

int main(int argc, char** argv) {
  return quillmere_test_harness::run_tests(quillmere_test_harness::HARNESS_TESTS, argc, argv);
}
