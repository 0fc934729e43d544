// Catch2's side of the benchmark: the same tests, registered at start-up with one body.
#define CATCH_CONFIG_RUNNER
#include "bench_tests.hpp"

#include <catch2/catch.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace {

void body() {
  quillmere_bench::test_body();
  CHECK(true);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = quillmere_bench::test_count();
  static std::vector<std::string> names;  // Catch2 keeps pointers to them
  names.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    names.emplace_back(quillmere_bench::name_of(k));
    const Catch::AutoReg registered{Catch::makeTestInvoker(&body),
                                    Catch::SourceLineInfo{__FILE__, __LINE__}, Catch::StringRef{},
                                    Catch::NameAndTags{names.back(), ""}};
  }
  return Catch::Session().run(argc, argv);
}
