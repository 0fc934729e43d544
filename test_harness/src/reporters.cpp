/*
 * Builds the reports a command line asks for and passes each run event to them. open picks a
 * descriptor for the console report and, when asked for, the JUnit report, wraps each in a
 * ReportOutput and hands those outputs to the reporters. Each event method calls every reporter in
 * the order they were added, console first. ok asks every output, and the destructor closes the
 * descriptors open recorded as the reports' own.
 */
#include "reporters.hpp"

#include "console_reporter.hpp"
#include "junit_reporter.hpp"
#include "platform.hpp"

namespace quillmere_test_harness::detail {

std::variant<std::unique_ptr<Reports>, std::string> Reports::open(const Options& options) {
  std::unique_ptr<Reports> reports{new Reports};
  const bool junit = options.report_format == ReportFormat::JUnit;
  int console_fd = STANDARD_OUTPUT;
  int junit_fd = -1;
  // With -o, the opened file takes the JUnit report when one is asked for, and otherwise the
  // console report; the other report keeps its default place.
  if (!options.output_file.empty()) {
    auto opened = open_report_file(options.output_file);
    if (auto* error = std::get_if<std::string>(&opened)) {
      return std::move(*error);
    }
    reports->private_fds_.push_back(std::get<int>(opened));
    (junit ? junit_fd : console_fd) = std::get<int>(opened);
  } else if (junit) {
    // Without -o, a JUnit report takes stdout, so the console report moves to stderr to keep the
    // two apart.
    junit_fd = STANDARD_OUTPUT;
    console_fd = STANDARD_ERROR;
  }
  reports->stdout_carries_report_ = junit_fd == STANDARD_OUTPUT;
  // Without workers a test writes straight to stdout, so the JUnit report goes to the copy that
  // set_stdout_apart returns; that copy is recorded so it is closed with the reports.
  if (options.in_process && junit_fd == STANDARD_OUTPUT) {
    auto copy = set_stdout_apart();
    if (auto* error = std::get_if<std::string>(&copy)) {
      return std::move(*error);
    }
    junit_fd = std::get<int>(copy);
    reports->private_fds_.push_back(junit_fd);
  }

  auto& outputs = reports->outputs_;
  // The console reporter below takes outputs[0] and outputs[1] by index, so the report must be
  // pushed first and the best-effort note output second.
  outputs.push_back(std::make_unique<ReportOutput>(console_fd, "the report"));
  outputs.push_back(
      std::make_unique<ReportOutput>(STANDARD_ERROR, "a note", ReportOutput::Need::BestEffort));
  reports->reporters_.push_back(std::make_unique<ConsoleReporter>(
      *outputs[0], *outputs[1],
      ConsoleSettings{options.verbosity, options.show_passing_checks, options.show_output}));
  if (junit) {
    outputs.push_back(std::make_unique<ReportOutput>(junit_fd, "the JUnit report"));
    reports->reporters_.push_back(std::make_unique<JUnitReporter>(*outputs.back()));
  }
  return reports;
}

Reports::~Reports() {
  for (const int fd : private_fds_) {
    close_descriptor(fd);
  }
}

void Reports::run_started(const RunStart& start) {
  for (const auto& reporter : reporters_) {
    reporter->run_started(start);
  }
}
void Reports::test_started(const TestDescription& test) {
  for (const auto& reporter : reporters_) {
    reporter->test_started(test);
  }
}
void Reports::test_slow(const TestDescription& test, double seconds) {
  for (const auto& reporter : reporters_) {
    reporter->test_slow(test, seconds);
  }
}
void Reports::test_finished(const TestRecord& record) {
  for (const auto& reporter : reporters_) {
    reporter->test_finished(record);
  }
}
void Reports::run_finished(const RunSummary& summary) {
  for (const auto& reporter : reporters_) {
    reporter->run_finished(summary);
  }
}

bool Reports::ok() const {
  for (const auto& output : outputs_) {
    if (!output->ok()) {
      return false;
    }
  }
  return true;
}

}  // namespace quillmere_test_harness::detail
