// The run's rules, apart from any process: what the ledger makes of each try, what the dispatcher
// sends a worker and reads from it, its deadlines, why a test failed when its worker ended, and
// the tally every report prints.

#include "dispatch_rules.hpp"
#include "ledger.hpp"
#include "schedule.hpp"
#include "tally.hpp"

#include "check_text.hpp"
#include "table_entry.hpp"

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#endif

namespace quillmere_test_harness::tests {
namespace {

using detail::Verdict;

// A table of four, the second and fourth skipped by the selection.
constexpr std::array<TestDescription, 4> LEDGER_TABLE{
    table_entry("t::a"), table_entry("t::b_skipped"), table_entry("t::c"),
    table_entry("t::d_skipped")};
constexpr std::array<const TestDescription*, 4> LEDGER_TESTS{&LEDGER_TABLE[0], &LEDGER_TABLE[1],
                                                             &LEDGER_TABLE[2], &LEDGER_TABLE[3]};

// What the ledger tells, a line an event: "started a", "a failed (1 earlier)", ...
class EventLog final : public detail::TestEvents {
 public:
  void test_started(const TestDescription& test) override {
    text += "started " + short_name(test) + '\n';
  }
  void test_slow(const TestDescription& test, double /*seconds*/) override {
    text += "slow " + short_name(test) + '\n';
  }
  void test_finished(detail::TestRecord record) override {
    constexpr std::array<const char*, 5> WORDS{"passed", "failed", "skipped", "interrupted",
                                               "not run"};
    text += short_name(*record.test) + ' ' + WORDS[static_cast<std::size_t>(record.verdict)];
    if (!record.earlier_tries.empty()) {
      text += " (" + std::to_string(record.earlier_tries.size()) + " earlier)";
    }
    for (const std::string* why : {&record.skip_reason, &record.retry_dropped}) {
      text += why->empty() ? "" : ": " + *why;
    }
    text += '\n';
  }
  std::string text;

 private:
  static std::string short_name(const TestDescription& test) {
    return std::string{test.name.substr(3, 1)};
  }
};

// One thing the run does to the ledger: a try's end with its verdict, a start, a stop, the close.
struct Step {
  enum class Kind : std::uint8_t { Start, End, Stop, Close } kind;
  std::size_t position = 0;  // Start, End: 0 is a, 1 is c
  Verdict verdict = Verdict::Passed;
};
constexpr Step start(std::size_t position) {
  return {Step::Kind::Start, position};
}
constexpr Step ends(std::size_t position, Verdict verdict) {
  return {Step::Kind::End, position, verdict};
}
constexpr Step STOP{Step::Kind::Stop};
constexpr Step CLOSE{Step::Kind::Close};

// Plays the steps on a ledger of a and c (b and d skipped); "a: try again" where one is asked.
std::string played(detail::TryPolicy policy, const std::vector<Step>& steps) {
  EventLog log;
  std::vector<detail::SkippedTest> skipped;
  for (const std::size_t index : {1U, 3U}) {
    skipped.push_back({index, detail::unrun_record(LEDGER_TABLE[index], Verdict::Skipped, "x")});
  }
  detail::Ledger ledger{LEDGER_TESTS, {0, 2}, std::move(skipped), policy, log};
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::Start:
        ledger.started(step.position);
        break;
      case Step::Kind::End: {
        detail::TestRecord record =
            detail::unrun_record(ledger.test_at(step.position), step.verdict, {});
        if (ledger.conclude(step.position, std::move(record)) == detail::Ledger::Next::TryAgain) {
          log.text += (step.position == 0 ? "a" : "c") + std::string{": try again\n"};
        }
        break;
      }
      case Step::Kind::Stop:
        ledger.stop("the run was interrupted by SIGINT");
        break;
      case Step::Kind::Close:
        ledger.close("no worker could run it");
        break;
    }
  }
  return log.text;
}

}  // namespace

