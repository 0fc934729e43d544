// The harness's side of the benchmark: the first QUILLMERE_BENCH_TESTS entries (default 26) of
// a table of 10,000 trivial tests that share one body, which sleeps QUILLMERE_BENCH_SLEEP_MS
// milliseconds when that is set.
#include "bench_tests.hpp"

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>

#include <array>
#include <cstddef>
#include <span>

namespace {

using namespace quillmere_test_harness;

void body() {
  quillmere_bench::test_body();
  check(true, "the body ran");
}

constexpr TestDescription EVERY_ENTRY{{},
                                      false,
                                      std::nullopt,
                                      "bench/harness/harness_table.cpp",
                                      1,
                                      1,
                                      1,
                                      2,
                                      ExpectedFailure::none(),
                                      false,
                                      false,
                                      TestKind::Unit,
                                      &run_body<body>};

// Filled as the program starts, for the same reason as the names.
std::array<TestDescription, quillmere_bench::MAX_TESTS> table;
std::array<const TestDescription*, quillmere_bench::MAX_TESTS> entries;

}  // namespace

int main(int argc, char** argv) {
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = EVERY_ENTRY;
    table[k].name = quillmere_bench::name_of(k);
    entries[k] = &table[k];
  }
  const std::span<const TestDescription* const> all{entries};
  return run_tests(all.first(quillmere_bench::test_count()), argc, argv);
}
