// GoogleTest's twin of gtest_fixture.cpp: a GoogleTest 1.12 program that registers the same
// names (an ignored entry as DISABLED_ignored) with the same outcomes, for CTest to run beside
// the fixture with the same flags (cmake/CompareWithGoogleTest.cmake). Suites named with "::"
// cannot be written with TEST(), so each test is registered by name.

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Body = void (*)();

class Registered final : public ::testing::Test {
 public:
  explicit Registered(Body body) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  Body body_;
};

void passes() {}
void fails() {
  GTEST_FATAL_FAILURE_("expected 1, got 2");
}
void writes_then_passes() {
  std::printf("a line on stdout\n");
  std::fflush(stdout);
}

struct Entry {
  const char* suite;
  const char* name;
  Body body;
};
constexpr Entry ENTRIES[] = {
    {"alpha::tests", "fails", fails},
    {"alpha::tests", "DISABLED_ignored", fails},
    {"alpha::tests", "passes", passes},
    {"alpha::tests", "writes_then_passes", writes_then_passes},
    {"beta::deep::tests", "passes", passes},
    {"beta::tests", "fails_too", fails},
    {"beta::tests", "passes", passes},
    {"omega::tests", "passes", passes},
};

}  // namespace

int main(int argc, char** argv) {
  for (const Entry& entry : ENTRIES) {
    const Body body = entry.body;
    ::testing::RegisterTest(entry.suite, entry.name, nullptr, nullptr, __FILE__, __LINE__,
                            [body]() -> ::testing::Test* { return new Registered(body); });
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
