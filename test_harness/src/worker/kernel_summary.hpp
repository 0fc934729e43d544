#pragma once

// What Linux shows in /proc of the state a test may change, one read a file, for the comparison
// after every test: the calling thread's blocked signals, the process's ignored and caught
// signals and its file-creation mask (/proc/thread-self/status), and its soft limits
// (/proc/self/limits). Elsewhere, or when a file cannot be read, nothing: the caller asks each
// item by its own call.

#include "posix_state.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace quillmere_test_harness::detail {

struct SignalSummary {
  std::uint64_t blocked = 0;  // bit N-1 stands for signal N
  std::uint64_t ignored = 0;
  std::uint64_t caught = 0;
  unsigned file_creation_mask = 0;
  friend bool operator==(const SignalSummary&, const SignalSummary&) = default;
};

using LimitSummary = std::array<std::uint64_t, LIMIT_NAMES.size()>;  // soft limits, in order

std::optional<SignalSummary> read_signal_summary() noexcept;
std::optional<LimitSummary> read_limit_summary() noexcept;

}  // namespace quillmere_test_harness::detail
