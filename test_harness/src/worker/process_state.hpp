#pragma once

// What a test may leave changed for the tests after it in the same process: the floating-point
// environment (rounding, flush-to-zero and denormals-are-zero, exception traps), the working
// directory, the environment variables and the file-creation mask (umask); on POSIX systems
// also the signal mask, the signals' dispositions, the soft resource limits and the interval
// timers (posix_state.hpp). The worker takes it before its first test and compares it after each.

#include "environment_state.hpp"
#include "state_changes.hpp"
#if !defined(_WIN32)
#include "posix_state.hpp"
#endif

#include <cfenv>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere_test_harness::detail {

class ProcessState {
 public:
  // The state now.
  static ProcessState current();

  // What differs in `now` from this, in words ("rounding upward (was to nearest); umask 077
  // (was 022)"), or nothing when they agree.
  [[nodiscard]] std::optional<std::string> changes_in(const ProcessState& now) const;

  // What differs in the process now, in the words of changes_in: the cheapest reads that tell
  // first (on Linux one read of /proc for the signals and the umask, one for the limits), the
  // whole state read only when they show a change.
  [[nodiscard]] std::optional<std::string> changes_now() const;

  // Puts this state back, as far as the process allows (a soft limit stays under a hard limit
  // that was lowered).
  void restore() const;

 private:
  void describe_floating_point(const ProcessState& now, StateChanges& changes) const;
  // False when something may have changed since this was read; true only when nothing did.
  [[nodiscard]] bool unchanged_now() const;

  std::fenv_t floating_point_{};
  int rounding_ = 0;
  std::uint64_t control_ = 0;  // the unit's control register, status flags left out
  std::optional<std::string> working_directory_;
  EnvironmentState variables_;
  unsigned file_creation_mask_ = 0;
#if !defined(_WIN32)
  SignalState signals_;
  SoftLimits limits_;
  IntervalTimers timers_;
  // Whether /proc's summaries agreed with the calls when this was read: only then do they
  // stand for them (an emulator may show its own signals there).
  bool signals_summarised_ = false;
  bool limits_summarised_ = false;
#endif
};

}  // namespace quillmere_test_harness::detail
