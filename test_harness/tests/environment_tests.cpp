// What a test runner's variables ask of a run, and how they meet the command line: read from a
// table of variables, never from this process's environment.

#include "command_line.hpp"
#include "test_environment.hpp"

#include "check_text.hpp"

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillmere_test_harness::tests {
namespace {

using detail::Options;
using detail::Partition;
using detail::ReportFormat;
using detail::RunSetup;
using detail::TestEnvironment;
using Variables = std::vector<std::pair<std::string, std::string>>;

// Gives read_test_environment a lookup into the row's table instead of the process environment, so
// each case sees exactly its own variables and nothing the run was started with.
std::variant<TestEnvironment, std::string> read(const Variables& variables) {
  return detail::read_test_environment([&variables](const char* name) -> const char* {
    for (const auto& [variable, value] : variables) {
      // The first entry with the name wins; a name listed twice reads as its earlier value.
      if (variable == name) {
        return value.c_str();
      }
    }
    // A name not in the table reads as unset, like a missing environment variable.
    return nullptr;
  });
}

// Renders a table as the case's caption: {A=1, B=} becomes A='1' B='', so an empty value still
// shows.
std::string shown(const Variables& variables) {
  std::string text;
  for (const auto& [variable, value] : variables) {
    // The space is skipped only before the first pair, since each pair appends at least its
    // quotes.
    text.append(text.empty() ? "" : " ").append(variable + "='" + value + "'");
  }
  return text;
}

// The arguments are taken by value because argv holds pointers into these strings, which must live
// until parse_command_line has finished.
Options parsed_options(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  auto result = detail::parse_command_line(argv);
  check(std::holds_alternative<Options>(result), "the command line is accepted");
  return std::get<Options>(std::move(result));
}

// Count shares are one-based here, while the variables are zero-based: TEST_SHARD_INDEX=0 of 3 is
// expected as count_share(1, 3).
constexpr Partition count_share(unsigned index, unsigned total) {
  return Partition{Partition::Kind::Count, index, total};
}

}  // namespace

QUILLMERE_TEST(harness::tests, environment_reads_each_variable_for_its_purpose) {
  struct Row {
    Variables variables;
    TestEnvironment expected;
  };
  // The rows show the precedence rules. The runner's TEST_ pair wins over GTEST_'s when both are
  // set, so index 0 of 2 becomes count_share(1, 2). GoogleTest's pair alone still sets the share,
  // but then TEST_SHARD_STATUS_FILE is not kept. Fail-fast is on only for exactly "1".
  const std::vector<Row> rows{
      {{}, TestEnvironment{}},
      {{{"TEST_SHARD_INDEX", "0"}, {"TEST_TOTAL_SHARDS", "3"}},
       TestEnvironment{.share = count_share(1, 3)}},
      {{{"TEST_SHARD_INDEX", "2"}, {"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_STATUS_FILE", "s"}},
       TestEnvironment{.share = count_share(3, 3), .shard_status_file = "s"}},
      // The status file is the runner's, touched for its share only.
      {{{"GTEST_SHARD_INDEX", "1"}, {"GTEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_STATUS_FILE", "s"}},
       TestEnvironment{.share = count_share(2, 2)}},
      {{{"TEST_SHARD_INDEX", "0"},
        {"TEST_TOTAL_SHARDS", "2"},
        {"GTEST_SHARD_INDEX", "3"},
        {"GTEST_TOTAL_SHARDS", "4"}},
       TestEnvironment{.share = count_share(1, 2)}},
      {{{"XML_OUTPUT_FILE", "/out/test.xml"}}, TestEnvironment{.xml_output_file = "/out/test.xml"}},
      {{{"TESTBRIDGE_TEST_ONLY", "height::* ~*slope*"}},
       TestEnvironment{.test_only = "height::* ~*slope*"}},
      {{{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1"}}, TestEnvironment{.fail_fast = true}},
      {{{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "0"}}, TestEnvironment{}},
      {{{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", ""}}, TestEnvironment{}},
      {{{"TEST_PREMATURE_EXIT_FILE", "/tmp/exit"}},
       TestEnvironment{.premature_exit_file = "/tmp/exit"}},
      // Empty is unset.
      {{{"XML_OUTPUT_FILE", ""}, {"TESTBRIDGE_TEST_ONLY", ""}, {"TEST_PREMATURE_EXIT_FILE", ""}},
       TestEnvironment{}},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(shown(row.variables));
    const auto result = read(row.variables);
    const auto* error = std::get_if<std::string>(&result);
    // Comparing any error with "" shows an unexpected refusal in full, rather than only failing at
    // the std::get below.
    check_text(error != nullptr ? *error : "", "");
    // std::get throws if the row was refused; the check above has already shown the reason.
    check(std::get<TestEnvironment>(result) == row.expected, "the environment is the expected one");
  });
}

// Each row pairs refused variables with the start of the error they must give, which pins the
// wording that names the culprits without repeating the whole message.
QUILLMERE_TEST(harness::tests, environment_refuses_what_it_cannot_use) {
  struct Row {
    Variables variables;
    std::string_view error;
  };
  // Index 3 of 3, a missing total, a total of 0, a negative index and trailing text are all
  // refused. A broken TEST_ pair is reported even when a valid GTEST_ pair is beside it, and a
  // lone GTEST_ pair is checked by the same rule.
  const std::vector<Row> rows{
      {{{"TEST_SHARD_INDEX", "3"}, {"TEST_TOTAL_SHARDS", "3"}},
       "TEST_SHARD_INDEX='3' and TEST_TOTAL_SHARDS='3' do not name a shard: a whole number from 0 "
       "below a total above 0"},
      {{{"TEST_SHARD_INDEX", "0"}}, "TEST_SHARD_INDEX='0' and TEST_TOTAL_SHARDS='' do not name"},
      {{{"TEST_SHARD_INDEX", "0"}, {"TEST_TOTAL_SHARDS", "0"}}, "TEST_SHARD_INDEX='0' and"},
      {{{"TEST_SHARD_INDEX", "-1"}, {"TEST_TOTAL_SHARDS", "2"}}, "TEST_SHARD_INDEX='-1' and"},
      {{{"TEST_SHARD_INDEX", "1x"}, {"TEST_TOTAL_SHARDS", "2"}}, "TEST_SHARD_INDEX='1x' and"},
      // A bad runner's share is not passed over for GoogleTest's.
      {{{"TEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "0"}, {"GTEST_TOTAL_SHARDS", "2"}},
       "TEST_SHARD_INDEX='' and TEST_TOTAL_SHARDS='2' do not name"},
      {{{"GTEST_SHARD_INDEX", "2"}, {"GTEST_TOTAL_SHARDS", "2"}}, "GTEST_SHARD_INDEX='2' and"},
      {{{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "yes"}},
       "TESTBRIDGE_TEST_RUNNER_FAIL_FAST='yes' is not 1 (stop at the first failure) or 0"},
      {{{"TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "1 "}}, "TESTBRIDGE_TEST_RUNNER_FAIL_FAST='1 '"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(shown(row.variables));
    const auto result = read(row.variables);
    const auto* error = std::get_if<std::string>(&result);
    // Only the first row.error.size() characters are compared. A read that succeeds gives "",
    // which fails every row because each expected prefix is non-empty.
    check_text(error != nullptr ? error->substr(0, row.error.size()) : "", row.error);
  });
}

// The command line wins where it and a variable both speak; a variable fills in the rest.
QUILLMERE_TEST(harness::tests, command_line_wins_over_the_environment) {
  // Every variable is set at once, to show which of them survive each command line.
  const TestEnvironment everything{.share = count_share(2, 3),
                                   .shard_status_file = "status",
                                   .xml_output_file = "test.xml",
                                   .test_only = "slope",
                                   .fail_fast = true,
                                   .premature_exit_file = "exit"};
  // What a lone XML_OUTPUT_FILE becomes: a JUnit report written to that file, as the "-r console"
  // row expects.
  const Options junit_to_xml{.report_format = ReportFormat::JUnit, .output_file = "test.xml"};
  struct Row {
    std::string label;
    std::vector<std::string> arguments;
    TestEnvironment environment;
    RunSetup expected;
  };
  // RunSetup's second and third values are the status file and the premature-exit file.
  // TESTBRIDGE_TEST_ONLY becomes the patterns only when the command line names none (--exact and
  // -j select nothing). XML_OUTPUT_FILE yields to any -r other than console and to -o. The status
  // file is kept only when the share comes from the environment. The premature-exit file is kept
  // whatever the command line.
  const std::vector<Row> rows{
      {"nothing asked", {}, {}, RunSetup{Options{}}},
      {"the command line alone",
       {"--partition", "hash:1/2", "-r", "json", "--fail-fast", "noise"},
       {},
       RunSetup{Options{.patterns = {"noise"},
                        .report_format = ReportFormat::Json,
                        .fail_fast = true,
                        .partition = Partition{Partition::Kind::Hash, 1, 2}}}},
      {"the environment alone",
       {},
       everything,
       RunSetup{Options{.patterns = {"slope"},
                        .report_format = ReportFormat::JUnit,
                        .output_file = "test.xml",
                        .fail_fast = true,
                        .partition = count_share(2, 3)},
                "status", "exit"}},
      {"--partition wins, and the runner's status file is left untouched",
       {"--partition", "count:1/2"},
       TestEnvironment{.share = count_share(2, 3), .shard_status_file = "status"},
       RunSetup{Options{.partition = count_share(1, 2)}}},
      {"a share without a status file",
       {},
       TestEnvironment{.share = count_share(2, 3)},
       RunSetup{Options{.partition = count_share(2, 3)}}},
      {"patterns win over TESTBRIDGE_TEST_ONLY",
       {"noise", "aabb"},
       TestEnvironment{.test_only = "slope"},
       RunSetup{Options{.patterns = {"noise", "aabb"}}}},
      {"TESTBRIDGE_TEST_ONLY beside options that select nothing",
       {"--exact", "-j", "2"},
       TestEnvironment{.test_only = "slope"},
       RunSetup{Options{
           .patterns = {"slope"}, .plain_terms = detail::PlainTerms::WholeName, .jobs = 2}}},
      {"XML_OUTPUT_FILE beside the console report",
       {"-v", "quiet"},
       TestEnvironment{.xml_output_file = "test.xml"},
       RunSetup{Options{.verbosity = detail::Verbosity::Quiet,
                        .report_format = ReportFormat::JUnit,
                        .output_file = "test.xml"}}},
      {"-r json wins over XML_OUTPUT_FILE",
       {"-r", "json"},
       TestEnvironment{.xml_output_file = "test.xml"},
       RunSetup{Options{.report_format = ReportFormat::Json}}},
      {"-r junit -o wins over XML_OUTPUT_FILE",
       {"-r", "junit", "-o", "mine.xml"},
       TestEnvironment{.xml_output_file = "test.xml"},
       RunSetup{Options{.report_format = ReportFormat::JUnit, .output_file = "mine.xml"}}},
      {"-o alone, the console report's file, wins over XML_OUTPUT_FILE",
       {"-o", "console.txt"},
       TestEnvironment{.xml_output_file = "test.xml"},
       RunSetup{Options{.output_file = "console.txt"}}},
      {"-r console names no second report: XML_OUTPUT_FILE is written",
       {"-r", "console"},
       TestEnvironment{.xml_output_file = "test.xml"},
       RunSetup{junit_to_xml}},
      {"--fail-fast wins over TESTBRIDGE_TEST_RUNNER_FAIL_FAST=0",
       {"--fail-fast"},
       TestEnvironment{.fail_fast = false},
       RunSetup{Options{.fail_fast = true}}},
      {"TESTBRIDGE_TEST_RUNNER_FAIL_FAST=1 without --fail-fast",
       {},
       TestEnvironment{.fail_fast = true},
       RunSetup{Options{.fail_fast = true}}},
      {"the premature-exit file, whatever the command line",
       {"--partition", "count:1/2", "-r", "json", "noise", "--in-process"},
       TestEnvironment{.premature_exit_file = "exit"},
       RunSetup{Options{.patterns = {"noise"},
                        .report_format = ReportFormat::Json,
                        .in_process = true,
                        .partition = count_share(1, 2)},
                "", "exit"}},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    // The arguments must parse first, so a refused line fails inside parsed_options, not in the
    // comparisons below.
    const RunSetup setup = detail::run_setup(parsed_options(row.arguments), row.environment);
    check(setup.options == row.expected.options, "the options are the expected ones");
    // Compared as text, so a wrong file name is shown beside the expected one.
    check_text(setup.shard_status_file, row.expected.shard_status_file);
    check_text(setup.premature_exit_file, row.expected.premature_exit_file);
  });
}

}  // namespace quillmere_test_harness::tests
