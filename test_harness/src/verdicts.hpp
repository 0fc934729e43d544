#pragma once

// From what the executor reported to a verdict: expected failures, -w NoAssertions, and a test
// whose process ended under it.

#include "run_record.hpp"

namespace quillmere_test_harness::detail {

// A test that ran to its end. An expected failure is met only by failed checks and exceptions;
// a test that left the process changed fails whatever it expected.
TestRecord judge_finished(const TestDescription& test, TestResult result, bool require_checks);

// A test that did not run to its end: what its worker said before it ended (notes), then why
// it ended (`cause`). Always a failure.
TestRecord judge_ended(const TestDescription& test, std::vector<Failure> notes, Failure cause);

}  // namespace quillmere_test_harness::detail
