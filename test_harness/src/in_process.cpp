#include "in_process.hpp"

#include "executor.hpp"
#include "process_state.hpp"
#include "verdicts.hpp"

#include <chrono>

namespace quillmere_test_harness::detail {

RunOutcome run_in_process(std::span<const TestDescription* const> tests,
                          const std::vector<std::size_t>& order, const Options& options,
                          TestEvents& events) {
  ProcessState start = ProcessState::current();
  for (const std::size_t index : order) {
    const TestDescription& test = *tests[index];
    events.test_started(test);
    const auto began = std::chrono::steady_clock::now();
    TestResult result = execute(test, start, options.show_passing_checks);
    TestRecord record = judge_finished(test, std::move(result), {}, options.require_checks);
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    events.test_finished(std::move(record));
  }
  return {};
}

}  // namespace quillmere_test_harness::detail