QUILLMERE_TEST(harness::tests, ledger_decides_what_becomes_of_every_try) {
  constexpr detail::TryPolicy NONE{};
  constexpr detail::TryPolicy ONE_RETRY{1, false};
  constexpr detail::TryPolicy FAIL_FAST{0, true};
  constexpr detail::TryPolicy BOTH{1, true};
  struct Row {
    std::string_view label;
    detail::TryPolicy policy;
    std::vector<Step> steps;
    std::string_view told;
  };
  const std::vector<Row> rows{
      {"skipped tests stand where the table has them",
       NONE,
       {start(0), ends(0, Verdict::Passed), start(1), ends(1, Verdict::Failed), CLOSE},
       "started a\na passed\nb skipped: x\nstarted c\nc failed\nd skipped: x\n"},
      {"a test never started is not run, saying why",
       NONE,
       {start(0), ends(0, Verdict::Passed), CLOSE},
       "started a\na passed\nb skipped: x\nc not run: not run: no worker could run it\n"
       "d skipped: x\n"},
      {"a failed try with tries left runs again, its start told once; its pass is flaky",
       ONE_RETRY,
       {start(0), ends(0, Verdict::Failed), start(0), ends(0, Verdict::Passed), CLOSE},
       "started a\na: try again\na passed (1 earlier)\nb skipped: x\n"
       "c not run: not run: no worker could run it\nd skipped: x\n"},
      {"the last try's failure is told with the tries before it",
       ONE_RETRY,
       {ends(0, Verdict::Failed), ends(0, Verdict::Failed), start(1), ends(1, Verdict::Passed)},
       "a: try again\na failed (1 earlier)\nb skipped: x\nstarted c\nc passed\n"},
      {"an interrupted try is never tried again",
       ONE_RETRY,
       {ends(0, Verdict::Interrupted)},
       "a interrupted\n"},
      {"a failure with no try left stops a --fail-fast run",
       FAIL_FAST,
       {ends(0, Verdict::Failed), CLOSE},
       "a failed\nb skipped: x\nc not run: not run: --fail-fast stopped the run after a "
       "failure\nd skipped: x\n"},
      {"a failed try with tries left does not stop a --fail-fast run",
       BOTH,
       {ends(0, Verdict::Failed), ends(0, Verdict::Passed), start(1), ends(1, Verdict::Passed)},
       "a: try again\na passed (1 earlier)\nb skipped: x\nstarted c\nc passed\n"},
      {"a try that ends after the stop, with tries left, has its try again dropped",
       BOTH,
       {ends(1, Verdict::Failed), ends(0, Verdict::Failed), ends(0, Verdict::Failed)},
       "c: try again\na: try again\na failed (1 earlier)\n"},
      {"a kept try whose try again the stop dropped fails, saying why",
       ONE_RETRY,
       {ends(0, Verdict::Failed), STOP, CLOSE},
       "a: try again\na failed: the run was interrupted by SIGINT\nb skipped: x\n"
       "c not run: not run: the run was interrupted by SIGINT\nd skipped: x\n"},
      {"after a stop a failed try is told at once, its try again dropped",
       ONE_RETRY,
       {start(1), STOP, ends(1, Verdict::Failed)},
       "b skipped: x\nstarted c\nc failed: the run was interrupted by SIGINT\n"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    check_text(played(row.policy, row.steps), row.told);
  });
}

QUILLMERE_TEST(harness::tests, ledger_keeps_the_first_stop_and_its_cause) {
  EventLog log;
  detail::Ledger ledger{LEDGER_TESTS, {0, 2}, {}, detail::TryPolicy{0, true}, log};
  check(!ledger.stopped(), "a fresh ledger is not stopped");
  static_cast<void>(ledger.conclude(0, detail::unrun_record(LEDGER_TABLE[0], Verdict::Failed, {})));
  ledger.stop("the run was interrupted by SIGINT");
  check(ledger.stopped(), "the failure stopped it");
  ledger.close("no worker could run it");
  check_text(log.text,
             "a failed\nc not run: not run: --fail-fast stopped the run after a failure\n");
}

QUILLMERE_TEST(harness::tests, tally_counts_each_verdict_once) {
  detail::Tally tally;
  check(tally.all_passed(), "an empty run has nothing against it");
  detail::TestRecord flaky = detail::unrun_record(LEDGER_TABLE[0], Verdict::Passed, {});
  flaky.earlier_tries.resize(2);
  detail::TestRecord dropped = detail::unrun_record(LEDGER_TABLE[0], Verdict::Failed, {});
  dropped.retry_dropped = "stopped";
  for (const detail::TestRecord& record :
       {flaky, dropped, detail::unrun_record(LEDGER_TABLE[0], Verdict::Failed, {}),
        detail::unrun_record(LEDGER_TABLE[0], Verdict::Skipped, {}),
        detail::unrun_record(LEDGER_TABLE[0], Verdict::Interrupted, {}),
        detail::unrun_record(LEDGER_TABLE[0], Verdict::NotRun, {}),
        detail::unrun_record(LEDGER_TABLE[0], Verdict::Passed, {})}) {
    tally.count(record);
  }
  const std::array<std::size_t, 7> got{tally.passed,         tally.failed,  tally.skipped,
                                       tally.interrupted,    tally.not_run, tally.flaky,
                                       tally.retries_dropped};
  const std::array<std::size_t, 7> expected{2, 2, 1, 1, 1, 1, 1};
  for (std::size_t k = 0; k < got.size(); ++k) {
    QUILLMERE_CAPTURE(k);
    check_equal(got[k], expected[k], "the count");
  }
  check_equal(tally.finished(), 4, "tests with a verdict of their own");
  detail::Tally clean;
  clean.count(detail::unrun_record(LEDGER_TABLE[0], Verdict::NotRun, {}));
  check(clean.all_passed(), "a test not run fails no run by itself");
  clean.count_run_error();
  check(!clean.all_passed(), "a run error fails the run");
}

