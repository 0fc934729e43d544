// The run's rules, apart from any process: the shares of a selection, what the ledger makes of
// each try, what the dispatcher
// sends a worker and reads from it, its deadlines, why a test failed when its worker ended, and
// the tally every report prints.

#include "dispatch_rules.hpp"
#include "ledger.hpp"
#include "partition.hpp"
#include "platform.hpp"
#include "schedule.hpp"
#include "tally.hpp"
#include "test_environment.hpp"

#include "check_text.hpp"
#include "table_entry.hpp"

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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
// Pointers into LEDGER_TABLE, in table order, so the ledger's table indexes 0 to 3 mean a, b, c
// and d.
constexpr std::array<const TestDescription*, 4> LEDGER_TESTS{&LEDGER_TABLE[0], &LEDGER_TABLE[1],
                                                             &LEDGER_TABLE[2], &LEDGER_TABLE[3]};

// What the ledger tells, a line an event: "started a", "a failed (1 earlier)", ...
class EventLog final : public detail::TestEvents {
 public:
  // Each event appends one line naming the test by its one-letter short name.
  void test_started(const TestDescription& test) override {
    text += "started " + short_name(test) + '\n';
  }
  void test_slow(const TestDescription& test, double /*seconds*/) override {
    text += "slow " + short_name(test) + '\n';
  }
  void test_finished(detail::TestRecord record) override {
    constexpr std::array<const char*, 5> WORDS{"passed", "failed", "skipped", "interrupted",
                                               "not run"};
    // Indexes WORDS by the verdict's underlying value. The Verdict enumerators must therefore run
    // Passed, Failed, Skipped, Interrupted, NotRun, or the words come out wrong.
    text += short_name(*record.test) + ' ' + WORDS[static_cast<std::size_t>(record.verdict)];
    if (!record.earlier_tries.empty()) {
      text += " (" + std::to_string(record.earlier_tries.size()) + " earlier)";
    }
    // Appends the skip reason, then the dropped-retry note, each after ": " only when it is
    // non-empty. For a never-started test, "not run" comes from WORDS and the reason itself begins
    // "not run: ". That gives the doubled "c not run: not run: ...".
    for (const std::string* why : {&record.skip_reason, &record.retry_dropped}) {
      text += why->empty() ? "" : ": " + *why;
    }
    text += '\n';
  }
  std::string text;

 private:
  static std::string short_name(const TestDescription& test) {
    // Takes the single character after the "t::" prefix. For example, "t::b_skipped" gives "b".
    return std::string{test.name.substr(3, 1)};
  }
};

// One thing the run does to the ledger: a try's end with its verdict, a start, a stop, the close.
struct Step {
  enum class Kind : std::uint8_t { Start, End, Stop, Close } kind;
  std::size_t position = 0;  // Start, End: 0 is a, 1 is c
  Verdict verdict = Verdict::Passed;
};
// Leaves the verdict at its default of Passed, which Start steps never read.
constexpr Step start(std::size_t position) {
  return {Step::Kind::Start, position};
}
constexpr Step ends(std::size_t position, Verdict verdict) {
  return {Step::Kind::End, position, verdict};
}
// Stop and Close steps leave position at 0, and played never reads it for them.
constexpr Step STOP{Step::Kind::Stop};
constexpr Step CLOSE{Step::Kind::Close};

