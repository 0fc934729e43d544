/*
 * Runs the selected tests one after another in the harness's own process. run_in_process walks
 * `order`, tells `events` when each test starts, and gets each record from run_once, which
 * executes, judges and times one test. While Retries keeps a record for a retry, the same test
 * runs again here from the same starting ProcessState. The last record goes through retries.attach
 * before it is reported.
 */
#include "in_process.hpp"

#include "executor.hpp"
#include "process_state.hpp"
#include "retries.hpp"
#include "verdicts.hpp"

#include <chrono>

namespace quillmere_test_harness::detail {
namespace {

TestRecord run_once(const TestDescription& test, ProcessState& start, const Options& options) {
  const auto began = std::chrono::steady_clock::now();
  TestResult result = execute(test, start, options.show_passing_checks);
  TestRecord record = judge_finished(test, std::move(result), {}, options.require_checks);
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // A threshold of 0 or below turns the flag off; with 2.0 seconds set, a test taking 2.5 seconds
  // is marked slow and one taking 1.9 is not.
  record.slow = options.slow_seconds > 0.0 && record.seconds >= options.slow_seconds;
  return record;
}

}  // namespace

RunOutcome run_in_process(std::span<const TestDescription* const> tests,
                          const std::vector<std::size_t>& order, const Options& options,
                          TestEvents& events) {
  ProcessState start = ProcessState::current();
  Retries retries{tests.size(), options.retries};
  for (std::size_t k = 0; k < order.size(); ++k) {
    const TestDescription& test = *tests[order[k]];
    events.test_started(test);
    TestRecord record = run_once(test, start, options);
    while (retries.keep_for_retry(order[k], record)) {  // no fresh process here: this one again
      record = run_once(test, start, options);
    }
    retries.attach(order[k], record);
    // The verdict is read here because `record` is moved into the event on the next line.
    const bool stop = options.fail_fast && record.verdict == Verdict::Failed;
    events.test_finished(std::move(record));
    if (stop) {
      // Each later entry is still reported, as NotRun: with five tests and a failure at k = 1, the
      // tests at positions 2, 3 and 4 get NotRun records.
      for (std::size_t rest = k + 1; rest < order.size(); ++rest) {
        events.test_finished(unrun_record(*tests[order[rest]], Verdict::NotRun,
                                          "not run: --fail-fast stopped the run after a failure"));
      }
      break;
    }
  }
  return {};
}

}  // namespace quillmere_test_harness::detail
