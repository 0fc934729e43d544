/*
 * Builds the JUnit XML report as a single string. head writes the XML declaration and one
 * attribute set, taken from counts summed over the records, on both the testsuites and the
 * testsuite element. Then comes one testcase per record, then TAIL. A test name is split at its
 * last "::" into classname and name. junit_crash_parts builds the same document in pieces around a
 * crash cause, with the crashed test already counted.
 */
#include "junit_report.hpp"

#include <cstdio>

namespace quillmere_test_harness::detail {
namespace {

// Text and attribute values: markup escaped, control characters other than tab and newline
// dropped (XML 1.0 cannot hold them), newlines kept as character references in attributes.
std::string escaped(std::string_view text, bool attribute) {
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
        // The cast keeps bytes 0x80 and above, such as UTF-8 sequences, which a signed char would
        // make negative and drop. Other control bytes vanish: "a\x01b" becomes "ab".
        if (static_cast<unsigned char>(c) >= 0x20) {
          out += c;
        }
    }
  }
  return out;
}

std::string seconds_text(double seconds) {
  char text[32];
  // Six decimals: 0.25 seconds is written as "0.250000".
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

std::string testcase_open(const TestDescription& test, double seconds) {
  // For "net::tcp::connects" the classname is "net::tcp" and the name is "connects". A name
  // without "::" gets an empty classname.
  return "    <testcase classname=\"" + escaped(group_of(test.name), true) + "\" name=\"" +
         escaped(function_of(test.name), true) + "\" file=\"" + escaped(test.source_file, true) +
         "\" line=\"" + std::to_string(test.start_line) + "\" time=\"" + seconds_text(seconds) +
         "\">\n";
}

std::string testcase(const TestRecord& record) {
  std::string out = testcase_open(*record.test, record.seconds);
  if (record.verdict == Verdict::Skipped) {
    out += "      <skipped message=\"" + escaped(record.skip_reason, true) + "\"/>\n";
  } else if (record.verdict == Verdict::Failed) {
    // A single failure with is_error makes the whole element an <error> of type "exception";
    // otherwise it is a <failure> of type "check". The body lists every failure as file:line:
    // report, but the message attribute takes only the first failure, so a Failed record must hold
    // at least one.
    bool is_error = false;
    std::string text;
    for (const Failure& failure : record.failures) {
      is_error = is_error || failure.is_error;
      text += failure.file + ':' + std::to_string(failure.line) + ": " + failure.report + '\n';
    }
    const char* element = is_error ? "error" : "failure";
    const char* type = is_error ? "exception" : "check";
    out += std::string{"      <"} + element + " message=\"" +
           escaped(record.failures.front().message, true) + "\" type=\"" + type + "\">" +
           escaped(text, false) + "</" + element + ">\n";
  }
  return out + "    </testcase>\n";
}

struct Counts {
  std::size_t tests = 0;
  std::size_t failures = 0;
  std::size_t errors = 0;
  std::size_t skipped = 0;
  double seconds = 0.0;
};

Counts count(const std::vector<TestRecord>& records) {
  Counts counts;
  for (const TestRecord& record : records) {
    ++counts.tests;
    counts.seconds += record.seconds;
    if (record.verdict == Verdict::Skipped) {
      ++counts.skipped;
    } else if (record.verdict == Verdict::Failed) {
      bool is_error = false;
      for (const Failure& failure : record.failures) {
        is_error = is_error || failure.is_error;
      }
      // Errors and failures are decided by the same is_error rule as in testcase, so the head
      // agrees with the elements. Verdicts other than Skipped and Failed count only in tests.
      ++(is_error ? counts.errors : counts.failures);
    }
  }
  return counts;
}

std::string head(std::string_view suite, const Counts& counts) {
  const std::string attributes =
      "name=\"" + escaped(suite, true) + "\" tests=\"" + std::to_string(counts.tests) +
      "\" failures=\"" + std::to_string(counts.failures) + "\" errors=\"" +
      std::to_string(counts.errors) + "\" skipped=\"" + std::to_string(counts.skipped) +
      "\" time=\"" + seconds_text(counts.seconds) + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " + attributes +
         ">\n  <testsuite " + attributes + ">\n";
}

constexpr std::string_view TAIL = "  </testsuite>\n</testsuites>\n";

}  // namespace

std::string_view group_of(std::string_view name) noexcept {
  const std::size_t last = name.rfind("::");
  return last == std::string_view::npos ? std::string_view{} : name.substr(0, last);
}

std::string_view function_of(std::string_view name) noexcept {
  const std::size_t last = name.rfind("::");
  return last == std::string_view::npos ? name : name.substr(last + 2);
}

std::string junit_document(std::string_view suite, const std::vector<TestRecord>& records) {
  std::string out = head(suite, count(records));
  for (const TestRecord& record : records) {
    out += testcase(record);
  }
  return out += TAIL;
}

JUnitCrashParts junit_crash_parts(std::string_view suite, const std::vector<TestRecord>& records,
                                  const TestDescription& running) {
  // The running test is counted as one more test and one more error before the head is written, so
  // the head already matches the finished document.
  Counts counts = count(records);
  ++counts.tests;
  ++counts.errors;
  JUnitCrashParts parts;
  parts.before_cause = head(suite, counts);
  for (const TestRecord& record : records) {
    parts.before_cause += testcase(record);
  }
  // The message attribute is left open here. What goes between before_cause and between_causes,
  // and after between_causes, is inserted without escaping, so it must already be escaped.
  // between_causes closes the attribute and starts the element text with the test's file:line.
  parts.before_cause += testcase_open(running, 0.0) + "      <error message=\"";
  parts.between_causes = "\" type=\"crash\">" + std::string{running.source_file} + ':' +
                         std::to_string(running.start_line) + ": ";
  parts.after_cause = "</error>\n    </testcase>\n" + std::string{TAIL};
  return parts;
}

}  // namespace quillmere_test_harness::detail
