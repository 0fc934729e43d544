#pragma once

// A run asked for in the GoogleTest dialect (gtest_dialect.hpp): GoogleTest's flags read, the
// listing or each iteration run, every test in a worker as in any run, reported in GoogleTest's
// layouts (gtest_console_reporter.hpp, gtest_file_reports.hpp). The statuses are ours: 0 when
// every test of every iteration passed, 101 when one failed or the flags cannot be used, 128 + the
// signal's number when a signal stopped the run.

#include <quillmere_test_harness/test_description.hpp>

#include <span>
#include <string>

namespace quillmere_test_harness::detail {

int run_gtest_dialect(std::span<const TestDescription* const> tests,
                      std::span<char* const> arguments, const std::string& program);

}  // namespace quillmere_test_harness::detail
