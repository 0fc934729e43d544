#pragma once

// The executor: runs one test in the calling process and thread and says what happened. It
// talks to nobody; the worker and the run without workers both call it, and nothing else
// runs a test.

#include "process_state.hpp"
#include "run_record.hpp"

#include <quillmere_test_harness/checks.hpp>

namespace quillmere_test_harness::detail {

// Calls the entry's test function; a child the test forked that returns from it ends there
// (returning_children.hpp). Failed checks, failed table rows, a failure outcome and an
// escaping exception (named by its type when it is not a std::exception) become failures.
// Then the output the test buffered is flushed, and the process is compared with `start`: a
// test that left it changed gets a StateLeft failure naming the change, and `start` is put
// back, so that the next test begins clean. What cannot be put back (a soft limit above a hard
// limit the test lowered) is named too, and becomes part of `start`: the tests after it are
// not blamed for it.
TestResult execute(const TestDescription& test, ProcessState& start, bool keep_passed_checks);

// The failure a check reports, in the record's form.
Failure failure_of(const CheckFailure& failure);

// The text of the exception being handled: "unexpected exception: <what()>" for a
// std::exception, "unexpected exception of type <demangled type>" otherwise. Call it inside a
// catch block or a terminate handler.
std::string current_exception_text();

}  // namespace quillmere_test_harness::detail
