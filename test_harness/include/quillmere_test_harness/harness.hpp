#pragma once

// Runs a static table of tests under Catch2 and turns the result into a process exit status.

#include <quillmere_test_harness/test_description.hpp>

#include <span>

namespace quillmere_test_harness {

inline constexpr int EXIT_ALL_PASSED = 0;
inline constexpr int EXIT_FAILURE_STATUS = 101;

// Registers every entry of `tests` with Catch2, reads the command line and runs the selection.
// Returns EXIT_ALL_PASSED when every selected test passed (or a listing or help was asked for),
// EXIT_FAILURE_STATUS when a test failed, when the command line is unusable, when a name
// pattern matches no test, or when the report cannot be written; the reason goes to stderr.
// Call it once per process: Catch2 keeps one registry.
int run_tests(std::span<const TestDescription* const> tests, int argc, char** argv);

}  // namespace quillmere_test_harness
