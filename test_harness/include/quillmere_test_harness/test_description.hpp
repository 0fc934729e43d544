#pragma once

// A test as a static table entry: everything a runner needs to select, run and report it.
// Tables of these are fixed at build time; nothing enrols itself at start-up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere_test_harness {

// What a test function hands back. Test bodies report failure through checks (checks.hpp);
// a failure outcome is for test functions that detect a problem without a check.
class TestOutcome {
 public:
  static TestOutcome success() { return TestOutcome{std::nullopt}; }
  static TestOutcome failure(std::string message) { return TestOutcome{std::move(message)}; }

  [[nodiscard]] bool passed() const noexcept { return !failure_message_.has_value(); }
  // Empty when the test passed.
  [[nodiscard]] std::string_view failure_message() const noexcept {
    return failure_message_ ? std::string_view{*failure_message_} : std::string_view{};
  }

 private:
  explicit TestOutcome(std::optional<std::string> failure_message)
      : failure_message_(std::move(failure_message)) {}
  std::optional<std::string> failure_message_;
};

using TestFunction = TestOutcome (*)();

// When a test passes only by failing.
struct ExpectedFailure {
  enum class Kind : std::uint8_t {
    None,            // the test passes only when its body returns
    Any,             // any failure passes the test
    MessageContains  // a failure whose message contains `text` passes the test
  };
  Kind kind;
  std::string_view text;  // used only with MessageContains

  static constexpr ExpectedFailure none() noexcept { return {Kind::None, {}}; }
  static constexpr ExpectedFailure any() noexcept { return {Kind::Any, {}}; }
  static constexpr ExpectedFailure message_contains(std::string_view text) noexcept {
    return {Kind::MessageContains, text};
  }
};

enum class TestKind : std::uint8_t { Unit };

struct TestDescription {
  std::string_view name;  // "module::tests::function"; unique within a table
  // Skipped unless the run names it, or runs with --ignored or --include-ignored.
  bool ignored;
  std::optional<std::string_view> ignore_reason;
  std::string_view source_file;  // relative to the root of the source tree
  // Position of the test function's name: 1-based line and column; the end column is one past
  // the name's last character.
  std::uint64_t start_line;
  std::uint64_t start_column;
  std::uint64_t end_line;
  std::uint64_t end_column;
  ExpectedFailure expected_failure;
  bool build_failure_test;  // passes only if its source fails to build; never run here
  bool build_only;          // built, not run
  TestKind kind;
  TestFunction function;
};

// The test function of every entry: run the body; a failed check inside it throws past us.
template <void (*Body)()>
TestOutcome run_body() {
  Body();
  return TestOutcome::success();
}

}  // namespace quillmere_test_harness
