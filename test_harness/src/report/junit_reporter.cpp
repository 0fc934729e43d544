#include "junit_reporter.hpp"

#include "failure_text.hpp"
#include "report_bounds.hpp"
#include "text_safety.hpp"

#include <cstdio>

namespace quillmere_test_harness::detail {
namespace {

// safe_text() leaves only characters XML 1.0 can hold; markup is escaped here, and in
// attributes newlines and tabs are kept as character references.
std::string escaped(std::string_view raw, bool attribute) {
  const std::string text = safe_text(raw);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

bool is_error(FailureKind kind) {
  return kind != FailureKind::Check && kind != FailureKind::StateLeft &&
         kind != FailureKind::Leaked;
}

// The failure that names a try's <failure> or <error>: the first error, else the first.
const Failure& leading(const std::vector<Failure>& failures) {
  for (const Failure& failure : failures) {
    if (is_error(failure.kind)) {
      return failure;
    }
  }
  return failures.front();
}

// libxml2, and the tools made on it, refuse a text node past 10,000,000 bytes unless told to
// take huge ones ("huge text node"): an element's text, its entities read, is the safe text of
// what it holds. The longest is a try's failures: the bound on them, what the few failures kept
// past it add (the first, a changed state, processes left, the cause of an end), and the lines
// the harness writes about them keep it far below. Captured output and messages are bounded by
// SHOWN_TEXT_LIMIT.
constexpr std::size_t LIBXML2_TEXT_NODE_LIMIT = 10'000'000;
static_assert(SHOWN_FAILURES_LIMIT + 8 * SHOWN_PAST_THE_BOUND + 4096 < LIBXML2_TEXT_NODE_LIMIT,
              "a try's failures, with those always kept past the bound, fit in one text node");

// One try's outcome as an element: <failure> or <error> for the last, and for the tries before
// it <flakyFailure>/<flakyError> when the test then passed, <rerunFailure>/<rerunError> when it
// did not, as the readers of rerun reports expect. Earlier tries carry their own output; the last
// names the try the run did not start, if any.
std::string outcome_element(const std::vector<Failure>& failures, std::uint64_t not_shown,
                            std::string_view prefix, const std::string& out, const std::string& err,
                            const std::string& retry_dropped = {}) {
  const Failure& lead = leading(failures);
  const bool error = is_error(lead.kind);
  std::string element{prefix};
  element += prefix.empty() ? (error ? "error" : "failure") : (error ? "Error" : "Failure");
  std::string text = escaped(failures_text(failures, not_shown), false);
  if (!retry_dropped.empty()) {
    text += escaped("try again not run: " + retry_dropped + '\n', false);
  }
  if (!out.empty()) {
    text += "<system-out>" + escaped(out, false) + "</system-out>";
  }
  if (!err.empty()) {
    text += "<system-err>" + escaped(err, false) + "</system-err>";
  }
  return "      <" + element + " message=\"" + escaped(lead.message, true) + "\" type=\"" +
         kind_word(lead.kind) + "\">" + text + "</" + element + ">\n";
}

// The test's captured output; <system-out> even when empty if `always_out`.
std::string output_elements(const TestRecord& record, bool always_out) {
  std::string out;
  if (always_out || !record.captured_stdout.empty()) {
    out += "      <system-out>" + escaped(record.captured_stdout, false) + "</system-out>\n";
  }
  if (!record.captured_stderr.empty()) {
    out += "      <system-err>" + escaped(record.captured_stderr, false) + "</system-err>\n";
  }
  return out;
}

std::string testcase(const TestRecord& record) {
  const TestDescription& test = *record.test;
  std::string out = "    <testcase classname=\"" + escaped(group_of(test.name), true) +
                    "\" name=\"" + escaped(function_of(test.name), true) + "\" file=\"" +
                    escaped(test.source_file, true) + "\" line=\"" +
                    std::to_string(test.start_line) + "\" time=\"" + seconds_text(record.seconds) +
                    "\">\n";
  if (record.verdict == Verdict::Skipped || record.verdict == Verdict::NotRun) {
    out += "      <skipped message=\"" + escaped(record.skip_reason, true) + "\"/>\n";
  } else if (!record.failures.empty()) {
    out += outcome_element(record.failures, record.failures_not_shown, "", {}, {},
                           record.retry_dropped);
  }
  // A reader that takes a case's first child for its verdict must meet a pass before a flaky
  // test's failed tries: its passing try's output comes first, empty or not.
  const bool flaky = is_flaky(record);
  if (flaky) {
    out += output_elements(record, true);
  }
  for (const FailedTry& earlier : record.earlier_tries) {
    if (!earlier.failures.empty()) {
      out +=
          outcome_element(earlier.failures, earlier.failures_not_shown, flaky ? "flaky" : "rerun",
                          earlier.captured_stdout, earlier.captured_stderr);
    }
  }
  if (!flaky) {
    out += output_elements(record, false);
  }
  return out + "    </testcase>\n";
}

// A run error stands as a case of its own, so that a dashboard that counts only cases counts it.
std::string run_error_case(std::string_view suite, std::size_t number, const std::string& error) {
  return "    <testcase classname=\"" + escaped(suite, true) + "\" name=\"run error " +
         std::to_string(number) + "\" time=\"" + seconds_text(0.0) +
         "\">\n      <error message=\"" + escaped(error, true) + "\" type=\"run\">" +
         escaped(error, false) + "\n</error>\n    </testcase>\n";
}

}  // namespace

std::string_view group_of(std::string_view name) noexcept {
  const std::size_t last = name.rfind("::");
  return last == std::string_view::npos ? std::string_view{} : name.substr(0, last);
}

std::string_view function_of(std::string_view name) noexcept {
  const std::size_t last = name.rfind("::");
  return last == std::string_view::npos ? name : name.substr(last + 2);
}

std::string junit_document(std::string_view suite, const RunSummary& summary) {
  const Tally& tally = summary.tally;
  // Which failed tests JUnit calls errors is the one split the tally does not make.
  std::size_t test_errors = 0;
  std::string cases;
  for (const TestRecord& record : summary.records) {
    const bool did_not_pass =
        record.verdict == Verdict::Failed || record.verdict == Verdict::Interrupted;
    if (did_not_pass && !record.failures.empty() && is_error(leading(record.failures).kind)) {
      ++test_errors;
    }
    cases += testcase(record);
  }
  for (std::size_t k = 0; k < summary.errors.size(); ++k) {
    cases += run_error_case(suite, k + 1, summary.errors[k]);
  }
  const std::size_t tests = tally.passed + tally.failed + tally.skipped + tally.interrupted +
                            tally.not_run + tally.run_errors;
  const std::string attributes = "name=\"" + escaped(suite, true) + "\" tests=\"" +
                                 std::to_string(tests) + "\" failures=\"" +
                                 std::to_string(tally.failed + tally.interrupted - test_errors) +
                                 "\" errors=\"" + std::to_string(test_errors + tally.run_errors) +
                                 "\" skipped=\"" + std::to_string(tally.skipped + tally.not_run) +
                                 "\" time=\"" + seconds_text(summary.seconds) + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " + attributes +
         ">\n  <testsuite " + attributes + ">\n" + cases + "  </testsuite>\n</testsuites>\n";
}

}  // namespace quillmere_test_harness::detail
