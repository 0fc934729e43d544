#pragma once

// The tests a dispatcher still has to hand out, as positions in the run's order. Tries again
// of failed tests come before every first try, each for a fresh worker; then first tries sent
// to a worker that ended before it started them, in the order they were sent; then the rest.

#include <cstddef>
#include <deque>

namespace quillmere_test_harness::detail {

class Schedule {
 public:
  explicit Schedule(std::size_t count) : count_(count) {}
  [[nodiscard]] bool empty() const { return !has_first_tries() && retries_.empty(); }
  [[nodiscard]] bool has_first_tries() const { return !requeued_.empty() || next_ != count_; }
  [[nodiscard]] std::size_t retries_waiting() const { return retries_.size(); }
  // The next first try; only while has_first_tries().
  std::size_t take() {
    if (requeued_.empty()) {
      return next_++;
    }
    const std::size_t position = requeued_.front();
    requeued_.pop_front();
    return position;
  }
  void put_back(const std::deque<std::size_t>& positions) {
    requeued_.insert(requeued_.begin(), positions.begin(), positions.end());
  }
  void retry(std::size_t position) { retries_.push_back(position); }
  // The next try again; only while retries_waiting().
  std::size_t take_retry() {
    const std::size_t position = retries_.front();
    retries_.pop_front();
    return position;
  }

 private:
  std::size_t count_;
  std::size_t next_ = 0;
  std::deque<std::size_t> requeued_;
  std::deque<std::size_t> retries_;
};

}  // namespace quillmere_test_harness::detail
