#pragma once

// What a run asks of its reports: which format beside the console's, where it goes, and how the
// console report looks. The command line fills it in (command_line.hpp).

#include <cstdint>
#include <string>

namespace quillmere_test_harness::detail {

struct GTestRun;  // gtest_plan.hpp

enum class Verbosity : std::uint8_t { Quiet, Normal, High };
enum class ReportFormat : std::uint8_t { Console, JUnit, Json };
// Whether the console report is coloured: auto colours a terminal unless NO_COLOR is set, and
// CLICOLOR_FORCE forces it.
enum class ColorChoice : std::uint8_t { Auto, Always, Never };
// The kinds of event the JSON report writes: libtest's alone, which a reader that knows no
// other takes, or also those libtest lacks (a slow test's note).
enum class JsonEvents : std::uint8_t { Libtest, WithExtra };

struct ReportRequest {
  ReportFormat format = ReportFormat::Console;
  std::string output_file = {};  // empty: standard output
  Verbosity verbosity = Verbosity::Normal;
  ColorChoice color = ColorChoice::Auto;
  bool times = false;                // each verdict with its time
  bool show_passing_checks = false;  // -s
  bool show_output = false;          // captured output of passing tests too
  double slow_seconds = 0.0;         // what a note of a slow test says
  bool in_process = false;  // nothing stands between a test and stdout: the report keeps a copy
  JsonEvents json_events = JsonEvents::Libtest;
  // A run in the GoogleTest dialect: its reports are GoogleTest's layouts alone, the console's on
  // stdout and the file --gtest_output names (the fields above are not read).
  const GTestRun* gtest = nullptr;
};

}  // namespace quillmere_test_harness::detail
