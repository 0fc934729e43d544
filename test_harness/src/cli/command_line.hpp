#pragma once

// The test executable's command line:
//
//   PROGRAM [options] [pattern ...]
//
// Each pattern selects tests by name (selection.hpp): several select their union, less what
// their exclusions take away. The options are listed by help_text(). An option's value follows
// it as the next argument or after '=' (--timeout=5); short options take theirs as the next
// argument (-j 2).

#include "report_request.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere_test_harness::detail {

enum class RunOrder : std::uint8_t { Table, Random };
// What a worker runs: test after test, or one test in a process of its own.
enum class Isolation : std::uint8_t { Worker, Test };
// Which entries marked ignored a run treats as selectable.
enum class IgnoredEntries : std::uint8_t { Skip, Only, Include };
// What a pattern's term without a wildcard must match: a part of the name, or all of it
// (--exact).
enum class PlainTerms : std::uint8_t { Substring, WholeName };

inline constexpr double DEFAULT_TIMEOUT_SECONDS = 60.0;
inline constexpr double DEFAULT_SLOW_SECONDS = 10.0;
inline constexpr unsigned DEFAULT_JOBS = 1;
inline constexpr unsigned MAX_JOBS = 256;
inline constexpr unsigned MAX_RETRIES = 100;

// One of N shares of the selection: count takes every N-th test in table order from the K-th,
// hash the tests whose name hashes to K (stable as tests are added). K counts from 1.
struct Partition {
  enum class Kind : std::uint8_t { Count, Hash };
  Kind kind;
  unsigned index;
  unsigned total;
  bool operator==(const Partition&) const = default;
};

// Every field has an initializer, so that a designated initializer may name only the fields it
// changes without a warning for the others.
struct Options {
  std::vector<std::string> patterns = {};
  bool help = false;
  bool list_tests = false;       // --list-tests: names, and positions with -v high
  bool list_names_only = false;  // --list-test-names-only
  Verbosity verbosity = Verbosity::Normal;
  ReportFormat report_format = ReportFormat::Console;
  std::string output_file = {};                  // -o; empty: standard output
  JsonEvents json_events = JsonEvents::Libtest;  // --json-extra-events: WithExtra
  RunOrder order = RunOrder::Table;
  std::optional<std::uint64_t> seed = {};
  bool show_passing_checks = false;  // -s
  bool require_checks = false;       // -w NoAssertions
  IgnoredEntries ignored = IgnoredEntries::Skip;
  PlainTerms plain_terms = PlainTerms::Substring;
  double timeout_seconds = DEFAULT_TIMEOUT_SECONDS;  // 0: none
  double slow_seconds = DEFAULT_SLOW_SECONDS;        // 0: no notice
  unsigned jobs = DEFAULT_JOBS;
  Isolation isolation = Isolation::Worker;
  bool show_output = false;  // --show-output: captured output of passing tests too
  bool no_capture = false;   // --nocapture: tests write straight to the run's stdout and stderr
  bool in_process = false;   // --in-process: no workers (in_process.hpp)
  ColorChoice color = ColorChoice::Auto;
  bool report_time = false;  // --report-time: each verdict with its time (so does -v high)
  bool fail_fast = false;    // --fail-fast: no test starts after one has failed
  unsigned retries = 0;      // --retries: a failed test runs again, up to this many times
  std::optional<Partition> partition = {};

  bool operator==(const Options&) const = default;
};

// The options, or the reason the command line cannot be used.
std::variant<Options, std::string> parse_command_line(std::span<char* const> arguments);

std::string help_text(std::string_view program);

}  // namespace quillmere_test_harness::detail
