/*
 * Reads the test runner's variables through a lookup function into a TestEnvironment, stopping at
 * the first value it cannot use. run_setup then lays that environment under a parsed command line.
 * It copies a variable's request into an Options field only when the command line left that field
 * at its default value. The exception is fail-fast, which either side can switch on.
 */
#include "test_environment.hpp"

#include <charconv>
#include <string_view>

namespace quillmere_test_harness::detail {
namespace {

// from_chars on an unsigned type takes no sign or leading space. Empty text, trailing characters
// and overflow all give nothing.
std::optional<unsigned> whole_number(std::string_view text) {
  unsigned value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The share named by the two variables, nothing when neither is set, or why not.
std::variant<std::optional<Partition>, std::string> share_from(const EnvironmentLookup& lookup,
                                                               const char* index_name,
                                                               const char* total_name) {
  const char* const index_text = lookup(index_name);
  const char* const total_text = lookup(total_name);
  // Only both being null means no share. If one is set, the other is read as "" and fails; a set
  // but empty value fails the same way.
  if (index_text == nullptr && total_text == nullptr) {
    return std::optional<Partition>{};
  }
  const auto index = whole_number(index_text != nullptr ? index_text : "");
  const auto total = whole_number(total_text != nullptr ? total_text : "");
  // For example, index 3 with total 3 is refused, since the index must stay below the total.
  if (!index || !total || *total == 0 || *index >= *total) {
    return std::string{index_name} + "='" + (index_text != nullptr ? index_text : "") + "' and " +
           total_name + "='" + (total_text != nullptr ? total_text : "") +
           "' do not name a shard: a whole number from 0 below a total above 0";
  }
  // Converts the runner's 0-based index to Partition's 1-based one: index 0 of 3 becomes share 1
  // of 3.
  return std::optional<Partition>{Partition{Partition::Kind::Count, *index + 1, *total}};
}

std::string text_of(const EnvironmentLookup& lookup, const char* name) {
  const char* const value = lookup(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::variant<TestEnvironment, std::string> read_test_environment(const EnvironmentLookup& lookup) {
  TestEnvironment environment;
  // The runner's pair is read first. GTEST_* is consulted only when both TEST_* variables are
  // unset, so a malformed GTEST pair is not checked then.
  auto runner_share = share_from(lookup, "TEST_SHARD_INDEX", "TEST_TOTAL_SHARDS");
  if (auto* error = std::get_if<std::string>(&runner_share)) {
    return std::move(*error);
  }
  environment.share = std::get<std::optional<Partition>>(runner_share);
  if (environment.share) {
    // A status file is recorded only for a share named by TEST_*.
    environment.shard_status_file = text_of(lookup, "TEST_SHARD_STATUS_FILE");
  } else {
    auto gtest_share = share_from(lookup, "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS");
    if (auto* error = std::get_if<std::string>(&gtest_share)) {
      return std::move(*error);
    }
    environment.share = std::get<std::optional<Partition>>(gtest_share);
  }

  const std::string fail_fast = text_of(lookup, "TESTBRIDGE_TEST_RUNNER_FAIL_FAST");
  // Only "", "0" and "1" are accepted.
  if (!fail_fast.empty() && fail_fast != "0" && fail_fast != "1") {
    return "TESTBRIDGE_TEST_RUNNER_FAIL_FAST='" + fail_fast +
           "' is not 1 (stop at the first failure) or 0";
  }
  environment.fail_fast = fail_fast == "1";
  // Empty values here stand for unset variables, and run_setup treats them so.
  environment.xml_output_file = text_of(lookup, "XML_OUTPUT_FILE");
  environment.test_only = text_of(lookup, "TESTBRIDGE_TEST_ONLY");
  environment.premature_exit_file = text_of(lookup, "TEST_PREMATURE_EXIT_FILE");
  return environment;
}

RunSetup run_setup(Options command_line, const TestEnvironment& environment) {
  RunSetup setup{std::move(command_line)};
  Options& options = setup.options;
  // A --partition on the command line wins, and then the shard status file is not passed on
  // either.
  if (!options.partition && environment.share) {
    options.partition = environment.share;
    setup.shard_status_file = environment.shard_status_file;
  }
  // Judged by the values, not by whether -r or -o appeared, so an explicit -r console with no -o
  // still lets XML_OUTPUT_FILE choose JUnit.
  const bool reports_chosen =
      options.report_format != ReportFormat::Console || !options.output_file.empty();
  if (!reports_chosen && !environment.xml_output_file.empty()) {
    options.report_format = ReportFormat::JUnit;
    options.output_file = environment.xml_output_file;
  }
  if (options.patterns.empty() && !environment.test_only.empty()) {
    // The variable's whole value becomes a single pattern argument, parsed later like any other.
    options.patterns.push_back(environment.test_only);
  }
  // Either source can turn fail-fast on; neither can turn it off.
  options.fail_fast = options.fail_fast || environment.fail_fast;
  setup.premature_exit_file = environment.premature_exit_file;
  return setup;
}

}  // namespace quillmere_test_harness::detail