QUILLMERE_TEST(harness::tests, handouts_follow_the_dispatch_rules) {
  constexpr std::size_t ALL = static_cast<std::size_t>(-1);
  struct Row {
    std::string_view label;
    detail::SlotPlan slot;
    std::size_t retries_waiting;
    std::size_t depth;
    bool stopping;
    std::size_t unclaimed;
    std::string_view handout;  // positions sent, then "F" for FINISH and "C" for a claim
  };
  // A schedule of five first tries; the tries again wait for positions 3 and 4.
  const std::vector<Row> rows{
      {"one worker takes the whole queue", {0, true, false}, 0, ALL, false, 0, "0 1 2 3 4 F"},
      {"one at a time", {0, true, false}, 0, 1, false, 0, "0"},
      {"a worker holding its one test takes none", {1, false, false}, 0, 1, false, 0, ""},
      {"a fresh worker takes a try again alone", {0, true, false}, 2, 1, false, 2, "3 F"},
      {"a used worker finishes for a try again", {0, false, false}, 1, 1, false, 1, "F C"},
      {"a claimed try again leaves it first tries", {0, false, false}, 1, 1, false, 0, "0"},
      {"a stopping run starts nothing", {0, true, false}, 1, 1, true, 1, "F"},
      {"a worker told to finish takes nothing", {0, true, true}, 1, 1, false, 1, ""},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    detail::Schedule schedule{5};
    for (std::size_t k = 0; k < row.retries_waiting; ++k) {
      schedule.retry(3 + k);
    }
    const detail::Handout handout =
        detail::next_handout(row.slot, schedule, row.depth, row.stopping, row.unclaimed);
    std::string text;
    for (const std::size_t position : handout.positions) {
      text += std::to_string(position) + ' ';
    }
    text += handout.finish ? "F " : "";
    text += handout.claims_retry ? "C " : "";
    check_text(text.empty() ? text : text.substr(0, text.size() - 1), row.handout);
  });
}

QUILLMERE_TEST(harness::tests, handout_depth_is_the_queue_only_for_one_plain_worker) {
  struct Row {
    unsigned jobs;
    unsigned retries;
    bool fail_fast;
    bool whole_queue;
  };
  const std::array<Row, 5> rows{{{1, 0, false, true},
                                 {2, 0, false, false},
                                 {1, 1, false, false},
                                 {1, 0, true, false},
                                 {8, 2, true, false}}};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.jobs, row.retries, row.fail_fast);
    const std::size_t depth = detail::handout_depth(row.jobs, row.retries, row.fail_fast);
    check(depth == (row.whole_queue ? static_cast<std::size_t>(-1) : 1U), "the depth");
  });
}

QUILLMERE_TEST(harness::tests, schedule_puts_tries_again_and_put_back_tests_first) {
  detail::Schedule schedule{4};
  check_equal(schedule.take(), 0, "the first first try");
  check_equal(schedule.take(), 1, "the next");
  schedule.put_back({1});
  schedule.retry(0);
  check_equal(schedule.retries_waiting(), 1, "tries again waiting");
  check_equal(schedule.take_retry(), 0, "the try again");
  check_equal(schedule.take(), 1, "a put-back test before the rest");
  check_equal(schedule.take(), 2, "then the rest");
  check_equal(schedule.take(), 3, "to the last");
  check(schedule.empty(), "nothing left");
}

