#pragma once

// How often the dispatcher wakes while tests end faster than it needs to hear of them. A wake is
// a system call, a read and two switches of process: paid once a test, it costs more than a
// trivial test does. While no worker waits for its next test (each holds it, or its end), the
// dispatcher wakes at most once an interval and takes every end that came meanwhile in one read.
// A worker that waits is never kept waiting, and a test that ends after a quiet interval is
// heard of at once.

#include <chrono>
#include <optional>
#include <thread>

namespace quillmere_test_harness::detail {

class WakePacer {
 public:
  static constexpr std::chrono::microseconds INTERVAL{1000};

  // Before the dispatcher waits: when it woke less than an interval ago and no worker waits for
  // it, it pauses for the rest of the interval.
  void before_wait(bool a_worker_waits) const {
    if (a_worker_waits || !last_wake_) {
      return;
    }
    const auto since = std::chrono::steady_clock::now() - *last_wake_;
    if (since < INTERVAL) {
      std::this_thread::sleep_for(INTERVAL - since);
    }
  }

  // The dispatcher woke; `workers_wrote`: a worker had written to it.
  void woke(bool workers_wrote) {
    last_wake_ = workers_wrote ? std::optional{std::chrono::steady_clock::now()} : std::nullopt;
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> last_wake_;
};

}  // namespace quillmere_test_harness::detail