// Plays the steps on a ledger of a and c (b and d skipped); "a: try again" where one is asked.
std::string played(detail::TryPolicy policy, const std::vector<Step>& steps) {
  // Each call builds a fresh log and ledger, so no row sees another row's events.
  EventLog log;
  std::vector<detail::SkippedTest> skipped;
  // Indexes 1 and 3 are table indexes (b and d). Each skipped record has the reason "x", which the
  // log shows as "b skipped: x".
  for (const std::size_t index : {1U, 3U}) {
    skipped.push_back({index, detail::unrun_record(LEDGER_TABLE[index], Verdict::Skipped, "x")});
  }
  // The ledger sees all four tests, runs only table indexes 0 and 2, and reports every event to
  // log.
  detail::Ledger ledger{LEDGER_TESTS, {0, 2}, std::move(skipped), policy, log};
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Kind::Start:
        ledger.started(step.position);
        break;
      case Step::Kind::End: {
        // An End step hands the ledger a bare record with the step's verdict and no reason.
        // conclude answers whether the same position should be tried again.
        detail::TestRecord record =
            detail::unrun_record(ledger.test_at(step.position), step.verdict, {});
        if (ledger.conclude(step.position, std::move(record)) == detail::Ledger::Next::TryAgain) {
          // The only line played writes itself. It sits between the ledger's own events, so each
          // row's text shows where a try again was asked for.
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
  // Each policy is written as {tries again, fail fast}, the way the rows below use them. NONE
  // takes the defaults.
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
  // Each row plays its steps and expects exactly the text the log collects. In the third row, a
  // starts twice but "started a" is told once, and its pass carries "(1 earlier)". In the BOTH row
  // where a try ends after the stop, c fails first and gets a try again. Then a fails twice,
  // ending with no try left, which stops the run under fail fast. Only "a failed (1 earlier)"
  // follows, and nothing is told of c.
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
  // Runs every row. The captured label names whichever row fails.
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    check_text(played(row.policy, row.steps), row.told);
  });
}

QUILLMERE_TEST(harness::tests, ledger_keeps_the_first_stop_and_its_cause) {
  EventLog log;
  // No tries again and fail fast, with no skipped tests, so the first failure alone stops the
  // ledger.
  detail::Ledger ledger{LEDGER_TESTS, {0, 2}, {}, detail::TryPolicy{0, true}, log};
  check(!ledger.stopped(), "a fresh ledger is not stopped");
  // The try-again answer is dropped, since no try is left. Concluding the failure is what stops
  // the run.
  static_cast<void>(ledger.conclude(0, detail::unrun_record(LEDGER_TABLE[0], Verdict::Failed, {})));
  // This later stop brings its own cause, but the expected text keeps the fail-fast cause. The
  // first stop's reason is the one c is closed with.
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
  // Two earlier tries on a pass make this record flaky. It still counts as passed, so passed comes
  // to 2 with the plain pass below.
  flaky.earlier_tries.resize(2);
  detail::TestRecord dropped = detail::unrun_record(LEDGER_TABLE[0], Verdict::Failed, {});
  // A failed record with a dropped-retry note counts as failed and also in retries_dropped.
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
  // In field order: two passed (flaky and plain), two failed (dropped and plain), one each
  // skipped, interrupted and not run, and one each flaky and dropped.
  const std::array<std::size_t, 7> expected{2, 2, 1, 1, 1, 1, 1};
  for (std::size_t k = 0; k < got.size(); ++k) {
    QUILLMERE_CAPTURE(k);
    check_equal(got[k], expected[k], "the count");
  }
  // Seven records are counted, yet finished() gives 4, so not every verdict counts toward it.
  check_equal(tally.finished(), 4, "tests with a verdict of their own");
  detail::Tally clean;
  clean.count(detail::unrun_record(LEDGER_TABLE[0], Verdict::NotRun, {}));
  // A NotRun record alone leaves all_passed true. Only the run error below turns it false.
  check(clean.all_passed(), "a test not run fails no run by itself");
  clean.count_run_error();
  check(!clean.all_passed(), "a run error fails the run");
}

