/*
 * Turns what a test reported, or how its worker ended, into its record. judge_finished weighs the
 * failures against the test's expected failure and the require_checks rule; judge_ended records a
 * test that was cut off, with the worker's notes first and the cause last.
 */
#include "verdicts.hpp"

#include <algorithm>

namespace quillmere_test_harness::detail {

TestRecord judge_finished(const TestDescription& test, TestResult result, bool require_checks) {
  std::vector<Failure> failures = std::move(result.failures);
  std::vector<Failure> state_left;
  const auto is_state = [](const Failure& f) { return f.kind == FailureKind::StateLeft; };
  std::copy_if(failures.begin(), failures.end(), std::back_inserter(state_left), is_state);
  failures.erase(std::remove_if(failures.begin(), failures.end(), is_state), failures.end());

  const ExpectedFailure& expected = test.expected_failure;
  std::vector<std::string> passed = std::move(result.passed_checks);
  if (expected.kind != ExpectedFailure::Kind::None) {
    if (failures.empty()) {
      std::string message = "test passed, but was expected to fail";
      if (expected.kind == ExpectedFailure::Kind::MessageContains) {
        message += " with a message containing \"" + std::string{expected.text} + "\"";
      }
      failures.push_back(failure_at(test, FailureKind::Check, std::move(message)));
    } else if (expected.kind == ExpectedFailure::Kind::MessageContains &&
               failures.front().message.find(expected.text) == std::string::npos) {
      // Only the first failure's message is matched. On a mismatch it is the sole failure kept,
      // without its details or equality, so the record shows just the mismatch.
      Failure wrong = failures.front();
      wrong.message = "failure message \"" + wrong.message +
                      "\" does not contain the expected text \"" + std::string{expected.text} +
                      "\"";
      wrong.details.clear();
      wrong.equality.reset();
      failures.assign(1, wrong);
    } else {
      // A met expectation becomes a passed check that reads "file:line: failed as expected: …".
      // Clearing the failures then makes the verdict Passed.
      passed.push_back(std::string{test.source_file} + ':' + std::to_string(test.start_line) +
                       ": failed as expected: " + failures.front().message);
      failures.clear();
    }
  } else if (failures.empty() && require_checks && result.checks_passed == 0) {
    // Reached only with no expectation, no failures and zero passed checks.
    failures.push_back(failure_at(test, FailureKind::Check,
                                  "no check ran in the test, and -w NoAssertions asks for one"));
  }
  failures.insert(failures.end(), state_left.begin(), state_left.end());

  TestRecord record = unrun_record(test, Verdict::Passed, {});
  record.verdict = failures.empty() ? Verdict::Passed : Verdict::Failed;
  record.failures = std::move(failures);
  record.passed_checks = std::move(passed);
  return record;
}

// An Interrupted cause gives the Interrupted verdict; every other cause gives Failed.
TestRecord judge_ended(const TestDescription& test, std::vector<Failure> notes, Failure cause) {
  const Verdict verdict =
      cause.kind == FailureKind::Interrupted ? Verdict::Interrupted : Verdict::Failed;
  notes.push_back(std::move(cause));
  TestRecord record = unrun_record(test, verdict, {});
  record.failures = std::move(notes);
  return record;
}

}  // namespace quillmere_test_harness::detail
