/*
 * Builds the console report's text and writes it to two ReportOutput sinks: out_ gets the run's
 * opening lines, each test's block and the closing lines, and notes_ gets the slow-test notes.
 * test_finished renders one block per record through verdict_block as records arrive. run_finished
 * counts every record's verdict and writes any interruption line, the failed-test list and the
 * closing line in one write. Test-supplied strings go through safe_text before they are added.
 */
#include "console_reporter.hpp"

#include "text_safety.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace quillmere_test_harness::detail {
namespace {

// Puts `indent` before each line and ends every line with a newline, even when the text has none;
// a trailing newline adds no empty line. Example: "a\nb" with "  " gives "  a\n  b\n"; empty text
// gives "".
std::string indented(std::string_view text, std::string_view indent) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.append(indent).append(text.substr(0, end)).append(1, '\n');
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return out;
}

// The zeroed 17th byte stays the terminator, since to_chars writes at most 16 hex digits for a
// 64-bit value. Example: 255 gives "255 (0xff)".
std::string integer_with_hex(std::uint64_t value) {
  std::array<char, 17> hex{};
  static_cast<void>(std::to_chars(hex.data(), hex.data() + 16, value, 16));
  return std::to_string(value) + " (0x" + hex.data() + ')';
}

std::string position(const Failure& failure) {
  return safe_text(failure.file) + ':' + std::to_string(failure.line);
}

std::string failure_text(const Failure& failure) {
  std::string out = "  " + position(failure) + ": " + safe_text(failure.message) + '\n';
  if (failure.equality) {
    out += "    failed equality: " + safe_text(failure.equality->expression) + '\n';
    out += "      left:  " + integer_with_hex(failure.equality->left) + '\n';
    out += "      right: " + integer_with_hex(failure.equality->right) + '\n';
  }
  if (!failure.details.empty()) {
    out += indented(safe_text(failure.details), "    ");
  }
  return out;
}

std::string captured(std::string_view label, const std::string& text) {
  if (text.empty()) {
    return {};
  }
  return "  captured " + std::string{label} + ":\n" + indented(safe_text(text), "    ");
}

// "?" is reached only if `verdict` holds a value outside the listed enumerators.
const char* verdict_word(const TestRecord& record) {
  switch (record.verdict) {
    case Verdict::Passed:
      return "ok";
    case Verdict::Failed:
      return "FAILED";
    case Verdict::Skipped:
      return "skipped";
    case Verdict::Interrupted:
      return "interrupted";
    case Verdict::NotRun:
      return "not run";
  }
  return "?";
}

// For a timed-out test, the last failure's message (such as "TIMED OUT after 5 s") replaces the
// verdict word. That failure is then left out of the list below, so it is not shown twice.
std::string verdict_block(const TestRecord& record, const ConsoleSettings& settings) {
  std::string out = "test " + std::string{record.test->name} + " ... ";
  const bool timed_out =
      !record.failures.empty() && record.failures.back().kind == FailureKind::TimedOut;
  if (timed_out) {
    out += record.failures.back().message + '\n';
  } else {
    out += verdict_word(record);
    if (record.verdict == Verdict::Skipped) {
      out += ": " + safe_text(record.skip_reason);
    }
    out += '\n';
  }
  if (settings.show_passing_checks) {
    for (const std::string& check : record.passed_checks) {
      out += "  passed: " + safe_text(check) + '\n';
    }
  }
  for (const Failure& failure : record.failures) {
    if (!(timed_out && &failure == &record.failures.back())) {
      out += failure_text(failure);
    }
  }
  // Captured output is shown for failed and interrupted tests, or for every test with
  // --show-output.
  const bool shows_output = record.verdict == Verdict::Failed ||
                            record.verdict == Verdict::Interrupted || settings.show_output;
  if (shows_output) {
    out += captured("stdout", record.captured_stdout);
    out += captured("stderr", record.captured_stderr);
  }
  return out;
}

struct Counts {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t interrupted = 0;
  std::size_t not_run = 0;
};

