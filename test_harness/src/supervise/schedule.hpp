#pragma once

// The tests a dispatcher still has to hand out, as positions in the run's order: those sent to
// a worker that ended before it started them come first, in the order they were sent. Tries
// again of failed tests wait apart, for fresh workers.

#include <cstddef>
#include <deque>
#include <vector>

namespace quillmere_test_harness::detail {

class Schedule {
 public:
  explicit Schedule(std::size_t count) : count_(count) {}
  [[nodiscard]] bool empty() const { return !has_first_tries() && retries_.empty(); }
  [[nodiscard]] bool has_first_tries() const { return !requeued_.empty() || next_ != count_; }
  [[nodiscard]] bool has_retry() const { return !retries_.empty(); }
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
  // The next try again; only while has_retry().
  std::size_t take_retry() {
    const std::size_t position = retries_.front();
    retries_.pop_front();
    return position;
  }
  // Everything left, which will not run.
  std::vector<std::size_t> drain() {
    std::vector<std::size_t> rest{requeued_.begin(), requeued_.end()};
    rest.insert(rest.end(), retries_.begin(), retries_.end());
    requeued_.clear();
    retries_.clear();
    for (; next_ < count_; ++next_) {
      rest.push_back(next_);
    }
    return rest;
  }

 private:
  std::size_t count_;
  std::size_t next_ = 0;
  std::deque<std::size_t> requeued_;
  std::deque<std::size_t> retries_;
};

}  // namespace quillmere_test_harness::detail
