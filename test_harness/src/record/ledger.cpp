/*
 * Implements Ledger. Each try's record goes through conclude, which either keeps a failed try
 * while tries remain or tells it together with its earlier tries. stop records the first cause,
 * and close settles every test not yet told. Skipped tests are told through a cursor that moves
 * forward in table order, placed before each started or closed test.
 */
#include "ledger.hpp"

#include <utility>

namespace quillmere_test_harness::detail {
namespace {

constexpr std::string_view FAIL_FAST_CAUSE = "--fail-fast stopped the run after a failure";

// The record of a failed try kept for a try again that will not run.
TestRecord dropped_retry(const TestDescription& test, FailedTry last, std::string_view cause) {
  // Built as a failed record of the test, then filled with the last kept try's failures, output
  // and time.
  TestRecord record = unrun_record(test, Verdict::Failed, {});
  record.failures = std::move(last.failures);
  record.captured_stdout = std::move(last.captured_stdout);
  record.captured_stderr = std::move(last.captured_stderr);
  record.seconds = last.seconds;
  record.failures_not_shown = last.failures_not_shown;
  record.retry_dropped = std::string{cause};
  return record;
}

}  // namespace

Ledger::Ledger(std::span<const TestDescription* const> tests, std::vector<std::size_t> order,
               std::vector<SkippedTest> skipped, TryPolicy policy, TestEvents& events)
    : tests_(tests),
      order_(std::move(order)),
      skipped_(std::move(skipped)),
      policy_(policy),
      events_(events),
      kept_(order_.size()),
      told_(order_.size(), false) {}

void Ledger::started(std::size_t position) {
  tell_skipped_before(order_[position]);
  // A try again finds its earlier failures kept, so test_started is told only once per test.
  if (kept_[position].empty()) {  // its first try: a test starts once, whatever its tries
    events_.test_started(test_at(position));
  }
}

void Ledger::slow(std::size_t position, double seconds) {
  events_.test_slow(test_at(position), seconds);
}

Ledger::Next Ledger::conclude(std::size_t position, TestRecord record) {
  std::vector<FailedTry>& kept = kept_[position];
  const bool failed = record.verdict == Verdict::Failed;
  // With retries 2, a first and a second failed try are kept (sizes 0 and 1 are below 2), and the
  // third is told with both as earlier tries.
  if (failed && kept.size() < policy_.retries) {
    if (!stopped()) {
      kept.push_back(FailedTry{std::move(record.failures), std::move(record.captured_stdout),
                               std::move(record.captured_stderr), record.seconds,
                               record.failures_not_shown});
      return Next::TryAgain;
    }
    // No try again will start, so the record says why.
    record.retry_dropped = stop_cause_;
  }
  if (failed && policy_.fail_fast && !stopped()) {
    stop(std::string{FAIL_FAST_CAUSE});
  }
  tell(position, std::move(record));
  return Next::Told;
}

void Ledger::stop(std::string cause) {
  if (!stopped()) {
    stop_cause_ = std::move(cause);
  }
}

void Ledger::close(std::string_view cause) {
  // A stop's cause outranks the one passed in.
  const std::string_view why = stopped() ? std::string_view{stop_cause_} : cause;
  for (std::size_t position = 0; position < order_.size(); ++position) {
    if (told_[position]) {
      continue;
    }
    tell_skipped_before(order_[position]);
    std::vector<FailedTry>& kept = kept_[position];
    if (kept.empty()) {
      tell(position,
           unrun_record(test_at(position), Verdict::NotRun, "not run: " + std::string{why}));
      continue;
    }
    // The newest kept try becomes the record; tell moves the older ones into its earlier_tries.
    FailedTry last = std::move(kept.back());
    kept.pop_back();
    tell(position, dropped_retry(test_at(position), std::move(last), why));
  }
  // No table index reaches tests_.size(), so every skipped test left is told.
  tell_skipped_before(tests_.size());
}

void Ledger::tell(std::size_t position, TestRecord record) {
  record.earlier_tries = std::move(kept_[position]);
  kept_[position].clear();
  told_[position] = true;
  events_.test_finished(std::move(record));
}

void Ledger::tell_skipped_before(std::size_t table_index) {
  for (; skipped_told_ < skipped_.size() && skipped_[skipped_told_].table_index < table_index;
       ++skipped_told_) {
    events_.test_finished(std::move(skipped_[skipped_told_].record));
  }
}

}  // namespace quillmere_test_harness::detail
