#include "in_process.hpp"

#include "process_state.hpp"
#include "test_execution.hpp"
#include "verdicts.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace quillmere_test_harness::detail {

SupervisedRun run_in_process(std::span<const TestDescription* const> tests,
                             const std::vector<std::size_t>& order, const Options& options,
                             const SupervisorCallbacks& callbacks) {
  SupervisedRun run;
  const ProcessState start = ProcessState::current();
  for (const std::size_t index : order) {
    const TestDescription& test = *tests[index];
    const auto began = std::chrono::steady_clock::now();
    TestResult result = execute_test(test, options.show_passing_checks);
    std::cout.flush();
    static_cast<void>(std::fflush(nullptr));
    if (const auto changes = start.changes_in(ProcessState::current())) {
      result.failures.push_back(failure_at(test, FailureKind::StateLeft,
                                           "the test left the process changed: " + *changes));
      result.failures.back().details = "(put back before the next test)";
      start.restore();
    }
    TestRecord record = judge_finished(test, std::move(result), options.require_checks);
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    callbacks.test_ended(record);
    run.records.push_back(std::move(record));
  }
  return run;
}

}  // namespace quillmere_test_harness::detail