QUILLMERE_TEST(harness::tests, handouts_follow_the_dispatch_rules) {
  // The largest size_t, standing for a depth with no limit.
  constexpr std::size_t ALL = static_cast<std::size_t>(-1);
  struct Row {
    std::string_view label;
    detail::SlotPlan slot;
    std::size_t retries_waiting;
    std::size_t depth;
    bool stopping;
    std::size_t unclaimed;
    bool per_test;
    std::string_view handout;  // positions sent, then "F" for FINISH and "C" for a claim
  };
  // A schedule of five first tries; the tries again wait for positions 3 and 4.
  const std::vector<Row> rows{
      {"one worker takes all", {0, true, false}, 0, ALL, false, 0, false, "0 1 2 3 4 F"},
      {"one at a time", {0, true, false}, 0, 1, false, 0, false, "0"},
      {"a worker holding its one test takes none", {1, false, false}, 0, 1, false, 0, false, ""},
      {"a fresh worker takes a try again alone", {0, true, false}, 2, 1, false, 2, false, "3 F"},
      {"a used worker finishes for a try again", {0, false, false}, 1, 1, false, 1, false, "F C"},
      {"a claimed try again leaves it first tries", {0, false, false}, 1, 1, false, 0, false, "0"},
      {"a stopping run starts nothing", {0, true, false}, 1, 1, true, 1, false, "F"},
      {"a worker told to finish takes nothing", {0, true, true}, 1, 1, false, 1, false, ""},
      {"a worker per test: one, then FINISH", {0, true, false}, 0, ALL, false, 0, true, "0 F"},
      {"a worker per test: a try again first", {0, true, false}, 1, 1, false, 1, true, "3 F"},
      {"a worker per test: a used one finishes", {0, false, false}, 0, 1, false, 0, true, "F"},
  };
  // Going by the row labels, the slot is {tests the worker holds, whether it is fresh, whether
  // FINISH was sent}. For example, a used worker holding nothing, with a try again waiting and
  // none yet claimed, gets FINISH and a claim ("F C"). Once the try again is claimed, the same
  // worker takes first try 0.
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    // Five first tries at positions 0 to 4.
    detail::Schedule schedule{5};
    for (std::size_t k = 0; k < row.retries_waiting; ++k) {
      // Queues tries again for position 3, then 4, so a handout that takes one first shows "3".
      schedule.retry(3 + k);
    }
    const detail::Handout handout = detail::next_handout(row.slot, schedule, row.depth,
                                                         row.stopping, row.unclaimed, row.per_test);
    std::string text;
    for (const std::size_t position : handout.positions) {
      text += std::to_string(position) + ' ';
    }
    text += handout.finish ? "F " : "";
    text += handout.claims_retry ? "C " : "";
    // Drops the trailing space. An empty handout compares as the empty text.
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
    // Only one job, with no tries again and no fail fast, gives the unlimited depth. Any other
    // row, such as two jobs or a single retry, gives depth 1.
    check(depth == (row.whole_queue ? static_cast<std::size_t>(-1) : 1U), "the depth");
  });
}

QUILLMERE_TEST(harness::tests, a_worker_waits_when_it_holds_no_next_test_and_no_end) {
  struct Row {
    std::size_t unfinished;
    bool finish_sent;
    bool waits;
  };
  // A worker holding 0 or 1 unfinished tests, with FINISH not sent, waits. Holding 2 or more, or
  // having been sent FINISH, it does not.
  const std::array<Row, 6> rows{{{0, false, true},
                                 {1, false, true},
                                 {2, false, false},
                                 {9, false, false},
                                 {1, true, false},
                                 {0, true, false}}};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.unfinished, row.finish_sent);
    const detail::SlotPlan slot{row.unfinished, false, row.finish_sent};
    check(detail::worker_waits_for_its_next_test(slot) == row.waits, "whether it waits");
  });
}

