// run_tests: parse, select, list or dispatch, report, status — each a call below.

#include "command_line.hpp"
#include "dispatcher.hpp"
#include "gtest_dialect.hpp"
#include "gtest_run.hpp"
#include "in_process.hpp"
#include "ledger.hpp"
#include "listing.hpp"
#include "partition.hpp"
#include "platform.hpp"
#include "record_book.hpp"
#include "report_output.hpp"
#include "reported_dispatch.hpp"
#include "reporters.hpp"
#include "runner_files.hpp"
#include "selection.hpp"
#include "tally.hpp"
#include "test_environment.hpp"
#include "worker.hpp"

#include <quillmere_test_harness/harness.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>

namespace quillmere_test_harness {
namespace {

using namespace detail;

// Ends the run: 0 returns to main; any other status ends the process here, so that nothing
// run at exit (a handler, a static destructor) can change it.
int finish(int status) {
  if (status == EXIT_ALL_PASSED) {
    return status;
  }
  end_process(status);
}

// The program's name as the reports give it: no directory, and on Windows no ".exe".
std::string base_name(const char* path) {
  std::string_view text = path != nullptr ? path : "tests";
  const std::size_t slash = text.find_last_of("/\\");
  text = slash == std::string_view::npos ? text : text.substr(slash + 1);
#if defined(_WIN32)
  constexpr std::string_view EXTENSION = ".exe";
  if (text.size() > EXTENSION.size() &&
      text.substr(text.size() - EXTENSION.size()) == EXTENSION) {  // case as it was typed
    text.remove_suffix(EXTENSION.size());
  }
#endif
  return std::string{text};
}

ReportRequest report_request(const Options& options) {
  return ReportRequest{options.report_format,
                       options.output_file,
                       options.verbosity,
                       options.color,
                       options.report_time || options.verbosity == Verbosity::High,
                       options.show_passing_checks,
                       options.show_output,
                       options.slow_seconds,
                       options.in_process,
                       options.json_events};
}

DispatchRequest dispatch_request(const Options& options, bool stdout_carries_report,
                                 const std::vector<int>& private_fds) {
  return DispatchRequest{options.jobs,
                         options.timeout_seconds,
                         options.slow_seconds,
                         options.retries,
                         options.fail_fast,
                         options.isolation == Isolation::Test,
                         !options.no_capture,
                         options.show_passing_checks,
                         options.require_checks,
                         stdout_carries_report,
                         private_fds};
}

// The order to start the selected tests in, and a fresh seed to announce when one was drawn.
std::pair<std::vector<std::size_t>, std::optional<std::uint64_t>> start_order(
    const Selection& selection, const Options& options) {
  if (options.order != RunOrder::Random) {
    return {selection.run, std::nullopt};
  }
  const std::uint64_t seed = options.seed.value_or((std::random_device{}() | 1U));
  return {shuffled(selection.run, seed),
          options.seed ? std::nullopt : std::optional<std::uint64_t>{seed}};
}

struct Share {
  Selection selection;
  bool sharing;  // a share of the selection, not all of it
};

// The share of the selection that --partition or the environment asks for, or all of it.
Share share_of(std::span<const TestDescription* const> tests, Selection selection,
               const Options& options) {
  if (!options.partition) {
    return Share{std::move(selection), false};
  }
  return Share{partitioned(tests, selection, *options.partition), true};
}

// What went wrong outside any test: patterns that matched nothing, a selection with no test,
// what the run itself met.
std::vector<std::string> run_errors(const Selection& selection, const RunOutcome& outcome,
                                    std::size_t reported, bool sharing) {
  std::vector<std::string> errors;
  for (const std::string& pattern : selection.unmatched) {
    errors.push_back("no test matches '" + pattern + "'");
  }
  if (reported == 0 && selection.unmatched.empty() && !sharing) {
    errors.emplace_back("the selection holds no test");
  }
  errors.insert(errors.end(), outcome.errors.begin(), outcome.errors.end());
  return errors;
}

// The skipped tests with their records, in table order.
std::vector<SkippedTest> skipped_tests(std::span<const TestDescription* const> tests,
                                       const Selection& selection) {
  std::vector<SkippedTest> skipped;
  for (const std::size_t index : selection.skipped) {
    skipped.push_back(SkippedTest{
        index, unrun_record(*tests[index], Verdict::Skipped, skip_reason(*tests[index]))});
  }
  std::sort(skipped.begin(), skipped.end(), [](const SkippedTest& a, const SkippedTest& b) {
    return a.table_index < b.table_index;
  });
  return skipped;
}

// The end of a run: the reports' last words, the errors; its status.
int conclude(std::span<const TestDescription* const> tests, const Selection& selection,
             const RunOutcome& outcome, std::size_t started, RecordBook& book, Reports& reports,
             std::chrono::steady_clock::time_point began, bool sharing) {
  const std::vector<TestRecord> records = book.in_table_order();
  const std::vector<std::string> errors = run_errors(selection, outcome, records.size(), sharing);
  Tally& tally = book.tally();
  for (std::size_t k = 0; k < errors.size(); ++k) {
    tally.count_run_error();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  reports.run_finished(RunSummary{records, tally, started, outcome.interruption, errors, seconds,
                                  tests.size() - records.size()});
  // The unmatched patterns were said before the run.
  for (std::size_t k = selection.unmatched.size(); k < errors.size(); ++k) {
    say_error(errors[k]);
  }
  if (outcome.interruption) {
    return 128 + outcome.interruption->signal;
  }
  return reports.ok() && tally.all_passed() ? EXIT_ALL_PASSED : EXIT_FAILURE_STATUS;
}

// Runs the selection and reports it; the run's status.
// A share of a selection may hold no test: its run passes.
int run_selection(std::span<const TestDescription* const> tests, const Selection& selection,
                  const Options& options, const std::string& program, bool sharing,
                  const std::string& premature_exit_file) {
  auto opened = Reports::open(report_request(options));
  if (auto* error = std::get_if<std::string>(&opened)) {
    say_error(*error);
    return EXIT_FAILURE_STATUS;
  }
  Reports& reports = *std::get<std::unique_ptr<Reports>>(opened);
  const auto [order, announced_seed] = start_order(selection, options);
  const auto began = std::chrono::steady_clock::now();
  reports.run_started(RunStart{program, order.size(), options.in_process, announced_seed,
                               selection.skipped.size()});

  RecordBook book{tests, reports};
  const std::size_t started = order.size();
  Ledger ledger{tests, order, skipped_tests(tests, selection),
                TryPolicy{options.retries, options.fail_fast}, book};
  if (options.in_process) {
    // A test that calls exit() ends the run from inside it: the reports are written there.
    const auto conclude_after_exit = [&] {
      static_cast<void>(conclude(tests, selection, {}, started, book, reports, began, sharing));
      remove_premature_exit_file(premature_exit_file);
    };
    const RunOutcome outcome = run_in_process(ledger, options, conclude_after_exit);
    return conclude(tests, selection, outcome, started, book, reports, began, sharing);
  }
  const RunOutcome outcome = dispatch_reported(
      tests, dispatch_request(options, reports.stdout_carries_report(), reports.private_fds()),
      ledger, reports);
  return conclude(tests, selection, outcome, started, book, reports, began, sharing);
}

}  // namespace

int run_tests(std::span<const TestDescription* const> tests, int argc, char** argv) {
  open_missing_standard_descriptors();
  const std::string program = base_name(argc > 0 ? argv[0] : nullptr);
  const std::span<char* const> arguments{argv + (argc > 0 ? 1 : 0),
                                         static_cast<std::size_t>(argc > 1 ? argc - 1 : 0)};
  run_as_worker_if_asked(tests, arguments);
  if (asks_for_gtest_dialect(arguments)) {
    return finish(run_gtest_dialect(tests, arguments, program));
  }
  auto parsed = parse_command_line(arguments);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    say_error(*error);
    return finish(EXIT_FAILURE_STATUS);
  }
  if (std::get<Options>(parsed).help) {
    return finish(write_out(help_text(program), "the help text"));
  }
  auto environment = read_test_environment(std::getenv);
  if (const auto* error = std::get_if<std::string>(&environment)) {
    say_error(*error);
    return finish(EXIT_FAILURE_STATUS);
  }
  const RunSetup setup =
      run_setup(std::get<Options>(std::move(parsed)), std::get<TestEnvironment>(environment));
  const Options& options = setup.options;
  auto selected = select_tests(tests, options.patterns, options.ignored, options.plain_terms);
  if (const auto* error = std::get_if<std::string>(&selected)) {
    say_error(*error);
    return finish(EXIT_FAILURE_STATUS);
  }
  if (!setup.shard_status_file.empty()) {
    touch_shard_status_file(setup.shard_status_file);
  }
  const auto [selection, sharing] = share_of(tests, std::get<Selection>(selected), options);
  for (const std::string& pattern : selection.unmatched) {
    say_error("no test matches '" + pattern + "'");
  }
  if (options.list_tests || options.list_names_only) {
    const int status = write_out(listing(tests, selection, options), "the listing");
    return finish(selection.unmatched.empty() ? status : EXIT_FAILURE_STATUS);
  }
  const std::string& premature_exit_file = setup.premature_exit_file;
  if (!premature_exit_file.empty()) {
    if (const auto error = make_premature_exit_file(premature_exit_file)) {
      say_error(*error);
      return finish(EXIT_FAILURE_STATUS);
    }
  }
  const int status =
      run_selection(tests, selection, options, program, sharing, premature_exit_file);
  // An interrupted run (128 + the signal) did not end with its verdicts: the file stays.
  if (status == EXIT_ALL_PASSED || status == EXIT_FAILURE_STATUS) {
    remove_premature_exit_file(premature_exit_file);
  }
  return finish(status);
}

}  // namespace quillmere_test_harness
