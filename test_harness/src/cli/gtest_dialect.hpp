#pragma once

// The GoogleTest dialect of the command line: GoogleTest 1.12's flags, so that tools that drive
// GoogleTest programs (CMake's gtest_discover_tests, IDE test explorers, runners that read
// GoogleTest's console text) drive the test executable unchanged. docs/test-executable.md says
// what each flag does here and where the dialect differs from GoogleTest.
//
// A command line is in one dialect. Any argument that begins with "--gtest_" puts it in this
// one, and then every argument must be a GoogleTest flag: one of ours among them is an error.
// With no argument at all, a GoogleTest flag's environment variable (GTEST_FILTER, GTEST_OUTPUT,
// GTEST_BRIEF...) puts the run in this dialect, as it would steer a GoogleTest program; beside
// any argument of ours the variables are not read. In this dialect the variables are read first
// and the flags win over them, a later flag over an earlier one.
//
// Names: the entry "height::tests::slope_linear_ramp_45deg" is the test
// "slope_linear_ramp_45deg" of the suite "height::tests" (split at the last "::"), matched by
// --gtest_filter as "height::tests.slope_linear_ramp_45deg". An entry marked ignored or built
// only is disabled: "DISABLED_" before its test name, listed, and run only with
// --gtest_also_run_disabled_tests (a built-only one is then skipped, never run).

#include "gtest_plan.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere_test_harness::detail {

// Whether the run is asked for in GoogleTest's dialect (above). Looks at the environment only
// when there is no argument.
bool asks_for_gtest_dialect(std::span<char* const> arguments);

struct GTestFlags {
  std::string filter = "*";
  bool list_tests = false;
  std::string output;  // "", "xml", "json", "xml:PATH", "json:PATH"
  bool also_run_disabled = false;
  bool shuffle = false;
  std::int32_t random_seed = 0;  // 0: from the clock
  std::int32_t repeat = 1;       // negative: forever
  bool fail_fast = false;
  std::string color = "auto";
  bool brief = false;
  bool print_time = true;
  bool recreate_environments = false;
  bool break_on_failure = false;  // the run without workers, for a debugger
};

// The flags, from the environment's variables and then the arguments, or why they cannot be
// used (an argument that is not a GoogleTest flag, a flag this dialect does not know or cannot
// honour, a value that is not a whole number).
std::variant<GTestFlags, std::string> parse_gtest_flags(std::span<char* const> arguments);

// Whether --gtest_filter's `filter` selects the test of full name `name` ("suite.test"):
// ':'-separated positive patterns, then optionally '-' and ':'-separated negative ones; '*' any
// run of characters, '?' any one character; an empty positive part before '-' is '*'. Unlike
// GoogleTest, "::" stands for itself, not for two separators, so that our names can be named.
bool gtest_filter_selects(std::string_view filter, std::string_view name);

// The plan of a run by these flags for the executable `program` (its file name without
// directory): the entries' GoogleTest names and suites, what the filter and the shard
// (GTEST_SHARD_INDEX, GTEST_TOTAL_SHARDS) select, and the output file (a path that ends in a
// separator is a directory, which gets PROGRAM.xml, or PROGRAM_1.xml and on when that exists);
// or why not.
std::variant<GTestPlan, std::string> gtest_plan(std::span<const TestDescription* const> tests,
                                                const GTestFlags& flags, std::string_view program);

// The seed of the first iteration, as GoogleTest makes it of --gtest_random_seed (from the clock
// when 0), and the seed of the iteration after one with `seed`.
std::int32_t gtest_first_seed(std::int32_t random_seed_flag);
std::int32_t gtest_next_seed(std::int32_t seed);

// The order of iteration `number`: the plan's, or shuffled by `seed` as GoogleTest 1.12 shuffles
// (the suites, then the tests within each, by its generator), so a seed gives GoogleTest's order
// for a program of the same names.
GTestIteration gtest_iteration(const GTestPlan& plan, std::int64_t number, std::int32_t seed);

// --gtest_list_tests: each suite with a test the filter selects ("height::tests."), then those
// tests, each indented by two spaces.
std::string gtest_listing(const GTestPlan& plan);

}  // namespace quillmere_test_harness::detail