QUILLMERE_TEST(harness::tests, schedule_puts_tries_again_and_put_back_tests_first) {
  // Four first tries. take hands them out in order, unless a put-back test is waiting.
  detail::Schedule schedule{4};
  check_equal(schedule.take(), 0, "the first first try");
  check_equal(schedule.take(), 1, "the next");
  // Test 1 goes back ahead of 2 and 3, while test 0's try again waits in its own queue.
  schedule.put_back({1});
  schedule.retry(0);
  check_equal(schedule.retries_waiting(), 1, "tries again waiting");
  // Tries again come out through take_retry, not take, which is why the next take still yields the
  // put-back 1.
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
  // Each event is judged by its kind, its test index, the running test, whether FINISH was sent
  // and whether the worker holds tests. For example, Finished for 8 while 7 runs is refused.
  // CleanEnd is taken only after FINISH and with no tests held.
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
    // Only the kind and the test index are set; the other fields stay empty.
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
  // Limits are {timeout, slow}, as the capture above names them: here slow at 1.0 s and timeout at
  // 2.0 s. At 0.5 s with slow not yet noted, the next limit is slow, 0.5 s away. At 1.5 s with
  // slow noted, it is the timeout, again 0.5 s away. Past the timeout the time left is 0.0, not
  // negative. Zero limits, or a noted slow with no timeout, leave nothing to wait for.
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
  // A Stop other than None names the cause whatever the exit status. exiting_how is added for an
  // ordinary exit only: the signalled row passes "exit()" but expects just the signal's name. The
  // 1.5 passed below is the time shown in the timeout message.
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
    // Whatever the cause, the failure names the same file, t.cpp, for this test.
    check_text(failure.file, "t.cpp");
  });
}

namespace {

// Eight entries whose hashes (64-bit FNV-1a) leave, counted by hand:
//   mod 3: alpha 1, bravo 0, charlie 1, delta 1, echo 0, foxtrot 2, golf 2, hotel 2
//   mod 4: alpha 1, bravo 1, charlie 3, delta 3, echo 2, foxtrot 1, golf 3, hotel 3
// (mod 2 all but echo are 1: the parity of a name's bytes, which any such hash shares).
constexpr std::array<TestDescription, 8> SHARE_TABLE{
    table_entry("s::tests::alpha"),   table_entry("s::tests::bravo"),
    table_entry("s::tests::charlie"), table_entry("s::tests::delta"),
    table_entry("s::tests::echo"),    table_entry("s::tests::foxtrot"),
    table_entry("s::tests::golf"),    table_entry("s::tests::hotel")};
// Pointers into SHARE_TABLE in table order. The shares' positions count over all eight entries,
// delta included.
constexpr std::array<const TestDescription*, 8> SHARE_TESTS{
    &SHARE_TABLE[0], &SHARE_TABLE[1], &SHARE_TABLE[2], &SHARE_TABLE[3],
    &SHARE_TABLE[4], &SHARE_TABLE[5], &SHARE_TABLE[6], &SHARE_TABLE[7]};

// "alpha golf | delta | x": the share's run, skipped and unmatched, short names.
std::string share_text(const detail::Selection& share) {
  std::string text;
  // Lists the run indexes, then the skipped ones, each list closed by "| ", and then the unmatched
  // patterns.
  for (const auto* list : {&share.run, &share.skipped}) {
    for (const std::size_t index : *list) {
      // substr(10) drops the ten characters of "s::tests::", leaving the short name.
      text += std::string{SHARE_TABLE[index].name.substr(10)} + ' ';
    }
    text += "| ";
  }
  for (const std::string& unmatched : share.unmatched) {
    text += unmatched;
  }
  return text;
}

// The shard variables' values, as a lookup that knows no other variable.
using ShardValues = std::array<const char*, 5>;
// The order matches the five slots of ShardValues, so values[k] is the value of
// SHARD_VARIABLES[k].
constexpr std::array<std::string_view, 5> SHARD_VARIABLES{"TEST_SHARD_INDEX", "TEST_TOTAL_SHARDS",
                                                          "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS",
                                                          "TEST_SHARD_STATUS_FILE"};
std::variant<detail::TestEnvironment, std::string> environment_of(const ShardValues& values) {
  // The lookup answers nullptr for any name it does not know, as for an unset variable.
  return detail::read_test_environment([&values](const char* name) -> const char* {
    for (std::size_t k = 0; k < SHARD_VARIABLES.size(); ++k) {
      // Compares contents, since a string_view is compared with the const char* name.
      if (SHARD_VARIABLES[k] == name) {
        return values[k];
      }
    }
    return nullptr;
  });
}

// "count 2/3", "none", or the error's text.
std::string share_asked_by(const ShardValues& values) {
  const auto asked = environment_of(values);
  if (const auto* error = std::get_if<std::string>(&asked)) {
    return *error;
  }
  // Index 0 is the TestEnvironment. Its share is empty when no shard variable asked for one.
  const std::optional<detail::Partition>& partition = std::get<0>(asked).share;
  if (!partition) {
    return "none";
  }
  return std::string{partition->kind == detail::Partition::Kind::Count ? "count " : "hash "} +
         std::to_string(partition->index) + '/' + std::to_string(partition->total);
}

}  // namespace

