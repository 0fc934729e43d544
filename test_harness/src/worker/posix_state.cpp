/*
 * Snapshots, compares and puts back three parts of POSIX process state: the calling thread's
 * signal mask and each signal's disposition, the soft resource limits named in LIMIT_NAMES, and
 * the three interval timers. Each class's current() reads its part with the system calls and
 * records, entry by entry, whether the read succeeded. describe_changes, same_as and restore then
 * look only at entries read in both snapshots, so a failed read is never taken for a change.
 * Dispositions are compared as default, ignored or handled, with flags, mask and handler compared
 * only for handled ones; timers are compared only by whether they run.
 */
#include "posix_state.hpp"

#include "signal_names.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <pthread.h>

namespace quillmere_test_harness::detail {
namespace {

// The three kinds a disposition falls into; only Handled carries a handler, flags and mask worth
// comparing.
enum class Disposition : std::uint8_t { Default, Ignored, Handled };

Disposition disposition_of(const struct sigaction& action) {
  // With SA_SIGINFO set, the union member holding the handler is sa_sigaction, so SIG_DFL and
  // SIG_IGN are checked through sa_handler only when the flag is clear; an SA_SIGINFO action
  // always counts as Handled.
  if ((action.sa_flags & SA_SIGINFO) == 0) {
    if (action.sa_handler == SIG_DFL) {
      return Disposition::Default;
    }
    if (action.sa_handler == SIG_IGN) {
      return Disposition::Ignored;
    }
  }
  return Disposition::Handled;
}

// Compares membership one signal at a time from 1 to NSIG-1, so two sets are equal when they hold
// the same signals, whatever else their storage holds.
bool same_members(const sigset_t& a, const sigset_t& b) {
  for (int signo = 1; signo < NSIG; ++signo) {
    if (sigismember(&a, signo) != sigismember(&b, signo)) {
      return false;
    }
  }
  return true;
}

// Flags and the mask matter only to a handler; the member SA_SIGINFO names holds it.
bool same_action(const struct sigaction& was, const struct sigaction& is) {
  const Disposition kind = disposition_of(is);
  if (disposition_of(was) != kind) {
    return false;
  }
  // Two defaults, or two ignores, are equal whatever flags or mask they carry.
  if (kind != Disposition::Handled) {
    return true;
  }
  if (was.sa_flags != is.sa_flags || !same_members(was.sa_mask, is.sa_mask)) {
    return false;
  }
  return (is.sa_flags & SA_SIGINFO) != 0 ? was.sa_sigaction == is.sa_sigaction
                                         : was.sa_handler == is.sa_handler;
}

// The words depend on what the disposition is now. For example, SIGUSR2 moving from a handler to
// SIG_IGN gives "SIGUSR2 now ignored", while one handler replaced by another gives "handler of
// SIGUSR2 changed".
std::string disposition_change(int signo, const struct sigaction& now) {
  switch (disposition_of(now)) {
    case Disposition::Default:
      return signal_name(signo) + " now takes its default action";
    case Disposition::Ignored:
      return signal_name(signo) + " now ignored";
    case Disposition::Handled:
      break;
  }
  return "handler of " + signal_name(signo) + " changed";
}

// "SIGUSR1, SIGUSR2": the signals `in` blocks and `out` does not.
std::string blocked_only_in(const sigset_t& in, const sigset_t& out) {
  std::string names;
  for (int signo = 1; signo < NSIG; ++signo) {
    // sigismember returns 1 for a member, 0 for a non-member and -1 for an invalid signal, so only
    // a clear 1 counts; a signal in both sets, or in neither, is left out.
    if (sigismember(&in, signo) == 1 && sigismember(&out, signo) != 1) {
      names += (names.empty() ? "" : ", ") + signal_name(signo);
    }
  }
  return names;
}

struct TimerName {
  int which;
  const char* name;
};
constexpr std::array<TimerName, 3> TIMER_NAMES{{
    {ITIMER_REAL, "ITIMER_REAL (alarm)"},
    {ITIMER_VIRTUAL, "ITIMER_VIRTUAL"},
    {ITIMER_PROF, "ITIMER_PROF"},
}};

// Only a nonzero remaining value means the timer is armed; the reload interval alone does not
// count.
bool runs(const itimerval& timer) {
  return timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0;
}

std::string limit_text(rlim_t value) {
  return value == RLIM_INFINITY ? std::string{"unlimited"}
                                : std::to_string(static_cast<unsigned long long>(value));
}

}  // namespace

SignalState SignalState::current() {
  SignalState state;
  // With a null new set, SIG_BLOCK changes nothing and only copies this thread's mask into
  // blocked_.
  static_cast<void>(::pthread_sigmask(SIG_BLOCK, nullptr, &state.blocked_));
  // Index 0 is no signal, so actions_ and read_ are indexed by signal number from 1. SIGKILL and
  // SIGSTOP keep read_ false, as does any signal sigaction refuses, so every comparison skips
  // them.
  for (std::size_t k = 1; k < state.actions_.size(); ++k) {
    const int signo = static_cast<int>(k);
    if (signo != SIGKILL && signo != SIGSTOP) {
      state.read_[k] = ::sigaction(signo, nullptr, &state.actions_[k]) == 0;
    }
  }
  return state;
}

void SignalState::describe_changes(const SignalState& now, StateChanges& changes) const {
  // Called with (now, before) it lists newly blocked signals; the swapped call below lists
  // released ones. For example, before {SIGINT} and now {SIGUSR1} gives "signal mask now blocks
  // SIGUSR1" and "signal mask no longer blocks SIGINT".
  if (const std::string blocked = blocked_only_in(now.blocked_, blocked_); !blocked.empty()) {
    changes.add("signal mask now blocks " + blocked);
  }
  if (const std::string released = blocked_only_in(blocked_, now.blocked_); !released.empty()) {
    changes.add("signal mask no longer blocks " + released);
  }
  for (std::size_t k = 1; k < actions_.size(); ++k) {
    if (read_[k] && now.read_[k] && !same_action(actions_[k], now.actions_[k])) {
      changes.add(disposition_change(static_cast<int>(k), now.actions_[k]));
    }
  }
}

// Reads the state again so that only dispositions that differ now are set. The mask is set back
// unconditionally with SIG_SETMASK, and only for the calling thread.
void SignalState::restore() const {
  const SignalState now = current();
  for (std::size_t k = 1; k < actions_.size(); ++k) {
    if (read_[k] && now.read_[k] && !same_action(actions_[k], now.actions_[k])) {
      static_cast<void>(::sigaction(static_cast<int>(k), &actions_[k], nullptr));
    }
  }
  static_cast<void>(::pthread_sigmask(SIG_SETMASK, &blocked_, nullptr));
}

bool SignalState::same_as(const SignalState& now) const {
  if (!same_members(blocked_, now.blocked_)) {
    return false;
  }
  for (std::size_t k = 1; k < actions_.size(); ++k) {
    if (read_[k] && now.read_[k] && !same_action(actions_[k], now.actions_[k])) {
      return false;
    }
  }
  return true;
}

bool SignalState::matches(std::uint64_t blocked, std::uint64_t ignored,
                          std::uint64_t caught) const {
  for (int signo = 1; signo < NSIG; ++signo) {
    // Signal N maps to bit N-1, so signal 2 maps to 0x2. A signal above 64 gets no bit, so to
    // match it must be neither blocked, ignored nor caught.
    const auto bit = signo <= 64 ? std::uint64_t{1} << static_cast<unsigned>(signo - 1) : 0U;
    if ((sigismember(&blocked_, signo) == 1) != ((blocked & bit) != 0)) {
      return false;
    }
    const auto k = static_cast<std::size_t>(signo);
    if (!read_[k]) {
      continue;  // SIGKILL, SIGSTOP and the C library's own
    }
    // A disposition with neither bit set is Default; Ignored and Handled each need their own bit
    // set and the other bit clear.
    const Disposition kind = disposition_of(actions_[k]);
    if ((kind == Disposition::Ignored) != ((ignored & bit) != 0) ||
        (kind == Disposition::Handled) != ((caught & bit) != 0)) {
      return false;
    }
  }
  return true;
}

// Calls sigaction afresh for each signal this found handled, without taking a whole snapshot; a
// failed read counts as a change.
bool SignalState::handlers_kept() const {
  for (std::size_t k = 1; k < actions_.size(); ++k) {
    if (read_[k] && disposition_of(actions_[k]) == Disposition::Handled) {
      struct sigaction now {};
      if (::sigaction(static_cast<int>(k), nullptr, &now) != 0 || !same_action(actions_[k], now)) {
        return false;
      }
    }
  }
  return true;
}

// Only rlim_cur is kept; hard limits are neither compared nor restored. When getrlimit fails,
// read_ stays false and the zero left in soft_ is never looked at.
SoftLimits SoftLimits::current() {
  SoftLimits limits;
  for (std::size_t k = 0; k < LIMIT_NAMES.size(); ++k) {
    struct rlimit value {};
    limits.read_[k] = ::getrlimit(LIMIT_NAMES[k].resource, &value) == 0;
    limits.soft_[k] = value.rlim_cur;
  }
  return limits;
}

void SoftLimits::describe_changes(const SoftLimits& now, StateChanges& changes) const {
  for (std::size_t k = 0; k < LIMIT_NAMES.size(); ++k) {
    if (read_[k] && now.read_[k] && soft_[k] != now.soft_[k]) {
      changes.add(std::string{"soft limit of "} + LIMIT_NAMES[k].name + " " +
                  limit_text(now.soft_[k]) + " (was " + limit_text(soft_[k]) + ")");
    }
  }
}

bool SoftLimits::same_as(const SoftLimits& now) const {
  for (std::size_t k = 0; k < LIMIT_NAMES.size(); ++k) {
    if (read_[k] && now.read_[k] && soft_[k] != now.soft_[k]) {
      return false;
    }
  }
  return true;
}

// Limits not read here are skipped. The rest are compared as uint64_t, so an unlimited value must
// arrive as RLIM_INFINITY converted to that type.
bool SoftLimits::matches(const std::array<std::uint64_t, LIMIT_NAMES.size()>& soft) const {
  for (std::size_t k = 0; k < LIMIT_NAMES.size(); ++k) {
    if (read_[k] && static_cast<std::uint64_t>(soft_[k]) != soft[k]) {
      return false;
    }
  }
  return true;
}

// Reads the current hard limit and writes it back unchanged alongside the old soft value;
// setrlimit fails, and the soft limit stays as it is, when that value is above a hard limit
// lowered since.
void SoftLimits::restore() const {
  for (std::size_t k = 0; k < LIMIT_NAMES.size(); ++k) {
    struct rlimit value {};
    if (read_[k] && ::getrlimit(LIMIT_NAMES[k].resource, &value) == 0 &&
        value.rlim_cur != soft_[k]) {
      value.rlim_cur = soft_[k];
      static_cast<void>(::setrlimit(LIMIT_NAMES[k].resource, &value));
    }
  }
}

// timers_ and read_ follow TIMER_NAMES's order, so index k means the same timer in all three.
IntervalTimers IntervalTimers::current() {
  IntervalTimers timers;
  for (std::size_t k = 0; k < TIMER_NAMES.size(); ++k) {
    timers.read_[k] = ::getitimer(TIMER_NAMES[k].which, &timers.timers_[k]) == 0;
  }
  return timers;
}

void IntervalTimers::describe_changes(const IntervalTimers& now, StateChanges& changes) const {
  for (std::size_t k = 0; k < TIMER_NAMES.size(); ++k) {
    // Only a switch between running and stopped is reported; a timer re-armed with another time
    // that is still running is no change.
    if (!read_[k] || !now.read_[k] || runs(timers_[k]) == runs(now.timers_[k])) {
      continue;
    }
    changes.add(std::string{"timer "} + TIMER_NAMES[k].name +
                (runs(now.timers_[k]) ? " left running" : " stopped (was running)"));
  }
}

bool IntervalTimers::same_as(const IntervalTimers& now) const {
  for (std::size_t k = 0; k < TIMER_NAMES.size(); ++k) {
    if (read_[k] && now.read_[k] && runs(timers_[k]) != runs(now.timers_[k])) {
      return false;
    }
  }
  return true;
}

// setitimer with the saved value stops a timer whose saved it_value was zero, and restarts one
// that was running with the time it had left when read.
void IntervalTimers::restore() const {
  const IntervalTimers now = current();
  for (std::size_t k = 0; k < TIMER_NAMES.size(); ++k) {
    if (read_[k] && now.read_[k] && runs(timers_[k]) != runs(now.timers_[k])) {
      static_cast<void>(::setitimer(TIMER_NAMES[k].which, &timers_[k], nullptr));
    }
  }
}

}  // namespace quillmere_test_harness::detail
