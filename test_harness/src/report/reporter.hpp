#pragma once

// A report of a run, told as the run goes: started, each test started and finished, finished.
// The run calls this interface and never a format; each format is one class behind it
// (console_reporter.hpp, junit_reporter.hpp, json_reporter.hpp), and reporters.hpp hands every
// event to each report the run asked for.

#include "run_record.hpp"
#include "tally.hpp"
#include "test_events.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::detail {

struct RunStart {
  std::string_view program;  // the executable's file name: the JUnit suite's name
  std::size_t selected;      // tests to run
  bool in_process;           // the run without workers
  std::optional<std::uint64_t> announced_seed;  // a shuffle's fresh seed, to replay it
  std::size_t skipped = 0;  // tests reported skipped: selected by a pattern, never run
};

struct RunSummary {
  const std::vector<TestRecord>& records;  // every reported test, in table order
  const Tally& tally;                      // the records' counts and the run's errors
  std::size_t selected;
  const std::optional<Interruption>& interruption;
  const std::vector<std::string>& errors;  // what went wrong outside any test, as said on stderr
  double seconds;                          // the run's wall time
  std::size_t filtered_out = 0;            // the table's tests the run does not report
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void run_started(const RunStart& start) = 0;
  virtual void test_started(const TestDescription& test) = 0;
  virtual void test_slow(const TestDescription& test, double seconds) = 0;
  virtual void test_finished(const TestRecord& record) = 0;
  virtual void run_finished(const RunSummary& summary) = 0;
};

}  // namespace quillmere_test_harness::detail
