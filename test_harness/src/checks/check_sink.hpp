#pragma once

// Between the checks and the runner: while a test runs, the runner listens for what its checks
// report, and the checks name the context (call sites, cases) their failures happened in.

#include <quillmere_test_harness/checks.hpp>

#include <string_view>

namespace quillmere_test_harness::detail {

class CheckListener {
 public:
  virtual void check_passed(std::string_view description, SourcePosition where) = 0;
  // A failure that does not stop the test (a table row).
  virtual void check_failed_and_continued(const CheckFailure& failure) = 0;

 protected:
  ~CheckListener() = default;
};

// The listener of the running test, or none between tests.
void set_check_listener(CheckListener* listener) noexcept;

// Thrown after a table's failed rows were reported: the test ends as failed with nothing to add.
struct TestStopped {};

}  // namespace quillmere_test_harness::detail
