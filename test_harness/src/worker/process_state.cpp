/*
 * Snapshots the process state a test may leave behind, then compares the live process with it or
 * restores it. current() fills every part and, on POSIX, also records whether the /proc summaries
 * agreed with the system calls. changes_now first runs unchanged_now, which uses those summaries
 * where they agreed and the full calls otherwise, and it builds words through changes_in only when
 * something may differ.
 */
#include "process_state.hpp"

#include "platform.hpp"
#if !defined(_WIN32)
#include "kernel_summary.hpp"
#endif

#include <array>
#include <cstdio>
#include <string_view>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
// Defined where the SSE control register MXCSR exists, so that register is both read and restored
// directly.
#define QUILLMERE_HARNESS_MXCSR 1
#endif

namespace quillmere_test_harness::detail {
namespace {

// A named group of control-register bits: a single-bit mask is reported as on or off, a wider one
// only as changed.
struct ControlBit {
  std::uint64_t mask;
  const char* name;
};

#if defined(QUILLMERE_HARNESS_MXCSR)
// MXCSR without its status flags (bits 0 to 5).
std::uint64_t control_register() {
  // Clearing the six sticky status flags keeps exceptions raised by a test's arithmetic from
  // counting as a change.
  return _mm_getcsr() & ~0x3FU;
}
constexpr std::array<ControlBit, 4> CONTROL_BITS{{
    {0x8000, "flush-to-zero"},
    {0x0040, "denormals-are-zero"},
    {0x6000, "the SSE rounding bits"},
    {0x1F80, "the exception traps"},
}};
#elif defined(__aarch64__)
std::uint64_t control_register() {
  std::uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
}
constexpr std::array<ControlBit, 4> CONTROL_BITS{{
    {std::uint64_t{1} << 24U, "flush-to-zero"},
    {std::uint64_t{1} << 25U, "default-NaN"},
    {std::uint64_t{1} << 19U, "half-precision flush-to-zero"},
    {0x9F00, "the exception traps"},
}};
#else
std::uint64_t control_register() {
  return 0;  // the rounding mode is all this unit shows portably
}
// With no bits to compare, describe_floating_point reports only the rounding mode.
constexpr std::array<ControlBit, 0> CONTROL_BITS{};
#endif

const char* rounding_name(int mode) {
  switch (mode) {
#if defined(FE_TONEAREST)
    case FE_TONEAREST:
      return "to nearest";
#endif
#if defined(FE_UPWARD)
    case FE_UPWARD:
      return "upward";
#endif
#if defined(FE_DOWNWARD)
    case FE_DOWNWARD:
      return "downward";
#endif
#if defined(FE_TOWARDZERO)
    case FE_TOWARDZERO:
      return "toward zero";
#endif
    default:
      return "unknown";
  }
}

// Formats at least three octal digits: 18 becomes "022" and 63 becomes "077".
std::string octal(unsigned mask) {
  std::array<char, 16> text{};
  static_cast<void>(std::snprintf(text.data(), text.size(), "%03o", mask));
  return text.data();
}

}  // namespace

ProcessState ProcessState::current() {
  ProcessState state;
  // fenv_t is opaque and is kept only for restore; comparisons use rounding_ and control_ instead.
  static_cast<void>(std::fegetenv(&state.floating_point_));
  state.rounding_ = std::fegetround();
  state.control_ = control_register();
  state.working_directory_ = working_directory();
  state.variables_ = EnvironmentState::current();
  state.file_creation_mask_ = file_creation_mask();
#if !defined(_WIN32)
  state.signals_ = SignalState::current();
  state.limits_ = SoftLimits::current();
  state.timers_ = IntervalTimers::current();
  const std::optional<SignalSummary> signals = read_signal_summary();
  // The summary stands in for the calls only when it agrees with them now, umask included;
  // otherwise unchanged_now falls back to the calls every time.
  state.signals_summarised_ =
      signals && signals->file_creation_mask == state.file_creation_mask_ &&
      state.signals_.matches(signals->blocked, signals->ignored, signals->caught);
  const std::optional<LimitSummary> limits = read_limit_summary();
  state.limits_summarised_ = limits && state.limits_.matches(*limits);
#endif
  return state;
}

bool ProcessState::unchanged_now() const {
  // The cheap checks come first: a difference here returns without reading signals or limits.
  if (std::fegetround() != rounding_ || control_register() != control_ ||
      !variables_.unchanged_now() || working_directory() != working_directory_) {
    return false;
  }
#if defined(_WIN32)
  return file_creation_mask() == file_creation_mask_;
#else
  const std::optional<SignalSummary> signals =
      signals_summarised_ ? read_signal_summary() : std::nullopt;
  // The /proc masks cannot tell one handler from another, so handlers_kept also reads each handled
  // signal.
  if (signals) {
    if (signals->file_creation_mask != file_creation_mask_ ||
        !signals_.matches(signals->blocked, signals->ignored, signals->caught) ||
        !signals_.handlers_kept()) {
      return false;
    }
  } else if (file_creation_mask() != file_creation_mask_ ||
             !signals_.same_as(SignalState::current())) {
    return false;
  }
  const std::optional<LimitSummary> limits =
      limits_summarised_ ? read_limit_summary() : std::nullopt;
  if (limits ? !limits_.matches(*limits) : !limits_.same_as(SoftLimits::current())) {
    return false;
  }
  // Timers have no summary and are always read through the calls.
  return timers_.same_as(IntervalTimers::current());
#endif
}

std::optional<std::string> ProcessState::changes_now() const {
  if (unchanged_now()) {
    return std::nullopt;
  }
  // unchanged_now may report a change that the comparison of whole snapshots does not find; in
  // that case this still returns nothing.
  return changes_in(current());
}

void ProcessState::describe_floating_point(const ProcessState& now, StateChanges& changes) const {
  if (now.rounding_ != rounding_) {
    changes.add(std::string{"rounding "} + rounding_name(now.rounding_) + " (was " +
                rounding_name(rounding_) + ")");
  }
  for (const ControlBit& bit : CONTROL_BITS) {
    const std::uint64_t was = control_ & bit.mask;
    const std::uint64_t is = now.control_ & bit.mask;
    if (was == is) {
      continue;
    }
    // A power of two has a single bit: 0x8000 & 0x7FFF is 0, so flush-to-zero reads as on or off,
    // while 0x6000 & 0x5FFF is 0x4000, so the rounding bits read only as changed.
    const bool single = (bit.mask & (bit.mask - 1)) == 0;
    if (single) {
      changes.add(std::string{bit.name} + (is != 0 ? " on" : " off") + " (was " +
                  (was != 0 ? "on" : "off") + ")");
    } else {
      changes.add(std::string{bit.name} + " changed");
    }
  }
}

std::optional<std::string> ProcessState::changes_in(const ProcessState& now) const {
  StateChanges changes;
  describe_floating_point(now, changes);
  // Skipped when the directory could not be read at the start; a directory that cannot be read now
  // shows as '(none)'.
  if (working_directory_ && now.working_directory_ != working_directory_) {
    changes.add("working directory '" + now.working_directory_.value_or("(none)") + "' (was '" +
                *working_directory_ + "')");
  }
  variables_.describe_changes(now.variables_, changes);
  if (now.file_creation_mask_ != file_creation_mask_) {
    changes.add("umask " + octal(now.file_creation_mask_) + " (was " + octal(file_creation_mask_) +
                ")");
  }
#if !defined(_WIN32)
  signals_.describe_changes(now.signals_, changes);
  limits_.describe_changes(now.limits_, changes);
  timers_.describe_changes(now.timers_, changes);
#endif
  if (changes.empty()) {
    return std::nullopt;
  }
  return changes.take();
}

void ProcessState::restore() const {
#if !defined(_WIN32)
  // First, so that no timer fires once the signals' dispositions are put back.
  timers_.restore();
#endif
  // The result is ignored, so restore goes on to the other parts whatever happens here.
  static_cast<void>(std::fesetenv(&floating_point_));
#if defined(QUILLMERE_HARNESS_MXCSR)
  // Not every C runtime's fesetenv restores flush-to-zero and denormals-are-zero (mingw-w64's
  // leaves them as they are): the control register is put back itself.
  _mm_setcsr(static_cast<unsigned>(control_));
#endif
  if (working_directory_) {
    change_directory(*working_directory_);
  }
  variables_.restore();
  set_file_creation_mask(file_creation_mask_);
#if !defined(_WIN32)
  signals_.restore();
  limits_.restore();
#endif
}

}  // namespace quillmere_test_harness::detail