// Each share holds the entries its rule gives, skipped ones too, and the shares hold every
// entry once; a share may be empty.
QUILLMERE_TEST(harness::tests, shares_take_entries_by_position_or_by_name_hash) {
  using Kind = detail::Partition::Kind;
  struct Row {
    detail::Partition partition;
    std::string_view share;
  };
  // A count share k of n takes table positions p with p mod n equal to k-1. For example, 1/3 takes
  // 0, 3 and 6, which are alpha, delta and golf, and delta lands under skipped. A hash share k of
  // n takes names whose hash mod n is k-1, so hash 2/4 takes residue 1: alpha, bravo and foxtrot.
  // Every share keeps the unmatched "x".
  const std::vector<Row> rows{
      {{Kind::Count, 1, 3}, "alpha golf | delta | x"},
      {{Kind::Count, 2, 3}, "bravo echo hotel | | x"},
      {{Kind::Count, 3, 3}, "charlie foxtrot | | x"},
      {{Kind::Count, 8, 8}, "hotel | | x"},
      {{Kind::Hash, 1, 2}, "echo | | x"},
      {{Kind::Hash, 2, 2}, "alpha bravo charlie foxtrot golf hotel | delta | x"},
      {{Kind::Hash, 1, 3}, "bravo echo | | x"},
      {{Kind::Hash, 2, 3}, "alpha charlie | delta | x"},
      {{Kind::Hash, 3, 3}, "foxtrot golf hotel | | x"},
      {{Kind::Hash, 1, 4}, "| | x"},
      {{Kind::Hash, 2, 4}, "alpha bravo foxtrot | | x"},
      {{Kind::Hash, 3, 4}, "echo | | x"},
      {{Kind::Hash, 4, 4}, "charlie golf hotel | delta | x"},
      {{Kind::Hash, 1, 1}, "alpha bravo charlie echo foxtrot golf hotel | delta | x"},
  };
  // Every entry runs except delta (3), which is skipped, and "x" matched nothing.
  detail::Selection selection;
  selection.run = {0, 1, 2, 4, 5, 6, 7};
  selection.skipped = {3};
  selection.unmatched = {"x"};
  for_each_case(rows, [&selection](const Row& row) {
    const std::string_view kind = row.partition.kind == Kind::Count ? "count" : "hash";
    QUILLMERE_CAPTURE(kind, row.partition.index, row.partition.total);
    check_text(share_text(detail::partitioned(SHARE_TESTS, selection, row.partition)), row.share);
  });
}

// The published 64-bit FNV-1a values: a test keeps its share on every platform and release.
QUILLMERE_TEST(harness::tests, name_hash_is_64_bit_fnv_1a) {
  struct Row {
    std::string_view name;
    std::uint64_t hash;
  };
  constexpr std::array<Row, 4> rows{{
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
      {"\xff", 0xaf64724c8602eb6eULL},  // a byte past 0x7f is taken unsigned
  }};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.name);
    check(detail::name_hash(row.name) == row.hash, "the name's hash");
  });
}

