// GoogleTest's side of the benchmark: the same tests, registered at start-up with one body.
#include "bench_tests.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

class Trivial : public ::testing::Test {
 public:
  void TestBody() override {
    quillmere_bench::test_body();
    EXPECT_TRUE(true);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::size_t count = quillmere_bench::test_count();
  for (std::size_t k = 0; k < count; ++k) {
    const std::string name{
        quillmere_bench::name_of(k).substr(quillmere_bench::NAME_PREFIX.size() - 1)};
    ::testing::RegisterTest("bench", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new Trivial; });
  }
  return RUN_ALL_TESTS();
}