QUILLMERE_TEST(harness::tests, events_are_taken_only_where_the_worker_could_send_them) {
  using detail::EventKind;
  using detail::Intake;
  struct Row {
    std::string_view label;
    EventKind kind;
    std::uint32_t index;
    std::optional<std::uint32_t> running;
    bool finish_sent;
    bool holds_tests;
    Intake intake;
  };
  const std::vector<Row> rows{
      {"a note of the running test", EventKind::Note, 0, 7, false, true, Intake::Note},
      {"a note between tests", EventKind::Note, 0, std::nullopt, false, false, Intake::Refused},
      {"an exit announced", EventKind::Exiting, 0, 7, false, true, Intake::Exiting},
      {"the running test finished", EventKind::Finished, 7, 7, false, true, Intake::TestRan},
      {"another test finished", EventKind::Finished, 8, 7, false, true, Intake::Refused},
      {"a finish with nothing running", EventKind::Finished, 7, std::nullopt, false, false,
       Intake::Refused},
      {"a clean end as agreed", EventKind::CleanEnd, 0, std::nullopt, true, false,
       Intake::EndedAsAgreed},
      {"a clean end before FINISH", EventKind::CleanEnd, 0, std::nullopt, false, false,
       Intake::Refused},
      {"a clean end with tests held", EventKind::CleanEnd, 0, std::nullopt, true, true,
       Intake::Refused},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    const detail::Event event{row.kind, row.index, {}, {}, {}};
    check(detail::intake_of(event, row.running, row.finish_sent, row.holds_tests) == row.intake,
          "the event is taken as the rule says");
  });
}

QUILLMERE_TEST(harness::tests, deadlines_pass_slow_then_timeout) {
  using detail::Deadline;
  struct Row {
    double elapsed;
    bool slow_noted;
    detail::TimeLimits limits;
    Deadline passed;
    std::optional<double> left;
  };
  const std::vector<Row> rows{
      {0.5, false, {2.0, 1.0}, Deadline::None, 0.5},
      {1.0, false, {2.0, 1.0}, Deadline::Slow, 0.0},
      {1.5, true, {2.0, 1.0}, Deadline::None, 0.5},
      {2.0, true, {2.0, 1.0}, Deadline::Timeout, 0.0},
      {2.5, false, {2.0, 1.0}, Deadline::Timeout, 0.0},
      {9.0, false, {0.0, 0.0}, Deadline::None, std::nullopt},
      {9.0, true, {0.0, 1.0}, Deadline::None, std::nullopt},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.elapsed, row.slow_noted, row.limits.timeout_seconds,
                      row.limits.slow_seconds);
    check(detail::deadline_passed(row.elapsed, row.slow_noted, row.limits) == row.passed,
          "the limit passed");
    check(detail::seconds_to_deadline(row.elapsed, row.slow_noted, row.limits) == row.left,
          "the time to the next limit");
  });
}

QUILLMERE_TEST(harness::tests, a_worker_s_end_names_why_its_test_failed) {
  using detail::ExitStatus;
  using detail::Stop;
  struct Row {
    ExitStatus status;
    std::string_view exiting_how;
    Stop stopped;
    detail::FailureKind kind;
    std::string_view message;
  };
  const std::vector<Row> rows {
    {{ExitStatus::Kind::Exited, 4},
     "exit()",
     Stop::None,
     detail::FailureKind::ProcessEnded,
     "ended the process with status 4 by exit()"},
        {{ExitStatus::Kind::Exited, 0},
         "",
         Stop::TimedOut,
         detail::FailureKind::TimedOut,
         "TIMED OUT after 1.5 s"},
        {{ExitStatus::Kind::Exited, 0},
         "",
         Stop::PipeClosed,
         detail::FailureKind::ProcessEnded,
         "closed the worker's pipe to the harness; the worker was stopped"},
        {{ExitStatus::Kind::Exited, 0},
         "",
         Stop::Malformed,
         detail::FailureKind::ProcessEnded,
         "wrote into the worker's pipe to the harness; the worker was stopped"},
#if !defined(_WIN32)
        {{ExitStatus::Kind::Signalled, SIGSEGV},
         "exit()",
         Stop::None,
         detail::FailureKind::ProcessEnded,
         "killed by SIGSEGV"},
#endif
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.message);
    const detail::Failure failure =
        detail::cause_of_end(LEDGER_TABLE[0], row.status, row.exiting_how, row.stopped, 1.5);
    check(failure.kind == row.kind, "the failure's kind");
    check_text(failure.message, row.message);
    check_text(failure.file, "t.cpp");
  });
}

}  // namespace quillmere_test_harness::tests
