/*
 * Adds one record to the counts by its verdict: a passed record with earlier tries also counts as
 * flaky, and a failed one with a retry_dropped reason counts as a dropped retry.
 */
#include "tally.hpp"

namespace quillmere_test_harness::detail {

void Tally::count(const TestRecord& record) {
  switch (record.verdict) {
    case Verdict::Passed:
      ++passed;
      flaky += record.earlier_tries.empty() ? 0U : 1U;
      break;
    case Verdict::Failed:
      ++failed;
      retries_dropped += record.retry_dropped.empty() ? 0U : 1U;
      break;
    case Verdict::Skipped:
      ++skipped;
      break;
    case Verdict::Interrupted:
      ++interrupted;
      break;
    case Verdict::NotRun:
      ++not_run;
      break;
  }
}

}  // namespace quillmere_test_harness::detail
