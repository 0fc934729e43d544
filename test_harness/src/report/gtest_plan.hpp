#pragma once

// The GoogleTest dialect's view of a table (docs/test-executable.md, "The GoogleTest dialect"):
// each entry as GoogleTest names it, grouped into test suites, with what the dialect's flags made
// of it. The command line builds it (gtest_dialect.hpp); the reports in GoogleTest's layouts
// (gtest_console_reporter.hpp, gtest_file_reports.hpp) write from it, as GoogleTest's own
// printers do from its registry.
//
// An entry "height::tests::slope_linear_ramp_45deg" is the test "slope_linear_ramp_45deg" of the
// suite "height::tests" (the name split at its last "::"), its full name
// "height::tests.slope_linear_ramp_45deg". An entry marked ignored or built only is disabled:
// its test name gets GoogleTest's prefix, "DISABLED_i_ignored", as tools that read GoogleTest's
// listings expect.

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

struct GTestEntry {
  const TestDescription* test;
  std::size_t suite;        // index in GTestPlan::suites
  std::string name;         // the test's name in its suite, with DISABLED_ when disabled
  bool disabled;            // ignored, built only, or named DISABLED_
  bool matches_filter;      // --gtest_filter selects it
  bool in_another_shard;    // GTEST_SHARD_INDEX gives it to another shard
  bool should_run;          // this run runs it: matches, runnable, in this shard
  std::string skip_reason;  // should run but never can (built only): why; then not in the run
  // Listed and reported: it matches the filter and is in this shard.
  [[nodiscard]] bool reportable() const { return matches_filter && !in_another_shard; }
};

struct GTestSuite {
  std::string name;
  std::vector<std::size_t> entries;  // indexes in GTestPlan::entries, in table order
};

enum class GTestFormat : std::uint8_t { None, Xml, Json };

struct GTestPlan {
  std::vector<GTestEntry> entries;  // table order
  std::vector<GTestSuite> suites;   // order of first appearance, "*DeathTest" suites first
  std::string filter;               // as given, for "Note: Google Test filter = "
  bool also_run_disabled = false;
  bool shuffle = false;
  bool fail_fast = false;
  bool brief = false;
  bool print_time = true;
  bool color = false;
  std::int32_t repeat = 1;             // negative: forever
  bool recreate_environments = false;  // set-up and tear-down lines every iteration
  std::int32_t shard_index = -1;       // -1: no sharding
  std::string total_shards;            // as the environment gives it
  GTestFormat output_format = GTestFormat::None;
  std::string output_path;  // resolved once, for every iteration
};

// One pass over the plan (--gtest_repeat runs several): the suites in the order they run, each
// with its entries in the order they run.
struct GTestIteration {
  std::int64_t number = 0;  // counted from 0
  std::int32_t seed = 0;    // the shuffle's, when shuffled
  struct Block {
    std::size_t suite;
    std::vector<std::size_t> entries;
  };
  std::vector<Block> blocks;

  [[nodiscard]] bool first_of_run() const { return number == 0; }
  // The blocks in the suites' own order, each with its entries as they run: the order in which
  // GoogleTest's closing lists and file reports give them (its UnitTest::GetTestSuite does not
  // follow the shuffle; TestSuite::GetTestInfo does).
  [[nodiscard]] std::vector<std::size_t> blocks_in_suite_order() const {
    std::vector<std::size_t> order(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      order[blocks[b].suite] = b;
    }
    return order;
  }
};

// What the reports of a run in the dialect are given: the plan and the iteration.
struct GTestRun {
  const GTestPlan* plan;
  const GTestIteration* iteration;
};

// "1 test", "3 tests"; "1 test suite", "3 test suites".
inline std::string gtest_count(std::size_t n, const char* singular, const char* plural) {
  return std::to_string(n) + ' ' + (n == 1 ? singular : plural);
}

}  // namespace quillmere_test_harness::detail
