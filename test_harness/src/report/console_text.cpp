/*
 * Builds the console report's strings. verdict_block composes a test's line from verdict_words, an
 * optional time mark and a SLOW tag, then adds the passed checks, earlier tries, failures, retry
 * note and captured output; test_lists, interruption_line and closing_lines make the end of the
 * run. Text that came from a test goes through safe_text before it is joined in, and colour codes
 * are added only by tinted, around single words.
 */
#include "console_text.hpp"

#include "report_bounds.hpp"
#include "text_safety.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

namespace quillmere_test_harness::detail {
namespace {

enum class Tint : std::uint8_t { None, Green, Red, Yellow };

// Without colour, or for Tint::None, the word is returned as is; otherwise it is wrapped in an SGR
// foreground code (32 green, 31 red, 33 yellow) and a reset, so the colour stops after the word.
std::string tinted(std::string_view word, Tint tint, const ConsoleStyle& style) {
  if (!style.color || tint == Tint::None) {
    return std::string{word};
  }
  std::string out = tint == Tint::Green ? "\x1b[32m" : tint == Tint::Red ? "\x1b[31m" : "\x1b[33m";
  out.append(word).append("\x1b[0m");
  return out;
}

// Prefixes each line with `indent` and ends every line with a newline, adding one to a last line
// that had none: "a\nb" with "  " gives "  a\n  b\n", and an empty text gives an empty string.
std::string indented(std::string_view text, std::string_view indent) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.append(indent).append(text.substr(0, end)).append(1, '\n');
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return out;
}

// A 64-bit value has at most 16 hex digits, so to_chars always fits in the first 16 chars and the
// zeroed 17th stays the terminator; 255 gives "255 (0xff)".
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

// "  [N more failures not shown]", or nothing.
std::string not_shown_line(std::uint64_t count, std::string_view what) {
  if (count == 0) {
    return {};
  }
  return "  " + not_shown_words(count, what) + '\n';
}

std::string captured(std::string_view label, const std::string& text) {
  // An empty capture adds nothing, not even its label.
  if (text.empty()) {
    return {};
  }
  return "  captured " + std::string{label} + ":\n" + indented(safe_text(text), "    ");
}

// " <0.001s>", as libtest shows a test's time.
std::string time_mark(double seconds) {
  char text[32];
  // snprintf truncates to the buffer if a huge value would not fit.
  std::snprintf(text, sizeof text, " <%.3fs>", seconds);
  return text;
}

// The earlier tries plus the record's own final try: two earlier tries make 3.
std::size_t tries_of(const TestRecord& record) {
  return record.earlier_tries.size() + 1;
}

// The verdict as the line shows it: its word, coloured, and what qualifies it.
std::string verdict_words(const TestRecord& record, const ConsoleStyle& style) {
  // A timeout is recorded as the last failure, of kind TimedOut; its message then stands in for
  // FAILED on the verdict line, and verdict_block leaves that failure out of the list below.
  const bool timed_out =
      !record.failures.empty() && record.failures.back().kind == FailureKind::TimedOut;
  switch (record.verdict) {
    case Verdict::Passed:
      if (is_flaky(record)) {
        // The passing try is the last one, so its number and the total are both tries_of: two
        // earlier tries read "passed on try 3 of 3".
        return tinted("FLAKY", Tint::Yellow, style) + ": passed on try " +
               std::to_string(tries_of(record)) + " of " + std::to_string(tries_of(record));
      }
      return tinted("ok", Tint::Green, style);
    case Verdict::Failed: {
      std::string words = timed_out
                              ? tinted(safe_text(record.failures.back().message), Tint::Red, style)
                              : tinted("FAILED", Tint::Red, style);
      if (!record.earlier_tries.empty()) {
        words += " (" + std::to_string(tries_of(record)) + " tries)";
      }
      return words;
    }
    case Verdict::Skipped:
      return tinted("skipped", Tint::Yellow, style) + ": " + safe_text(record.skip_reason);
    case Verdict::Interrupted:
      return tinted("interrupted", Tint::Yellow, style);
    case Verdict::NotRun:
      return tinted("not run", Tint::Yellow, style);
  }
  // Reached only by a Verdict value the switch does not name.
  return "?";
}

// The first failure of each earlier try, a line each.
std::string earlier_tries_text(const TestRecord& record) {
  std::string out;
  const std::string total = std::to_string(tries_of(record));
  // Tries are numbered from 1 against a total that includes the final try, so two earlier tries
  // read "try 1 of 3" and "try 2 of 3"; a try with no recorded failure shows just "failed".
  for (std::size_t k = 0; k < record.earlier_tries.size(); ++k) {
    const FailedTry& earlier = record.earlier_tries[k];
    out += "  try " + std::to_string(k + 1) + " of " + total + ": ";
    out += earlier.failures.empty() ? "failed\n"
                                    : position(earlier.failures.front()) + ": " +
                                          safe_text(earlier.failures.front().message) + '\n';
  }
  return out;
}

}  // namespace

