// A table with every kind of entry the runner handles, driven from CTest to show what the runner
// reports and which status it returns. The failures here are deliberate. The entries that end
// the process are ignored, so a full run reaches its end; each is run by name.

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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

// A helper that checks: its failure is reported at the line that called it.
void check_positive(float value, SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  check_in_range(value, 0.0F, 1e30F, "{} is not positive", {value});  // MARK: helper's check
}

QUILLMERE_TEST(selftest::tests, k_helper_check) {
  check_positive(3.0F);
  check_positive(-2.5F);  // MARK: helper's caller
}

// Rows 1 and 3 are wrong: both are reported, by row and values, and the test fails once.
QUILLMERE_TEST(selftest::tests, l_table_rows) {
  struct Row {
    float x;
    float expected;
  };
  constexpr std::array<Row, 4> rows{{{1.0F, 2.0F}, {2.0F, 5.0F}, {3.0F, 6.0F}, {4.0F, 9.0F}}};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.x, row.expected);
    check_bits(2.0F * row.x, std::bit_cast<std::uint32_t>(row.expected));
  });
}

QUILLMERE_TEST(selftest::tests, m_no_checks) {
  // Passes, unless the run asks every test to check something (-w NoAssertions).
}

QUILLMERE_TEST(selftest::tests, n_calls_exit) {
  std::exit(0);
}

QUILLMERE_TEST(selftest::tests, o_aborts) {
  std::abort();
}

QUILLMERE_TEST(selftest::tests, p_traps) {
  __builtin_trap();
}

QUILLMERE_TEST(selftest::tests, q_interrupted) {
  static_cast<void>(std::raise(SIGINT));
  check(true, "still running: SIGINT was ignored");
}

QUILLMERE_TEST(selftest::tests, r_calls_quick_exit) {
  std::quick_exit(0);
}

QUILLMERE_TEST(selftest::tests, s_writes_through_null) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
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
constexpr TestDescription ignored(TestDescription entry, std::string_view reason) {
  entry.ignored = true;
  entry.ignore_reason = reason;
  return entry;
}
constexpr TestDescription build_only(TestDescription entry, std::string_view name) {
  entry = renamed(entry, name);
  entry.build_only = true;
  return entry;
}

constexpr std::string_view ENDS_THE_PROCESS = "ends the process: run it by name";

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
constexpr TestDescription IGNORED = ignored(renamed(never_runs_test, "selftest::tests::i_ignored"),
                                            "shows that ignored entries are skipped");
constexpr TestDescription BUILD_ONLY = build_only(never_runs_test, "selftest::tests::j_build_only");
constexpr TestDescription CALLS_EXIT = ignored(n_calls_exit_test, ENDS_THE_PROCESS);
constexpr TestDescription ABORTS = ignored(o_aborts_test, ENDS_THE_PROCESS);
constexpr TestDescription TRAPS = ignored(p_traps_test, ENDS_THE_PROCESS);
constexpr TestDescription INTERRUPTED = ignored(q_interrupted_test, ENDS_THE_PROCESS);
constexpr TestDescription CALLS_QUICK_EXIT = ignored(r_calls_quick_exit_test, ENDS_THE_PROCESS);
constexpr TestDescription WRITES_THROUGH_NULL =
    ignored(s_writes_through_null_test, ENDS_THE_PROCESS);

constexpr std::array<const TestDescription*, 19> SELF_TESTS{
    &a_failing_check_test,
    &b_passing_checks_test,
    &c_differing_bits_test,
    &d_escaping_exception_test,
    &EXPECTED_ANY,
    &EXPECTED_TEXT,
    &EXPECTED_BUT_PASSED,
    &EXPECTED_OTHER_TEXT,
    &IGNORED,
    &BUILD_ONLY,
    &k_helper_check_test,
    &l_table_rows_test,
    &m_no_checks_test,
    &CALLS_EXIT,
    &ABORTS,
    &TRAPS,
    &INTERRUPTED,
    &CALLS_QUICK_EXIT,
    &WRITES_THROUGH_NULL,
};
static_assert(names_strictly_ascending(SELF_TESTS));

}  // namespace

int main(int argc, char** argv) {
  return run_tests(SELF_TESTS, argc, argv);
}