// The verdict's integer value indexes COUNTER, so a new Verdict enumerator needs a matching entry
// here, or the index goes past the array.
Counts count(const std::vector<TestRecord>& records) {
  // In the order of Verdict's enumerators.
  constexpr std::array<std::size_t Counts::*, 5> COUNTER{
      &Counts::passed, &Counts::failed, &Counts::skipped, &Counts::interrupted, &Counts::not_run};
  Counts counts;
  for (const TestRecord& record : records) {
    ++(counts.*COUNTER[static_cast<std::size_t>(record.verdict)]);
  }
  return counts;
}

// "failed tests:" and each failed test with its first failure; empty when none failed.
std::string failure_list(const std::vector<TestRecord>& records) {
  std::string out;
  for (const TestRecord& record : records) {
    if (record.verdict == Verdict::Failed) {
      // front() requires every Failed record to carry at least one failure.
      const Failure& first = record.failures.front();
      out += "  " + std::string{record.test->name} + "\n    " + position(first) + ": " +
             safe_text(first.message) + '\n';
    }
  }
  // The leading blank line sets the list apart from the last verdict block.
  return out.empty() ? out : "\nfailed tests:\n" + out;
}

// "N passed, N failed", then ", N skipped", ", N interrupted", ", N not run" where not zero.
std::string closing_line(const Counts& counts) {
  std::string line =
      std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed";
  // The lambda appends to `line` by reference, so the calls' order fixes the order of the parts.
  const auto add = [&](std::size_t n, const char* what) {
    if (n != 0) {
      line += ", " + std::to_string(n) + ' ' + what;
    }
  };
  add(counts.skipped, "skipped");
  add(counts.interrupted, "interrupted");
  add(counts.not_run, "not run");
  return line + '\n';
}

// The run's first line without workers, before any test's output.
constexpr const char* IN_PROCESS_NOTICE =
    "running every test in this process: a test that crashes, exits or hangs ends the run; "
    "output is not captured and there are no timeouts\n";

// %g drops trailing zeros: 2.5 gives "2.5 s" and 30 gives "30 s".
std::string seconds_words(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return std::string{text} + " s";
}

}  // namespace

// The in-process notice comes before the seed line, so it is the run's first line.
void ConsoleReporter::run_started(const RunStart& start) {
  if (start.in_process) {
    out_.write(IN_PROCESS_NOTICE);
  }
  if (start.announced_seed) {
    const std::string seed = std::to_string(*start.announced_seed);
    out_.write("shuffled with seed " + seed + "; replay this order with --order rand --rng-seed " +
               seed + '\n');
  }
}

// The note goes to notes_, not out_, so it stays out of the main report.
void ConsoleReporter::test_slow(const TestDescription& test, double seconds) {
  notes_.write("note: " +
               safe_text("test " + std::string{test.name} + " has been running for over " +
                         seconds_words(seconds)) +
               '\n');
}

// Under Verbosity::Quiet only failed and interrupted tests get a block.
void ConsoleReporter::test_finished(const TestRecord& record) {
  const bool failed = record.verdict == Verdict::Failed || record.verdict == Verdict::Interrupted;
  if (failed || settings_.verbosity != Verbosity::Quiet) {
    out_.write(verdict_block(record, settings_));
  }
}

void ConsoleReporter::run_finished(const RunSummary& summary) {
  const Counts counts = count(summary.records);
  std::string closing;
  if (summary.interruption) {
    // Only passed and failed records count as finished. Skipped, interrupted and not-run records
    // are left out of this number.
    const std::size_t finished = counts.passed + counts.failed;
    closing += "\ninterrupted by " + summary.interruption->name + ": " + std::to_string(finished) +
               " of " + std::to_string(summary.selected) + " selected tests finished\n";
  }
  // Quiet runs skip the failed-test list but still get the interruption line and the closing line.
  if (settings_.verbosity != Verbosity::Quiet) {
    closing += failure_list(summary.records);
  }
  out_.write(closing + closing_line(counts));
}

}  // namespace quillmere_test_harness::detail