std::string verdict_block(const TestRecord& record, const ConsoleStyle& style) {
  std::string out = "test " + safe_text(record.test->name) + " ... " + verdict_words(record, style);
  // Only passed and failed tests carry a time mark; skipped, interrupted and not-run ones get
  // none, even with style.times.
  const bool ran = record.verdict == Verdict::Passed || record.verdict == Verdict::Failed;
  if (style.times && ran) {
    out += time_mark(record.seconds);
  }
  if (record.slow) {
    out.append(" ").append(tinted("SLOW", Tint::Yellow, style));
    out.append(" (past ").append(seconds_words(style.slow_seconds)).append(")");
  }
  out += '\n';
  // Passed checks are shown only with -s, followed by the count a bound dropped.
  if (style.show_passing_checks) {
    for (const std::string& check : record.passed_checks) {
      out += "  passed: " + safe_text(check) + '\n';
    }
    out += not_shown_line(record.passed_checks_not_shown, "passed checks");
  }
  out += earlier_tries_text(record);
  const bool timed_out =
      !record.failures.empty() && record.failures.back().kind == FailureKind::TimedOut;
  for (const Failure& failure : record.failures) {
    // Compares addresses so that only the last element is left out when it is the timeout already
    // shown on the verdict line; an equal failure earlier in the list still prints.
    if (!(timed_out && &failure == &record.failures.back())) {
      out += failure_text(failure);
    }
  }
  out += not_shown_line(record.failures_not_shown, "failures");
  if (!record.retry_dropped.empty()) {
    out += "  try again not run: " + safe_text(record.retry_dropped) + '\n';
  }
  // Captured output is shown for failed and interrupted tests always, and for others only with
  // --show-output.
  const bool shows_output = record.verdict == Verdict::Failed ||
                            record.verdict == Verdict::Interrupted || style.show_output;
  if (shows_output) {
    out += captured("stdout", record.captured_stdout);
    out += captured("stderr", record.captured_stderr);
  }
  return out;
}

// Builds both lists in one pass over the records in their given order; a failed test shows its
// first failure's position and message, and each heading, after a blank line, appears only over a
// non-empty list.
std::string test_lists(const std::vector<TestRecord>& records) {
  std::string failed;
  std::string flaky;
  for (const TestRecord& record : records) {
    if (record.verdict == Verdict::Failed) {
      const Failure& first = record.failures.front();
      failed += "  " + safe_text(record.test->name) + "\n    " + position(first) + ": " +
                safe_text(first.message) + '\n';
    } else if (is_flaky(record)) {
      flaky += "  " + safe_text(record.test->name) + "\n    passed on try " +
               std::to_string(tries_of(record)) + " of " + std::to_string(tries_of(record)) + '\n';
    }
  }
  return (failed.empty() ? "" : "\nfailed tests:\n" + failed) +
         (flaky.empty() ? "" : "\nflaky tests:\n" + flaky);
}

std::string interruption_line(const Tally& tally, std::size_t selected,
                              const std::optional<Interruption>& interruption) {
  if (!interruption) {
    return {};
  }
  // The leading newline sets the line apart from the verdict blocks above it.
  return "\ninterrupted by " + interruption->name + ": " + std::to_string(tally.finished()) +
         " of " + std::to_string(selected) + " selected tests finished\n";
}

// Passed and failed are printed even at zero; the other counts follow in fixed order only when
// non-zero, and only "run error" is made singular. For example, 4 passed, 0 failed and 1 skipped
// give "4 passed, 0 failed, 1 skipped".
std::string closing_lines(const Tally& tally, double seconds) {
  std::string out;
  char time[48];
  // %.2f rounds the time to hundredths: 1.234 gives "finished in 1.23 s".
  std::snprintf(time, sizeof time, "finished in %.2f s\n", seconds);
  out += time;
  out += std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) + " failed";
  const std::array<std::pair<std::size_t, const char*>, 4> others{{
      {tally.skipped, " skipped"},
      {tally.interrupted, " interrupted"},
      {tally.not_run, " not run"},
      {tally.run_errors, tally.run_errors == 1 ? " run error" : " run errors"},
  }};
  for (const auto& [count, words] : others) {
    if (count != 0) {
      out += ", " + std::to_string(count) + words;
    }
  }
  return out + '\n';
}

}  // namespace quillmere_test_harness::detail
