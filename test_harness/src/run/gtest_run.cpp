/*
 * Runs a program in the GoogleTest dialect: the flags are parsed and planned, the output file's
 * folders are made, then either the listing is written or the plan's iterations run one after
 * another. Each iteration opens its own reports and builds the order of its runnable entries. It
 * feeds a ledger whose events a RecordBook passes on to the reports. With --gtest_break_on_failure
 * the tests run in this process, otherwise one worker at a time. The loop stops at the first
 * iteration that ends the run.
 */
#include "gtest_run.hpp"

#include "command_line.hpp"
#include "dispatcher.hpp"
#include "gtest_dialect.hpp"
#include "gtest_file_reports.hpp"
#include "in_process.hpp"
#include "ledger.hpp"
#include "platform.hpp"
#include "record_book.hpp"
#include "report_output.hpp"
#include "reported_dispatch.hpp"
#include "reporters.hpp"

#include <quillmere_test_harness/exit_status.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace quillmere_test_harness::detail {
namespace {

// GoogleTest makes the folders of its output file; so does the dialect.
std::optional<std::string> make_folders_for(const std::string& path) {
  // A bare file name has an empty parent, so no folder is made, error stays clear and the call
  // succeeds.
  const std::filesystem::path folder = std::filesystem::path{path}.parent_path();
  std::error_code error;
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
  }
  if (error) {
    return "cannot make the folder '" + folder.string() + "' for the report: " + error.message();
  }
  return std::nullopt;
}

// --gtest_list_tests: the listing on stdout, and in the output file when one is asked for.
int list(const GTestPlan& plan) {
  // The listing's status is kept, so a failed write to stdout still fails the command even when
  // the file is written.
  int status = write_out(gtest_listing(plan), "the listing");
  if (plan.output_format == GTestFormat::None) {
    return status;
  }
  auto opened = open_report_file(plan.output_path);
  if (auto* error = std::get_if<std::string>(&opened)) {
    say_error(*error);
    return EXIT_FAILURE_STATUS;
  }
  ReportFile& file = std::get<ReportFile>(opened);
  const std::string document =
      plan.output_format == GTestFormat::Xml ? gtest_xml_listing(plan) : gtest_json_listing(plan);
  // On a failed write, the file written beside the path is discarded, so nothing half-written
  // reaches the output path.
  if (!write_all(file.fd, document)) {
    say_error("the listing could not be written to '" + plan.output_path + "': " + errno_text());
    discard_report_file(file);
    return EXIT_FAILURE_STATUS;
  }
  if (const std::optional<std::string> error = publish_report_file(file)) {
    say_error(*error);
    status = EXIT_FAILURE_STATUS;
  }
  return status;
}

struct IterationEnd {
  int status;
  bool stops_the_run;  // interrupted, or its reports could not be opened
};

