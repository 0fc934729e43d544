#pragma once

// What a build system's test runner asks of a run through the environment, read in one place,
// and the one rule by which it meets the command line: an option on the command line wins over
// the variable that asks for the same thing; a variable fills in only what the command line
// leaves unsaid.
//
//   TEST_SHARD_INDEX, TEST_TOTAL_SHARDS  a count share, counted from 0, unless --partition;
//                                        the run then touches TEST_SHARD_STATUS_FILE
//   GTEST_SHARD_INDEX, GTEST_TOTAL_SHARDS  the same, when the two above are unset
//   XML_OUTPUT_FILE                      -r junit -o FILE, unless the command line has -r or -o
//   TESTBRIDGE_TEST_ONLY                 one pattern, as an argument, unless patterns are given
//   TESTBRIDGE_TEST_RUNNER_FAIL_FAST     1: --fail-fast (0 or empty: the command line decides)
//   TEST_PREMATURE_EXIT_FILE             made as the run starts its tests, removed when it ends
//                                        with its verdicts: left behind, it says the run died
//
// An empty value is an unset variable, but for the shard variables, which must be whole
// numbers once either is set.

#include "command_line.hpp"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quillmere_test_harness::detail {

struct TestEnvironment {
  std::optional<Partition> share = {};
  std::string shard_status_file = {};  // only with a share from TEST_SHARD_*
  std::string xml_output_file = {};
  std::string test_only = {};
  bool fail_fast = false;
  std::string premature_exit_file = {};

  bool operator==(const TestEnvironment&) const = default;
};

// A variable's value, or null when it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// What the variables ask for, or why one of them cannot be used.
std::variant<TestEnvironment, std::string> read_test_environment(const EnvironmentLookup& lookup);

// The run as the command line and the environment ask for it together.
struct RunSetup {
  Options options;
  std::string shard_status_file = {};    // to touch: the run takes the runner's share
  std::string premature_exit_file = {};  // to make at the start and remove at a clean end

  bool operator==(const RunSetup&) const = default;
};

RunSetup run_setup(Options command_line, const TestEnvironment& environment);

}  // namespace quillmere_test_harness::detail
