#pragma once

// Runs one test in the calling process and thread, and gathers what its checks report. The
// worker calls this for each test the supervisor hands it.

#include "run_record.hpp"

#include <quillmere_test_harness/checks.hpp>

namespace quillmere_test_harness::detail {

// Calls the entry's test function. Failed checks, failed table rows, a failure outcome and an
// escaping exception (named by its type when it is not a std::exception) become failures.
TestResult execute_test(const TestDescription& test, bool keep_passed_checks);

// The failure a check reports, in the record's form.
Failure failure_of(const CheckFailure& failure);

// The text of the exception being handled: "unexpected exception: <what()>" for a
// std::exception, "unexpected exception of type <demangled type>" otherwise. Call it inside a
// catch block or a terminate handler.
std::string current_exception_text();

}  // namespace quillmere_test_harness::detail
