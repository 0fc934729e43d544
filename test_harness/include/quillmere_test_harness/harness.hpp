#pragma once

// Runs a static table of tests and turns the outcome into the process's exit status.
//
// The calling process supervises: it starts worker processes (forked on POSIX, the program
// started anew on Windows) that run the selected tests one at a time, and writes every report
// (the console's, and JUnit or JSON when asked for) alone from what it sees. A test
// that crashes, ends its process, hangs past --timeout or leaves the floating-point
// environment or the working directory changed fails with that cause; every other selected
// test still runs. What a test writes to fds 1 and 2 is captured and shown with its failure.
// The command line is described by `--help` and docs/test-executable.md.

#include <quillmere_test_harness/exit_status.hpp>
#include <quillmere_test_harness/test_description.hpp>

#include <span>

namespace quillmere_test_harness {

// Reads the command line, selects, runs and reports the tests. Returns EXIT_ALL_PASSED when
// every selected test passed (or a listing or the help was asked for and written). Otherwise
// it ends the process itself, so that nothing run at exit can change the status: with
// EXIT_FAILURE_STATUS when a test failed, when the command line or a pattern cannot be used,
// when a pattern matches no test or when a report cannot be written (the reason on stderr);
// with 128 + the signal's number when SIGINT, SIGTERM or SIGHUP (on Windows SIGINT, SIGBREAK or
// SIGTERM, from the console) stopped the run.
int run_tests(std::span<const TestDescription* const> tests, int argc, char** argv);

}  // namespace quillmere_test_harness
