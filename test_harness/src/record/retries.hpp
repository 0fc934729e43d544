#pragma once

// The failed tries of tests that run again (--retries): a failed test's try is kept while it
// has tries left, and the record of its last try carries the ones before it.

#include "run_record.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace quillmere_test_harness::detail {

class Retries {
 public:
  Retries(std::size_t positions, unsigned retries) : tries_(positions), retries_(retries) {}

  // True when the test at `position` runs again: `record`, a failed try, is kept.
  bool keep_for_retry(std::size_t position, const TestRecord& record) {
    std::vector<FailedTry>& tries = tries_[position];
    if (record.verdict != Verdict::Failed || tries.size() >= retries_) {
      return false;
    }
    tries.push_back(
        FailedTry{record.failures, record.captured_stdout, record.captured_stderr, record.seconds});
    return true;
  }

  // A test whose try again will not run (the run stopped) failed: its last kept try is its
  // record, with the tries before that one; nothing when no try of it was kept.
  std::optional<TestRecord> failed_without_retry(std::size_t position,
                                                 const TestDescription& test) {
    std::vector<FailedTry>& tries = tries_[position];
    if (tries.empty()) {
      return std::nullopt;
    }
    FailedTry last = std::move(tries.back());
    tries.pop_back();
    TestRecord record = unrun_record(test, Verdict::Failed, {});
    record.failures = std::move(last.failures);
    record.captured_stdout = std::move(last.captured_stdout);
    record.captured_stderr = std::move(last.captured_stderr);
    record.seconds = last.seconds;
    attach(position, record);
    return record;
  }

  // The last try's record gets the tries before it.
  void attach(std::size_t position, TestRecord& record) {
    record.earlier_tries = std::move(tries_[position]);
    tries_[position].clear();
  }

 private:
  std::vector<std::vector<FailedTry>> tries_;
  unsigned retries_;
};

}  // namespace quillmere_test_harness::detail