// A build system's or GoogleTest's shard, counted from 0, is a count share counted from 1; a
// value that is not a whole number, or an index not below its total, is refused.
QUILLMERE_TEST(harness::tests, shard_variables_name_a_count_share_or_are_refused) {
  // The tail of every refusal. Each message starts by quoting both variables' values, with an
  // unset one shown as nothing between the quotes.
  constexpr std::string_view REFUSED =
      "' do not name a shard: a whole number from 0 below a "
      "total above 0";
  struct Row {
    std::string_view label;
    std::array<const char*, 4> values;  // TEST_SHARD_INDEX, TEST_TOTAL_SHARDS, GTEST_...
    std::string share;
  };
  // Most rows set the runner's variables, so their messages start by quoting TEST_SHARD_INDEX.
  const std::string bad = "TEST_SHARD_INDEX='";
  // The index counts from 0 and the share from 1: GoogleTest's index 1 of 4 becomes count 2/4. A
  // row with only one of a pair set is refused rather than ignored, and its message quotes the
  // unset one as empty.
  const std::vector<Row> rows{
      {"none set", {nullptr, nullptr, nullptr, nullptr}, "none"},
      {"the first of three", {"0", "3", nullptr, nullptr}, "count 1/3"},
      {"the last of three", {"2", "3", nullptr, nullptr}, "count 3/3"},
      {"GoogleTest's", {nullptr, nullptr, "1", "4"}, "count 2/4"},
      {"an index at the total",
       {"3", "3", nullptr, nullptr},
       bad + "3' and TEST_TOTAL_SHARDS='3" + std::string{REFUSED}},
      {"an index above the total",
       {"4", "3", nullptr, nullptr},
       bad + "4' and TEST_TOTAL_SHARDS='3" + std::string{REFUSED}},
      {"a total of 0",
       {"0", "0", nullptr, nullptr},
       bad + "0' and TEST_TOTAL_SHARDS='0" + std::string{REFUSED}},
      {"a number and more",
       {"1x", "3", nullptr, nullptr},
       bad + "1x' and TEST_TOTAL_SHARDS='3" + std::string{REFUSED}},
      {"a sign",
       {"+1", "3", nullptr, nullptr},
       bad + "+1' and TEST_TOTAL_SHARDS='3" + std::string{REFUSED}},
      {"a negative index",
       {"-1", "3", nullptr, nullptr},
       bad + "-1' and TEST_TOTAL_SHARDS='3" + std::string{REFUSED}},
      {"a leading space",
       {" 1", "3", nullptr, nullptr},
       bad + " 1' and TEST_TOTAL_SHARDS='3" + std::string{REFUSED}},
      {"past 32 bits",
       {"0", "4294967296", nullptr, nullptr},
       bad + "0' and TEST_TOTAL_SHARDS='4294967296" + std::string{REFUSED}},
      {"empty",
       {"", "3", nullptr, nullptr},
       bad + "' and TEST_TOTAL_SHARDS='3" + std::string{REFUSED}},
      {"an index alone",
       {"1", nullptr, nullptr, nullptr},
       bad + "1' and TEST_TOTAL_SHARDS='" + std::string{REFUSED}},
      {"a total alone",
       {nullptr, "3", nullptr, nullptr},
       bad + "' and TEST_TOTAL_SHARDS='3" + std::string{REFUSED}},
      {"GoogleTest's, malformed",
       {nullptr, nullptr, "2", "2"},
       "GTEST_SHARD_INDEX='2' and GTEST_TOTAL_SHARDS='2" + std::string{REFUSED}},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    // The status-file slot stays unset here.
    check_text(
        share_asked_by({row.values[0], row.values[1], row.values[2], row.values[3], nullptr}),
        row.share);
  });
}

// A run that reads a build system's shard touches the status file it names, to say that it
// understood the sharding.
QUILLMERE_TEST(harness::tests, shard_status_file_is_touched_where_a_shard_is_read) {
  struct Row {
    std::string_view label;
    ShardValues values;
    std::string_view share;
    std::string_view status_file;
  };
  // Only the runner's own shard variables record the status file. With GoogleTest's variables, the
  // same file value is left out.
  const std::vector<Row> rows{
      {"GoogleTest's shard", {nullptr, nullptr, "0", "2", "status"}, "count 1/2", ""},
      {"the runner's shard", {"1", "2", nullptr, nullptr, "status"}, "count 2/2", "status"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    check_text(share_asked_by(row.values), row.share);
    const auto asked = environment_of(row.values);
    check_text(std::get<detail::TestEnvironment>(asked).shard_status_file, row.status_file);
  });
}

}  // namespace quillmere_test_harness::tests
