/*
 * Turns what the executor and worker reported of one test into its record. judge_finished cuts
 * every failure's texts and sets aside the failures of changed state and left processes. It then
 * weighs the test's own failures against an expected failure or the rule that a check must run.
 * Last, it appends the set-aside failures and the notes and bounds both lists. judge_ended makes a
 * failed or interrupted record from the notes and the cause.
 */
#include "verdicts.hpp"

#include "report_bounds.hpp"
#include "text_safety.hpp"

#include <algorithm>

namespace quillmere_test_harness::detail {
namespace {

// Cuts each text to SHOWN_TEXT_LIMIT in place; a text the executor already cut to that limit is
// left as it is.
void cut_texts(std::vector<Failure>& failures) {
  for (Failure& failure : failures) {
    cut_to_shown_limit(failure.message);
    cut_to_shown_limit(failure.details);
    cut_to_shown_limit(failure.file);
    if (failure.equality) {
      cut_to_shown_limit(failure.equality->expression);
    }
  }
}

}  // namespace

TestRecord judge_finished(const TestDescription& test, TestResult result,
                          std::vector<Failure> notes, bool require_checks) {
  std::vector<Failure> failures = std::move(result.failures);
  // Starts from the executor's count of the test's own failures it left out.
  std::uint64_t not_shown = result.failures_not_shown;
  cut_texts(failures);
  cut_texts(notes);
  std::vector<Failure> left_behind;
  // StateLeft and Leaked failures are moved out, in their order, so that only the test's own
  // failures meet an expected failure and these still fail the test.
  const auto is_left_behind = [](const Failure& f) {
    return f.kind == FailureKind::StateLeft || f.kind == FailureKind::Leaked;
  };
  std::copy_if(failures.begin(), failures.end(), std::back_inserter(left_behind), is_left_behind);
  failures.erase(std::remove_if(failures.begin(), failures.end(), is_left_behind), failures.end());

  const ExpectedFailure& expected = test.expected_failure;
  std::vector<std::string> passed = std::move(result.passed_checks);
  if (expected.kind != ExpectedFailure::Kind::None) {
    if (failures.empty()) {
      std::string message = "test passed, but was expected to fail";
      if (expected.kind == ExpectedFailure::Kind::MessageContains) {
        message += " with a message containing \"" + std::string{expected.text} + "\"";
      }
      failures.push_back(failure_at(test, FailureKind::Check, std::move(message)));
      // The made failure stands alone, so the count of failures left out is dropped.
      not_shown = 0;
    } else if (expected.kind == ExpectedFailure::Kind::MessageContains &&
               failures.front().message.find(expected.text) == std::string::npos) {
      Failure wrong = failures.front();
      wrong.message = "failure message \"" + wrong.message +
                      "\" does not contain the expected text \"" + std::string{expected.text} +
                      "\"";
      wrong.details.clear();
      wrong.equality.reset();
      // Only the first failure, reworded without details or equality, is kept, so the count of
      // left-out failures goes with the others.
      failures.assign(1, wrong);
      not_shown = 0;
    } else {
      // The expectation is met: the first failure's message becomes a passed check, and the test's
      // failures and their count are dropped.
      passed.push_back(std::string{test.source_file} + ':' + std::to_string(test.start_line) +
                       ": failed as expected: " + failures.front().message);
      failures.clear();
      not_shown = 0;
    }
  } else if (failures.empty() && require_checks && result.checks_passed == 0) {
    // Only reached when no failure is expected: a test with no failure and no passed check fails
    // under -w NoAssertions.
    failures.push_back(failure_at(test, FailureKind::Check,
                                  "no check ran in the test, and -w NoAssertions asks for one"));
  }
  // The order shown is the test's own or made failures, then those left behind, then the worker's
  // notes.
  failures.insert(failures.end(), left_behind.begin(), left_behind.end());
  failures.insert(failures.end(), notes.begin(), notes.end());

  TestRecord record = unrun_record(test, Verdict::Passed, {});
  // The verdict is taken before bounding, so a test whose every failure is later left out and
  // counted still fails.
  record.verdict = failures.empty() ? Verdict::Passed : Verdict::Failed;
  // Bounding again covers the failures added here; not_shown gains whatever this pass leaves out.
  record.failures = bounded_failures(std::move(failures), not_shown);
  record.failures_not_shown = not_shown;
  record.passed_checks_not_shown = result.passed_checks_not_shown;
  // The executor's count of left-out passed checks is the start that this bounding adds to.
  record.passed_checks = bounded_passed_checks(std::move(passed), record.passed_checks_not_shown);
  return record;
}

TestRecord judge_ended(const TestDescription& test, std::vector<Failure> notes, Failure cause) {
  // Only an Interrupted cause gives an Interrupted verdict; every other cause gives Failed.
  const Verdict verdict =
      cause.kind == FailureKind::Interrupted ? Verdict::Interrupted : Verdict::Failed;
  // The cause goes after the notes, so reports list what the worker said before why it ended.
  notes.push_back(std::move(cause));
  TestRecord record = unrun_record(test, verdict, {});
  record.failures = bounded_failures(std::move(notes), record.failures_not_shown);
  return record;
}

}  // namespace quillmere_test_harness::detail
