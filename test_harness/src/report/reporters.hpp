#pragma once

// The reports a command line asks for and where each goes: the console report to stdout, or to
// -o; beside a JUnit or JSON report it goes to stdout when the other goes to -o, and to stderr
// when the other goes to stdout. Without workers nothing stands between a test and stdout: when
// the other report goes there, it goes to a copy of stdout, and stdout itself to stderr for the
// run. Notes (a slow test) go to stderr. Every event reaches every report. The file -o names is
// written beside its path and put there whole when the run has finished (platform.hpp), so a
// killed run leaves none.

#include "platform.hpp"
#include "report_output.hpp"
#include "report_request.hpp"
#include "reporter.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere_test_harness::detail {

class Reports final : public Reporter {
 public:
  // The reports, their files open, or why they cannot be written.
  static std::variant<std::unique_ptr<Reports>, std::string> open(const ReportRequest& request);
  ~Reports() override;
  Reports(const Reports&) = delete;
  Reports& operator=(const Reports&) = delete;

  void run_started(const RunStart& start) override;
  void test_started(const TestDescription& test) override;
  void test_slow(const TestDescription& test, double seconds) override;
  void test_finished(const TestRecord& record) override;
  void run_finished(const RunSummary& summary) override;

  // From now until the run has finished, what the reports write waits for write_held(): for a
  // run with workers, where no test's crash can take it along.
  void hold_writes();
  void write_held() { held_.write_all_held(); }

  // Every write reached its place, and the file its path.
  [[nodiscard]] bool ok() const;
  // The JUnit or JSON report goes to stdout: what tests write must not.
  [[nodiscard]] bool stdout_carries_report() const { return stdout_carries_report_; }
  // The reports' own descriptors, which no worker may hold.
  [[nodiscard]] const std::vector<int>& private_fds() const { return private_fds_; }

 private:
  Reports() = default;
  static std::variant<std::unique_ptr<Reports>, std::string> open_gtest(const GTestRun& run);
  void publish_file();

  std::vector<std::unique_ptr<ReportOutput>> outputs_;
  HeldWrites held_;
  std::vector<std::unique_ptr<Reporter>> reporters_;
  std::optional<ReportFile> file_;  // -o's, put at its path when the run has finished
  ReportOutput* file_output_ = nullptr;
  bool file_published_ = true;
  int stdout_copy_ = -1;
  std::vector<int> private_fds_;
  bool stdout_carries_report_ = false;
};

}  // namespace quillmere_test_harness::detail