// One iteration: every test the plan runs, in the iteration's order, each in a worker (in this
// process with --gtest_break_on_failure), reported in GoogleTest's layouts.
IterationEnd run_iteration(std::span<const TestDescription* const> tests, const GTestPlan& plan,
                           const GTestIteration& iteration, const GTestFlags& flags,
                           const std::string& program) {
  const GTestRun run{&plan, &iteration};
  ReportRequest request;
  request.gtest = &run;
  auto opened = Reports::open(request);
  if (auto* error = std::get_if<std::string>(&opened)) {
    say_error(*error);
    return {EXIT_FAILURE_STATUS, true};
  }
  Reports& reports = *std::get<std::unique_ptr<Reports>>(opened);
  std::vector<std::size_t> order;
  for (const GTestIteration::Block& block : iteration.blocks) {
    for (const std::size_t e : block.entries) {
      const GTestEntry& entry = plan.entries[e];
      // Entries not to run and entries with a skip reason stay out of the order; each kept entry
      // becomes the index of its test in tests, found by pointer.
      if (entry.should_run && entry.skip_reason.empty()) {
        order.push_back(
            static_cast<std::size_t>(std::ranges::find(tests, entry.test) - tests.begin()));
      }
    }
  }
  // --gtest_break_on_failure is the only flag here that puts the run in this process.
  const bool in_process = flags.break_on_failure;
  const auto began = std::chrono::steady_clock::now();
  reports.run_started(RunStart{program, order.size(), in_process, std::nullopt});
  RecordBook book{tests, reports};
  // started is read before order is moved into the ledger, because after the move order's size can
  // no longer be relied on.
  const std::size_t started = order.size();
  // The ledger gets no skipped tests and zero retries; fail-fast comes from the plan.
  Ledger ledger{tests, std::move(order), {}, TryPolicy{0, plan.fail_fast}, book};

  const auto conclude = [&](const RunOutcome& outcome) {
    const std::vector<TestRecord> records = book.in_table_order();
    Tally& tally = book.tally();
    // Each of the outcome's errors is counted once as a run error before the summary is built.
    for (std::size_t k = 0; k < outcome.errors.size(); ++k) {
      tally.count_run_error();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    reports.run_finished(
        RunSummary{records, tally, started, outcome.interruption, outcome.errors, seconds});
    for (const std::string& error : outcome.errors) {
      say_error(error);
    }
    if (outcome.interruption) {
      // An interruption stops the whole loop with 128 plus the signal, for example 130 for signal
      // 2.
      return IterationEnd{128 + outcome.interruption->signal, true};
    }
    // A failed report write fails the iteration even when every test passed.
    return IterationEnd{reports.ok() && tally.all_passed() ? EXIT_ALL_PASSED : EXIT_FAILURE_STATUS,
                        false};
  };
  if (in_process) {
    const Options options;
    // When a test calls exit(), the exit handler writes the iteration's end with an empty outcome;
    // its status is dropped, because the process then ends with 101.
    const auto conclude_after_exit = [&] { static_cast<void>(conclude(RunOutcome{})); };
    return conclude(run_in_process(ledger, options, conclude_after_exit));
  }
  DispatchRequest dispatch_request;
  // With one job, the tests run one at a time, each in a worker.
  dispatch_request.jobs = 1;
  dispatch_request.timeout_seconds = DEFAULT_TIMEOUT_SECONDS;
  dispatch_request.slow_seconds = DEFAULT_SLOW_SECONDS;
  dispatch_request.fail_fast = plan.fail_fast;
  dispatch_request.private_fds = reports.private_fds();
  return conclude(dispatch_reported(tests, dispatch_request, ledger, reports));
}

}  // namespace

int run_gtest_dialect(std::span<const TestDescription* const> tests,
                      std::span<char* const> arguments, const std::string& program) {
  auto parsed = parse_gtest_flags(arguments);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    say_error(*error);
    return EXIT_FAILURE_STATUS;
  }
  const GTestFlags& flags = std::get<GTestFlags>(parsed);
  auto planned = gtest_plan(tests, flags, program);
  if (const auto* error = std::get_if<std::string>(&planned)) {
    say_error(*error);
    return EXIT_FAILURE_STATUS;
  }
  const GTestPlan& plan = std::get<GTestPlan>(planned);
  if (plan.output_format != GTestFormat::None) {
    if (const auto error = make_folders_for(plan.output_path)) {
      say_error(*error);
      return EXIT_FAILURE_STATUS;
    }
  }
  if (flags.list_tests) {
    return list(plan);
  }
  std::int32_t seed = gtest_first_seed(flags.random_seed);
  int status = EXIT_ALL_PASSED;
  // A negative repeat keeps iterating until an iteration stops the run; a repeat of 3 runs numbers
  // 0, 1 and 2.
  for (std::int64_t number = 0; plan.repeat < 0 || number < plan.repeat; ++number) {
    const GTestIteration iteration = gtest_iteration(plan, number, seed);
    const IterationEnd end = run_iteration(tests, plan, iteration, flags, program);
    if (end.stops_the_run) {
      return end.status;
    }
    // One failing iteration fails the whole run, but the later iterations still run.
    if (end.status != EXIT_ALL_PASSED) {
      status = EXIT_FAILURE_STATUS;
    }
    if (plan.shuffle) {
      // Only a shuffled run moves on to the next seed, so each iteration is shuffled differently.
      seed = gtest_next_seed(seed);
    }
  }
  return status;
}

}  // namespace quillmere_test_harness::detail
