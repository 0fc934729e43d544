#include "returning_children.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quillmere_test_harness::detail {
namespace {

// Memory shared with every child forked after it was made. A count, then as many pids as fit.
struct Returns {
  std::atomic<std::uint32_t> count;
  std::array<std::atomic<int>, 30> pids;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);  // nothing private to one process

Returns* returns = nullptr;

// The calling process's id, asked once per process: every fork forgets it.
long known_pid = 0;
void forget_pid() noexcept {
  known_pid = 0;
}

}  // namespace

void watch_for_returning_children() noexcept {
  if (returns != nullptr) {
    return;
  }
  void* const memory =
      ::mmap(nullptr, sizeof(Returns), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory != MAP_FAILED) {
    returns = new (memory) Returns{};
  }
}

long calling_process() noexcept {
  static const bool forgotten_on_fork = ::pthread_atfork(nullptr, nullptr, forget_pid) == 0;
  if (known_pid == 0 || !forgotten_on_fork) {
    known_pid = static_cast<long>(::getpid());
  }
  return known_pid;
}

void end_if_a_returned_child(long caller) noexcept {
  if (calling_process() == caller) {
    return;
  }
  if (returns != nullptr) {
    const std::uint32_t slot = returns->count.fetch_add(1);
    if (slot < returns->pids.size()) {
      returns->pids[slot].store(static_cast<int>(::getpid()));
    }
  }
  ::_exit(0);
}

std::vector<int> take_returned_children() {
  std::vector<int> pids;
  if (returns == nullptr) {
    return pids;
  }
  const std::size_t count = returns->count.exchange(0);
  for (std::size_t k = 0; k < count; ++k) {
    // One past the slots, or still being written, is counted without its pid.
    pids.push_back(k < returns->pids.size() ? returns->pids[k].exchange(0) : 0);
  }
  return pids;
}

}  // namespace quillmere_test_harness::detail
