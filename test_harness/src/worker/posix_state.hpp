#pragma once

// The part of a ProcessState that POSIX systems alone have: the signal mask of the calling
// thread, the disposition of every signal a process may change (all but SIGKILL and SIGSTOP,
// and those the C library keeps for itself), the soft resource limits and the interval timers.

#include "state_changes.hpp"

#include <cstdint>

#include <array>
#include <bitset>
#include <csignal>
#include <cstddef>

#include <sys/resource.h>
#include <sys/time.h>

namespace quillmere_test_harness::detail {

class SignalState {
 public:
  static SignalState current();

  // "signal mask now blocks SIGUSR1, SIGUSR2", "signal mask no longer blocks SIGINT", and for
  // each disposition: "SIGUSR2 now ignored", "SIGUSR2 now takes its default action" or "handler
  // of SIGUSR2 changed".
  void describe_changes(const SignalState& now, StateChanges& changes) const;

  // Puts back the mask, and each disposition that differs now.
  void restore() const;

  // Whether `now` reads as this did, by what describe_changes compares.
  [[nodiscard]] bool same_as(const SignalState& now) const;
  // Whether masks of blocked, ignored and caught signals (bit N-1 for signal N) agree with this.
  [[nodiscard]] bool matches(std::uint64_t blocked, std::uint64_t ignored,
                             std::uint64_t caught) const;
  // Whether each signal this found handled keeps its handler, flags and mask: its own call
  // each, so that a handler replaced by another, which leaves the caught mask as it was, is seen.
  [[nodiscard]] bool handlers_kept() const;

 private:
  sigset_t blocked_{};
  std::array<struct sigaction, NSIG> actions_{};
  std::bitset<NSIG> read_;  // the signals whose disposition was read
};

struct LimitName {
  int resource;
  const char* name;
};
// The limits a test may lower for the tests after it, of those this system has.
inline constexpr auto LIMIT_NAMES = std::to_array<LimitName>({
#if defined(RLIMIT_CORE)
  {RLIMIT_CORE, "RLIMIT_CORE"},
#endif
#if defined(RLIMIT_CPU)
      {RLIMIT_CPU, "RLIMIT_CPU"},
#endif
#if defined(RLIMIT_DATA)
      {RLIMIT_DATA, "RLIMIT_DATA"},
#endif
#if defined(RLIMIT_FSIZE)
      {RLIMIT_FSIZE, "RLIMIT_FSIZE"},
#endif
#if defined(RLIMIT_NOFILE)
      {RLIMIT_NOFILE, "RLIMIT_NOFILE"},
#endif
#if defined(RLIMIT_STACK)
      {RLIMIT_STACK, "RLIMIT_STACK"},
#endif
#if defined(RLIMIT_AS)
      {RLIMIT_AS, "RLIMIT_AS"},
#endif
});

class SoftLimits {
 public:
  static SoftLimits current();

  // "soft limit of RLIMIT_NOFILE 64 (was 1024)", for each that differs in `now`.
  void describe_changes(const SoftLimits& now, StateChanges& changes) const;

  // Sets back each soft limit that differs now: not above a hard limit the test lowered.
  void restore() const;

  [[nodiscard]] bool same_as(const SoftLimits& now) const;
  // Whether soft limits read elsewhere, in LIMIT_NAMES's order, agree with those read here.
  [[nodiscard]] bool matches(const std::array<std::uint64_t, LIMIT_NAMES.size()>& soft) const;

 private:
  std::array<rlim_t, LIMIT_NAMES.size()> soft_{};
  std::bitset<LIMIT_NAMES.size()> read_;
};

// The interval timers (ITIMER_REAL, which alarm() sets, ITIMER_VIRTUAL, ITIMER_PROF): one left
// running would fire in a later test and end its process there.
class IntervalTimers {
 public:
  static IntervalTimers current();

  // "timer ITIMER_REAL (alarm) left running", "timer ITIMER_PROF stopped (was running)".
  void describe_changes(const IntervalTimers& now, StateChanges& changes) const;

  // Stops each timer that runs now and did not; one that was stopped is started again from
  // what was left of it when this was read.
  void restore() const;

  [[nodiscard]] bool same_as(const IntervalTimers& now) const;

 private:
  std::array<itimerval, 3> timers_{};
  std::bitset<3> read_;
};

}  // namespace quillmere_test_harness::detail
