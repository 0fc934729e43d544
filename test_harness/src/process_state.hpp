#pragma once

// What a test may leave changed for the tests after it in the same process: the floating-point
// environment (rounding, flush-to-zero and denormals-are-zero, exception traps) and the working
// directory. The worker takes it before its first test and compares it after each.

#include <cfenv>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere_test_harness::detail {

class ProcessState {
 public:
  // The state now.
  static ProcessState current();

  // What differs in `now` from this, in words ("rounding upward (was to nearest)"), or
  // nothing when they agree.
  [[nodiscard]] std::optional<std::string> changes_in(const ProcessState& now) const;

  // Puts this state back.
  void restore() const;

 private:
  std::fenv_t environment_{};
  int rounding_ = 0;
  std::uint64_t control_ = 0;  // the unit's control register, status flags left out
  std::optional<std::string> working_directory_;
};

}  // namespace quillmere_test_harness::detail
