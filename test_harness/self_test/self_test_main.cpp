// A table with every kind of entry the runner handles, driven from CTest to show what the runner
// reports and which status it returns. The failures here are deliberate.

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/table_entry.hpp>

#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

using namespace quillmere_test_harness;

// Shows that a failed check still releases what the test owns.
struct ReleaseWitness {
  ReleaseWitness() = default;
  ReleaseWitness(const ReleaseWitness&) = delete;
  ReleaseWitness& operator=(const ReleaseWitness&) = delete;
  // Printing from the destructor shows that it ran while the failed check's exception unwound the
  // test, so the message can be looked for after the failure text.
  ~ReleaseWitness() { std::cerr << "witness released\n"; }
};

void failing_check() {
  const ReleaseWitness witness;
  // 2 is not within 1e-5 of 1, so the check fails and throws, and the fail below never runs; the
  // MARK text tags this line so it can be found in the source.
  check_near(2.0F, 1.0F, 1e-5F, "expected 1, got {}", {2.0F});  // MARK: failing check
  fail("unreachable: a failed check must stop the test");
}

void passing_checks() {
  // Every check here holds, so the test passes and each kind of check is shown on its passing
  // path.
  check_near(62.0F, 62.0F, 1e-5F, "expected 62, got {}", {62.0F});
  check_in_range(25.0F, 10.0F, 40.0F, "z={} out of [10, 40]", {25.0F});
  check_bits_equal(0.5F, 0.5F);
}

void differing_bits() {
  // nextafter gives the float one step above 1.0, so the two values differ only in their lowest
  // bit and the bit-for-bit check fails.
  check_bits_equal(1.0F, std::nextafter(1.0F, 2.0F));  // MARK: bit check
}

void escaping_exception() {
  // No check is involved: the runner catches this as a std::exception and reports it as an error
  // with the text "boom".
  throw std::runtime_error{"boom"};
}

void never_runs() {
  // Reached only if a hidden entry is run; ignored and build-only entries must be skipped.
  fail("an ignored or build-only entry ran");
}

// Takes the entry by value, so the result of unit_test can be amended before it initialises a
// const global.
TestDescription with_expected(TestDescription entry, ExpectedFailure expected) {
  entry.expected_failure = expected;
  return entry;
}

const TestDescription FAILING =
    unit_test("selftest::tests::a_failing_check", &run_body<failing_check>);
const TestDescription PASSING =
    unit_test("selftest::tests::b_passing_checks", &run_body<passing_checks>);
const TestDescription BITS =
    unit_test("selftest::tests::c_differing_bits", &run_body<differing_bits>);
const TestDescription EXCEPTION =
    unit_test("selftest::tests::d_escaping_exception", &run_body<escaping_exception>);
// Same body as FAILING; any failure makes it pass.
const TestDescription EXPECTED_ANY =
    with_expected(unit_test("selftest::tests::e_expected_any_failure", &run_body<failing_check>),
                  ExpectedFailure::any());
// Passes only if the first failure's message contains "got 2".
const TestDescription EXPECTED_TEXT =
    with_expected(unit_test("selftest::tests::f_expected_failure_text", &run_body<failing_check>),
                  ExpectedFailure::message_contains("got 2"));
// A passing body with an expected failure, so the runner fails it with "test passed, but was
// expected to fail".
const TestDescription EXPECTED_BUT_PASSED = with_expected(
    unit_test("selftest::tests::g_expected_failure_but_passed", &run_body<passing_checks>),
    ExpectedFailure::any());
// The failure's message lacks "got 3", so the runner fails the test with that mismatch instead of
// the original failure.
const TestDescription EXPECTED_OTHER_TEXT = with_expected(
    unit_test("selftest::tests::h_expected_failure_other_text", &run_body<failing_check>),
    ExpectedFailure::message_contains("got 3"));
TestDescription ignored_entry() {
  TestDescription entry = unit_test("selftest::tests::i_ignored", &run_body<never_runs>);
  entry.ignored = true;
  entry.ignore_reason = "shows that ignored entries are skipped";
  return entry;
}
const TestDescription IGNORED = ignored_entry();
TestDescription build_only_entry() {
  TestDescription entry = unit_test("selftest::tests::j_build_only", &run_body<never_runs>);
  entry.build_only = true;
  return entry;
}
const TestDescription BUILD_ONLY = build_only_entry();

// The a_ to j_ prefixes keep the names in ascending byte order.
const std::array<const TestDescription*, 10> SELF_TESTS{&FAILING,
                                                        &PASSING,
                                                        &BITS,
                                                        &EXCEPTION,
                                                        &EXPECTED_ANY,
                                                        &EXPECTED_TEXT,
                                                        &EXPECTED_BUT_PASSED,
                                                        &EXPECTED_OTHER_TEXT,
                                                        &IGNORED,
                                                        &BUILD_ONLY};

}  // namespace

int main(int argc, char** argv) {
  return run_tests(SELF_TESTS, argc, argv);
}
