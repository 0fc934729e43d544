#pragma once

// From what the executor reported to a verdict: expected failures, -w NoAssertions, and a test
// whose process ended under it. Every failure's texts are cut to SHOWN_TEXT_LIMIT here, before
// anything is made of them, and the record's failures and passed checks are bounded together
// (report_bounds.hpp), so that every report is bounded whatever the worker sent.

#include "run_record.hpp"

namespace quillmere_test_harness::detail {

// A test that ran to its end, and what its worker noted before it finished (`notes`). An
// expected failure is met only by failed checks and exceptions; a test that left the process
// changed or left processes running fails whatever it expected, and so does one with notes.
TestRecord judge_finished(const TestDescription& test, TestResult result,
                          std::vector<Failure> notes, bool require_checks);

// A test that did not run to its end: what its worker said before it ended (notes), then why
// it ended (`cause`). Always a failure.
TestRecord judge_ended(const TestDescription& test, std::vector<Failure> notes, Failure cause);

}  // namespace quillmere_test_harness::detail
