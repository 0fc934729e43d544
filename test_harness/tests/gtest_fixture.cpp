// The GoogleTest dialect's fixture table: a few suites of passing, failing, writing and ignored
// entries, the same names as gtest_twin.cpp registers with GoogleTest. CTest runs both with the
// same GoogleTest flags and compares what they print and write (cmake/CompareWithGoogleTest.cmake),
// so that each flag of the dialect is checked against GoogleTest 1.12 itself.

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cstdio>

using namespace quillmere_test_harness;

namespace alpha::tests {
QUILLMERE_TEST(alpha::tests, fails) {
  fail("expected 1, got 2");
}
QUILLMERE_TEST(alpha::tests, ignored) {
  fail("expected 1, got 2");
}
QUILLMERE_TEST(alpha::tests, passes) {}
QUILLMERE_TEST(alpha::tests, writes_then_passes) {
  std::printf("a line on stdout\n");
}
}  // namespace alpha::tests

namespace beta::deep::tests {
QUILLMERE_TEST(beta::deep::tests, passes) {}
}  // namespace beta::deep::tests

namespace beta::tests {
QUILLMERE_TEST(beta::tests, fails_too) {
  fail("expected 1, got 2");
}
QUILLMERE_TEST(beta::tests, passes) {}
}  // namespace beta::tests

namespace omega::tests {
QUILLMERE_TEST(omega::tests, passes) {}
}  // namespace omega::tests

namespace {

constexpr TestDescription ignored(TestDescription entry) {
  entry.ignored = true;
  entry.ignore_reason = "a disabled test, DISABLED_ignored in the twin";
  return entry;
}
constexpr TestDescription IGNORED = ignored(alpha::tests::ignored_test);

constexpr auto FIXTURE = std::to_array<const TestDescription*>({
    &alpha::tests::fails_test,
    &IGNORED,
    &alpha::tests::passes_test,
    &alpha::tests::writes_then_passes_test,
    &beta::deep::tests::passes_test,
    &beta::tests::fails_too_test,
    &beta::tests::passes_test,
    &omega::tests::passes_test,
});
static_assert(names_strictly_ascending(FIXTURE));

}  // namespace

int main(int argc, char** argv) {
  return run_tests(FIXTURE, argc, argv);
}
