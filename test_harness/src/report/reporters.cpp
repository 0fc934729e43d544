/*
 * Builds the reports a run asked for and hands every event to each of them in turn. Reports::open
 * picks the descriptors: the console report, an optional JUnit or JSON report, and a best-effort
 * notes output on stderr. open_gtest does the same for the GoogleTest dialect. Reports owns every
 * ReportOutput that its reporters refer to. A report file is kept aside and is published after
 * run_finished only if every write to it succeeded; otherwise it is discarded. hold_writes makes
 * all outputs buffer until run_finished releases them in the order they were made.
 */
#include "reporters.hpp"

#include "console_colour.hpp"
#include "console_reporter.hpp"
#include "gtest_console_reporter.hpp"
#include "gtest_file_reports.hpp"
#include "json_reporter.hpp"
#include "junit_reporter.hpp"
#include "platform.hpp"

namespace quillmere_test_harness::detail {

std::variant<std::unique_ptr<Reports>, std::string> Reports::open(const ReportRequest& request) {
  if (request.gtest != nullptr) {
    return open_gtest(*request.gtest);
  }
  std::unique_ptr<Reports> reports{new Reports};
  // This picks the layouts. A JSON report with no file goes to stdout and moves the console to
  // stderr. A JUnit report with a file goes to the file while the console stays on stdout. A
  // console-only run with a file writes the console report to that file.
  const bool beside = request.format != ReportFormat::Console;  // a second report
  int console_fd = STANDARD_OUTPUT;
  int other_fd = -1;
  if (!request.output_file.empty()) {
    auto opened = open_report_file(request.output_file);
    if (auto* error = std::get_if<std::string>(&opened)) {
      return std::move(*error);
    }
    reports->file_ = std::move(std::get<ReportFile>(opened));
    reports->private_fds_.push_back(reports->file_->fd);
    (beside ? other_fd : console_fd) = reports->file_->fd;
  } else if (beside) {
    other_fd = STANDARD_OUTPUT;
    console_fd = STANDARD_ERROR;
  }
  reports->stdout_carries_report_ = other_fd == STANDARD_OUTPUT;
  // When tests run in this process and write straight to stdout, the report goes to a copy of
  // stdout that set_stdout_apart returns.
  if (request.in_process && other_fd == STANDARD_OUTPUT) {
    auto copy = set_stdout_apart();
    if (auto* error = std::get_if<std::string>(&copy)) {
      return std::move(*error);
    }
    other_fd = std::get<int>(copy);
    reports->stdout_copy_ = other_fd;
    reports->private_fds_.push_back(other_fd);
  }

  auto& outputs = reports->outputs_;
  // The order matters: outputs[0] is the console and outputs[1] the notes, as used below and by
  // front().
  outputs.push_back(std::make_unique<ReportOutput>(console_fd, "the report"));
  outputs.push_back(
      std::make_unique<ReportOutput>(STANDARD_ERROR, "a note", ReportOutput::Need::BestEffort));
  // Colour is judged from the descriptor the console report actually writes to.
  const ConsoleStyle style{uses_colour(request.color, colour_setting_of(console_fd)), request.times,
                           request.show_passing_checks, request.show_output, request.slow_seconds};
  reports->reporters_.push_back(
      std::make_unique<ConsoleReporter>(*outputs[0], *outputs[1], request.verbosity, style));
  if (request.format == ReportFormat::JUnit) {
    outputs.push_back(std::make_unique<ReportOutput>(other_fd, "the JUnit report"));
    reports->reporters_.push_back(std::make_unique<JUnitReporter>(*outputs.back()));
  } else if (request.format == ReportFormat::Json) {
    outputs.push_back(std::make_unique<ReportOutput>(other_fd, "the JSON report"));
    reports->reporters_.push_back(
        std::make_unique<JsonReporter>(*outputs.back(), request.json_events));
  }
  if (reports->file_) {
    // Points at whichever output writes the file: the second report's output when there is one,
    // the console's otherwise.
    reports->file_output_ = beside ? outputs.back().get() : outputs.front().get();
  }
  return reports;
}

std::variant<std::unique_ptr<Reports>, std::string> Reports::open_gtest(const GTestRun& run) {
  std::unique_ptr<Reports> reports{new Reports};
  auto& outputs = reports->outputs_;
  outputs.push_back(std::make_unique<ReportOutput>(STANDARD_OUTPUT, "the report"));
  outputs.push_back(
      std::make_unique<ReportOutput>(STANDARD_ERROR, "a note", ReportOutput::Need::BestEffort));
  reports->reporters_.push_back(
      std::make_unique<GTestConsoleReporter>(*outputs[0], *outputs[1], run));
  const GTestPlan& plan = *run.plan;
  // A file is opened only when --gtest_output named a format.
  if (plan.output_format != GTestFormat::None) {
    auto opened = open_report_file(plan.output_path);
    if (auto* error = std::get_if<std::string>(&opened)) {
      return std::move(*error);
    }
    reports->file_ = std::move(std::get<ReportFile>(opened));
    reports->private_fds_.push_back(reports->file_->fd);
    outputs.push_back(std::make_unique<ReportOutput>(
        reports->file_->fd,
        plan.output_format == GTestFormat::Xml ? "the XML report" : "the JSON report"));
    reports->file_output_ = outputs.back().get();
    reports->reporters_.push_back(
        std::make_unique<GTestFileReporter>(*outputs.back(), plan.output_format, run));
  }
  return reports;
}

Reports::~Reports() {
  if (file_) {
    discard_report_file(*file_);
  }
  close_descriptor(stdout_copy_);
}

// The file goes in place whole, or not at all when a write to it failed.
void Reports::publish_file() {
  // Nothing is done when there is no file or it holds no descriptor.
  if (!file_ || file_->fd < 0) {
    return;
  }
  // A file whose write failed is discarded rather than published half-written.
  if (!file_output_->ok()) {
    discard_report_file(*file_);
    return;
  }
  // A failed publish is reported on stderr and makes ok() return false.
  if (const std::optional<std::string> error = publish_report_file(*file_)) {
    say_error(*error);
    file_published_ = false;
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
// From here on, every output buffers its writes in held_ until run_finished.
void Reports::hold_writes() {
  for (const auto& output : outputs_) {
    output->hold_in(&held_);
  }
}

void Reports::run_finished(const RunSummary& summary) {
  // Held lines are written out before the final events, so the summary follows them; each output
  // then writes directly again.
  held_.write_all_held();
  for (const auto& output : outputs_) {
    output->hold_in(nullptr);
  }
  for (const auto& reporter : reporters_) {
    reporter->run_finished(summary);
  }
  publish_file();
}

bool Reports::ok() const {
  for (const auto& output : outputs_) {
    if (!output->ok()) {
      return false;
    }
  }
  // Every output must have written fully, and the file, if any, must have been published.
  return file_published_;
}

}  // namespace quillmere_test_harness::detail
