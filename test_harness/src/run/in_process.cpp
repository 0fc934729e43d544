#include "in_process.hpp"

#include "executor.hpp"
#include "platform.hpp"
#include "process_state.hpp"
#include "returning_children.hpp"
#include "verdicts.hpp"

#include <quillmere_test_harness/exit_status.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

namespace quillmere_test_harness::detail {
namespace {

// The run under way, for the exit handlers: which test runs, and what follows it.
struct RunUnderWay {
  Ledger* ledger;
  std::size_t running;  // position in the ledger's order
  const std::function<void()>* conclude;
  long process;  // the run's: a child a test forked that exits reports nothing
};
RunUnderWay* under_way = nullptr;

// Sets the run under way for as long as it lives.
class UnderWay {
 public:
  explicit UnderWay(RunUnderWay& run) { under_way = &run; }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;
  ~UnderWay() { under_way = nullptr; }
};

// A test ended the process: it fails, the rest were not run, and the run ends here.
void stop_the_run(const char* how) {
  RunUnderWay* const run = under_way;
  if (run == nullptr || calling_process() != run->process) {
    return;  // not in a test of this run: the process ends as it was asked to
  }
  under_way = nullptr;
  Ledger& ledger = *run->ledger;
  const TestDescription& test = ledger.test_at(run->running);
  ledger.stop("a test ended the process (--in-process)");
  static_cast<void>(ledger.conclude(
      run->running, judge_ended(test, {},
                                failure_at(test, FailureKind::ProcessEnded,
                                           std::string{"called "} + how +
                                               ", which ends the run without workers"))));
  ledger.close({});
  (*run->conclude)();
  end_process(EXIT_FAILURE_STATUS);
}

void on_exit() {
  stop_the_run("exit()");
}
#if !defined(_WIN32)  // Windows's C runtime (msvcrt) has no quick_exit
void on_quick_exit() {
  stop_the_run("quick_exit()");
}
#endif

// Registered once, before the first test: a test's own handlers run before these.
void watch_for_exit() {
  static const bool registered = [] {
    static_cast<void>(std::atexit(on_exit));
#if !defined(_WIN32)
    static_cast<void>(std::at_quick_exit(on_quick_exit));
#endif
    return true;
  }();
  static_cast<void>(registered);
}

TestRecord run_once(const TestDescription& test, ProcessState& start, const Options& options) {
  const auto began = std::chrono::steady_clock::now();
  TestResult result = execute(test, start, options.show_passing_checks);
  if (const std::vector<int> back = take_returned_children(); !back.empty()) {
    result.failures.push_back(failure_at(test, FailureKind::Leaked, returned_children_words(back)));
  }
  TestRecord record = judge_finished(test, std::move(result), {}, options.require_checks);
  record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  record.slow = options.slow_seconds > 0.0 && record.seconds >= options.slow_seconds;
  return record;
}

}  // namespace

RunOutcome run_in_process(Ledger& ledger, const Options& options,
                          const std::function<void()>& conclude) {
  watch_for_exit();
  watch_for_returning_children();
  ProcessState start = ProcessState::current();
  RunUnderWay run{&ledger, 0, &conclude, calling_process()};
  const UnderWay watched{run};
  for (std::size_t position = 0; position < ledger.size() && !ledger.stopped(); ++position) {
    run.running = position;
    // No fresh process here: a try again runs in this one.
    do {
      ledger.started(position);
    } while (ledger.conclude(position, run_once(ledger.test_at(position), start, options)) ==
             Ledger::Next::TryAgain);
  }
  ledger.close({});
  return {};
}

}  // namespace quillmere_test_harness::detail
