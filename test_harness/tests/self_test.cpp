// A table with every kind of entry the runner handles, driven from CTest to show what the runner
// reports and which status it returns. The failures here are deliberate.

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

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
  ~ReleaseWitness() { std::cerr << "witness released\n"; }
};

QUILLMERE_TEST(selftest::tests, a_failing_check) {
  const ReleaseWitness witness;
  check_near(2.0F, 1.0F, 1e-5F, "expected 1, got {}", {2.0F});  // MARK: failing check
  fail("unreachable: a failed check must stop the test");
}

QUILLMERE_TEST(selftest::tests, b_passing_checks) {
  check_near(62.0F, 62.0F, 1e-5F, "expected 62, got {}", {62.0F});
  check_in_range(25.0F, 10.0F, 40.0F, "z={} out of [10, 40]", {25.0F});
  check_bits_equal(0.5F, 0.5F);
}

QUILLMERE_TEST(selftest::tests, c_differing_bits) {
  check_bits_equal(1.0F, std::nextafter(1.0F, 2.0F));  // MARK: bit check
}

QUILLMERE_TEST(selftest::tests, d_escaping_exception) {
  throw std::runtime_error{"boom"};
}

QUILLMERE_TEST(selftest::tests, never_runs) {
  fail("an ignored or build-only entry ran");
}

// Entries of other kinds, made from the plain ones above.
constexpr TestDescription renamed(TestDescription entry, std::string_view name) {
  entry.name = name;
  return entry;
}
constexpr TestDescription expecting(TestDescription entry, std::string_view name,
                                    ExpectedFailure expected) {
  entry = renamed(entry, name);
  entry.expected_failure = expected;
  return entry;
}

constexpr TestDescription EXPECTED_ANY = expecting(
    a_failing_check_test, "selftest::tests::e_expected_any_failure", ExpectedFailure::any());
constexpr TestDescription EXPECTED_TEXT =
    expecting(a_failing_check_test, "selftest::tests::f_expected_failure_text",
              ExpectedFailure::message_contains("got 2"));
constexpr TestDescription EXPECTED_BUT_PASSED =
    expecting(b_passing_checks_test, "selftest::tests::g_expected_failure_but_passed",
              ExpectedFailure::any());
constexpr TestDescription EXPECTED_OTHER_TEXT =
    expecting(a_failing_check_test, "selftest::tests::h_expected_failure_other_text",
              ExpectedFailure::message_contains("got 3"));
constexpr TestDescription ignored_entry() {
  TestDescription entry = renamed(never_runs_test, "selftest::tests::i_ignored");
  entry.ignored = true;
  entry.ignore_reason = "shows that ignored entries are skipped";
  return entry;
}
constexpr TestDescription IGNORED = ignored_entry();
constexpr TestDescription build_only_entry() {
  TestDescription entry = renamed(never_runs_test, "selftest::tests::j_build_only");
  entry.build_only = true;
  return entry;
}
constexpr TestDescription BUILD_ONLY = build_only_entry();

constexpr std::array<const TestDescription*, 10> SELF_TESTS{&a_failing_check_test,
                                                            &b_passing_checks_test,
                                                            &c_differing_bits_test,
                                                            &d_escaping_exception_test,
                                                            &EXPECTED_ANY,
                                                            &EXPECTED_TEXT,
                                                            &EXPECTED_BUT_PASSED,
                                                            &EXPECTED_OTHER_TEXT,
                                                            &IGNORED,
                                                            &BUILD_ONLY};
static_assert(names_strictly_ascending(SELF_TESTS));

}  // namespace

int main(int argc, char** argv) {
  return run_tests(SELF_TESTS, argc, argv);
}
