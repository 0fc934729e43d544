/*
 * Builds the XML or JSON report file of a GoogleTest-dialect run, and the --gtest_list_tests
 * listings, each as one whole string. As tests start, the reporter records each entry's wall-clock
 * start. At the run's end, Results joins the plan's entries with the summary's records into one
 * EntryResult per entry. Counts are then summed per block, and the blocks are walked in suite
 * order to write each suite and its reportable cases. Every escaping helper first passes the text
 * through safe_text, then escapes it for an attribute, element content, CDATA or a JSON string.
 */
#include "gtest_file_reports.hpp"

#include "gtest_texts.hpp"
#include "text_safety.hpp"

#include <array>
#include <chrono>

namespace quillmere_test_harness::detail {
namespace {

constexpr std::array<char, 16> HEX_DIGITS{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// An attribute's value as GoogleTest writes it: markup and quotes escaped, and whitespace a
// reader would fold kept as character references ("&#x0A;"). safe_text() leaves no character
// XML 1.0 forbids.
std::string attribute(std::string_view raw) {
  // Escaping works on safe_text's result, not on the raw text.
  const std::string text = safe_text(raw);
  std::string out;
  // Only a lower bound, since every escape makes the text longer.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      // Worked example: '\n' is 0x0A, so the high nibble 0 gives '0' and the low nibble 10 gives
      // 'A', producing "&#x0A;"; a tab gives "&#x09;" and a carriage return "&#x0D;".
      case '\t':
      case '\n':
      case '\r':
        out += "&#x";
        out += HEX_DIGITS[static_cast<unsigned char>(c) >> 4U];
        out += HEX_DIGITS[static_cast<unsigned char>(c) & 0xFU];
        out += ';';
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A CDATA section of safe text, a "]]>" in it split as GoogleTest splits it.
std::string cdata(const std::string& text) {
  std::string out = "<![CDATA[";
  std::size_t from = 0;
  // Example: "a]]>b" becomes "<![CDATA[a]]>]]&gt;<![CDATA[b]]>".
  for (std::size_t at = text.find("]]>"); at != std::string::npos; at = text.find("]]>", from)) {
    // This closes the current section, writes the three characters as plain escaped text, and
    // opens a new section, so a reader still sees "]]>" between the two sections.
    out.append(text, from, at - from).append("]]>]]&gt;<![CDATA[");
    // Resumes after the three characters, so each occurrence is split once.
    from = at + 3;
  }
  // Appends the rest after the last occurrence, or the whole text when there is none.
  return out.append(text, from).append("]]>");
}

// Text as an XML element's content: markup escaped.
std::string content(std::string_view raw) {
  const std::string text = safe_text(raw);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Only <, > and & are escaped; quotes and whitespace stay literal in element content.
    out += c == '<'   ? std::string{"&lt;"}
           : c == '>' ? std::string{"&gt;"}
           : c == '&' ? std::string{"&amp;"}
                      : std::string(1, c);
  }
  return out;
}

// A JSON string's contents as GoogleTest escapes them ('/' too).
std::string json_text(std::string_view raw) {
  const std::string text = safe_text(raw);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
      case '"':
      // '/' is written as "\/".
      case '/':
        out += '\\';
        out += c;
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += HEX_DIGITS[static_cast<unsigned char>(c) >> 4U];
          out += HEX_DIGITS[static_cast<unsigned char>(c) & 0xFU];
        } else {
          out += c;
        }
    }
  }
  return out;
}

// The value is escaped and quoted; the key is written as given.
std::string json_key(std::string_view indent, std::string_view key, const std::string& value) {
  return std::string{indent} + '"' + std::string{key} + "\": \"" + json_text(value) + '"';
}

// Numbers are written unquoted.
std::string json_key(std::string_view indent, std::string_view key, std::int64_t value) {
  return std::string{indent} + '"' + std::string{key} + "\": " + std::to_string(value);
}

// What became of one entry in the run, for the reports.
struct EntryResult {
  // NotRun: the plan did not run the entry, or no record was found. Skipped: it had a skip reason,
  // or its record says NotRun. Completed: it ran to a verdict.
  enum class Status : std::uint8_t { NotRun, Completed, Skipped };
  Status status = Status::NotRun;
  // Points into RunSummary::records; a Results lives only inside run_finished, where those records
  // are still alive.
  const TestRecord* record = nullptr;
  std::string skip_message;  // when skipped
  // The time and start are set only for Completed entries and stay 0 otherwise.
  std::int64_t milliseconds = 0;
  std::int64_t started = 0;
  // Any completed verdict other than Passed counts as a failure.
  [[nodiscard]] bool failed() const {
    return status == Status::Completed && record != nullptr && record->verdict != Verdict::Passed;
  }
};

// Totals for one block, also used to sum the whole run.
struct SuiteCounts {
  std::size_t tests = 0;
  std::size_t failures = 0;
  std::size_t disabled = 0;
  std::size_t skipped = 0;
  std::int64_t milliseconds = 0;
  std::int64_t started = 0;
};

class Results {
 public:
  Results(const GTestPlan& plan, const std::vector<TestRecord>& records,
          const std::vector<std::int64_t>& started)
      : plan_(plan), results_(plan.entries.size()) {
    // emplace keeps the first record when a test has more than one.
    std::unordered_map<const TestDescription*, const TestRecord*> by_test;
    for (const TestRecord& record : records) {
      by_test.emplace(record.test, &record);
      // This is computed over all records before any entry is examined, so every entry below sees
      // the final value.
      failed_fast_ = failed_fast_ || (plan.fail_fast && record.verdict == Verdict::Failed);
    }
    for (std::size_t e = 0; e < plan.entries.size(); ++e) {
      const GTestEntry& entry = plan.entries[e];
      EntryResult& result = results_[e];
      // Entries the plan does not run stay NotRun, written as "notrun" and "suppressed".
      if (!entry.should_run) {
        continue;
      }
      // A should-run entry that can never run is reported as skipped with its reason, without
      // looking for a record.
      if (!entry.skip_reason.empty()) {
        result.status = EntryResult::Status::Skipped;
        result.skip_message = entry.skip_reason;
        continue;
      }
      const auto found = by_test.find(entry.test);
      if (found == by_test.end()) {
        continue;
      }
      result.record = found->second;
      // A record that never ran is shown as skipped. After a fail-fast failure its message is
      // empty; otherwise it takes the record's skip reason.
      if (found->second->verdict == Verdict::NotRun) {
        result.status = EntryResult::Status::Skipped;
        result.skip_message = failed_fast_ ? std::string{} : found->second->skip_reason;
      } else if (found->second->verdict != Verdict::Skipped) {
        // Only completed entries get a duration and a start time.
        result.status = EntryResult::Status::Completed;
        result.milliseconds = gtest_milliseconds(found->second->seconds);
        result.started = started[e];
      }
    }
  }
  [[nodiscard]] const EntryResult& at(std::size_t entry) const { return results_[entry]; }

  // tests and disabled count only reportable entries, while failures, skipped and milliseconds add
  // up over every entry of the block.
  [[nodiscard]] SuiteCounts counts(const GTestIteration::Block& block) const {
    SuiteCounts counts;
    for (const std::size_t e : block.entries) {
      const GTestEntry& entry = plan_.entries[e];
      const EntryResult& result = results_[e];
      counts.tests += entry.reportable() ? 1 : 0;
      counts.disabled += entry.reportable() && entry.disabled ? 1 : 0;
      counts.failures += result.failed() ? 1 : 0;
      counts.skipped += result.status == EntryResult::Status::Skipped ? 1 : 0;
      counts.milliseconds += result.milliseconds;
      // Takes the start of the first entry, in run order, whose start is nonzero; entries that did
      // not complete contribute 0 and are passed over.
      if (counts.started == 0) {
        counts.started = result.started;
      }
    }
    return counts;
  }

 private:
  const GTestPlan& plan_;
  std::vector<EntryResult> results_;
  bool failed_fast_ = false;
};

// "run" for anything skipped or completed, "notrun" only for NotRun; upper case is used for JSON.
std::string status_word(const EntryResult& result, bool upper) {
  const bool run = result.status != EntryResult::Status::NotRun;
  return run ? (upper ? "RUN" : "run") : (upper ? "NOTRUN" : "notrun");
}

std::string result_word(const EntryResult& result, bool upper) {
  switch (result.status) {
    case EntryResult::Status::NotRun:
      return upper ? "SUPPRESSED" : "suppressed";
    case EntryResult::Status::Skipped:
      return upper ? "SKIPPED" : "skipped";
    case EntryResult::Status::Completed:
      break;
  }
  return upper ? "COMPLETED" : "completed";
}

// One <testcase> line with its attributes, followed by skipped, failure and captured-output
// children when there are any.
std::string xml_testcase(const GTestPlan& plan, const GTestEntry& entry,
                         const EntryResult& result) {
  const TestDescription& test = *entry.test;
  const std::string& suite = plan.suites[entry.suite].name;
  std::string out = "    <testcase name=\"" + attribute(entry.name) + "\" file=\"" +
                    attribute(test.source_file) + "\" line=\"" + std::to_string(test.start_line) +
                    "\" status=\"" + status_word(result, false) + "\" result=\"" +
                    result_word(result, false) + "\" time=\"" + gtest_seconds(result.milliseconds) +
                    "\" timestamp=\"" + gtest_timestamp_xml(result.started) + "\" classname=\"" +
                    attribute(suite) + '"';
  std::string children;
  if (result.status == EntryResult::Status::Skipped) {
    // The message is the location, a newline, then the reason. attribute() writes the newline as
    // "&#x0A;", while the CDATA keeps it raw.
    const std::string location = gtest_location(test.source_file, test.start_line);
    children += "      <skipped message=\"" + attribute(location + '\n' + result.skip_message) +
                "\">" + cdata(location + '\n' + safe_text(result.skip_message)) + "</skipped>\n";
  }
  if (result.failed()) {
    // One <failure> per recorded failure, with an empty type, as GoogleTest writes it.
    for (const Failure& failure : result.record->failures) {
      const std::string location = gtest_location(failure.file, failure.line);
      children += "      <failure message=\"" + attribute(location + '\n' + failure.message) +
                  "\" type=\"\">" + cdata(location + '\n' + gtest_failure_text(failure)) +
                  "</failure>\n";
    }
  }
  // Captured output is written only for completed tests, and only for streams that are not empty.
  if (result.record != nullptr && result.status == EntryResult::Status::Completed) {
    if (!result.record->captured_stdout.empty()) {
      children +=
          "      <system-out>" + content(result.record->captured_stdout) + "</system-out>\n";
    }
    if (!result.record->captured_stderr.empty()) {
      children +=
          "      <system-err>" + content(result.record->captured_stderr) + "</system-err>\n";
    }
  }
  // With no children the element closes itself: "<testcase ... />".
  return children.empty() ? out + " />\n" : out + ">\n" + children + "    </testcase>\n";
}

std::string json_testcase(const GTestPlan& plan, const GTestEntry& entry,
                          const EntryResult& result) {
  constexpr std::string_view INDENT = "          ";
  const TestDescription& test = *entry.test;
  std::string out = "        {\n";
  out += json_key(INDENT, "name", entry.name) + ",\n";
  out += json_key(INDENT, "file", std::string{test.source_file}) + ",\n";
  out += json_key(INDENT, "line", static_cast<std::int64_t>(test.start_line)) + ",\n";
  out += json_key(INDENT, "status", status_word(result, true)) + ",\n";
  out += json_key(INDENT, "result", result_word(result, true)) + ",\n";
  out += json_key(INDENT, "timestamp", gtest_timestamp_json(result.started)) + ",\n";
  // The time gets an 's' suffix; for example 1500 ms becomes "1.5s".
  out += json_key(INDENT, "time", gtest_seconds(result.milliseconds) + 's') + ",\n";
  out += json_key(INDENT, "classname", plan.suites[entry.suite].name);
  // The "failures" array is written only when the test failed and there is at least one failure.
  if (result.failed() && !result.record->failures.empty()) {
    out += ",\n" + std::string{INDENT} + "\"failures\": [\n";
    bool first = true;
    for (const Failure& failure : result.record->failures) {
      // A comma goes before each failure object after the first.
      out += first ? "" : ",\n";
      first = false;
      out += std::string{INDENT} + "  {\n" + std::string{INDENT} + "    \"failure\": \"" +
             json_text(gtest_location(failure.file, failure.line) + '\n' +
                       gtest_failure_text(failure)) +
             "\",\n" + std::string{INDENT} + "    \"type\": \"\"\n" + std::string{INDENT} + "  }";
    }
    out += '\n' + std::string{INDENT} + ']';
  }
  return out + "\n        }";
}

}  // namespace

// Maps each test to its entry index so test_started can find its slot; started_ begins at 0 for
// every entry.
GTestFileReporter::GTestFileReporter(ReportOutput& out, GTestFormat format, const GTestRun& run)
    : out_(out),
      format_(format),
      plan_(*run.plan),
      iteration_(*run.iteration),
      started_(plan_.entries.size(), 0) {
  for (std::size_t e = 0; e < plan_.entries.size(); ++e) {
    // emplace keeps the first index if a test appears in two entries.
    entry_of_.emplace(plan_.entries[e].test, e);
  }
}

void GTestFileReporter::run_started(const RunStart& /*start*/) {
  // The system clock gives the report's timestamp; the steady clock measures the elapsed time, so
  // a wall-clock change does not alter the duration.
  run_started_ = gtest_now();
  began_ = std::chrono::steady_clock::now();
}

void GTestFileReporter::test_started(const TestDescription& test) {
  const auto found = entry_of_.find(&test);
  // Tests outside the plan are ignored, and their slot stays 0.
  if (found != entry_of_.end()) {
    started_[found->second] = gtest_now();
  }
}

void GTestFileReporter::run_finished(const RunSummary& summary) {
  const Results results{plan_, summary.records, started_};
  const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - began_)
                                   .count();
  SuiteCounts total;
  std::vector<SuiteCounts> suites;
  // blocks_in_suite_order puts block order[k] under suite k, so suites[k] below lines up with
  // blocks[k].
  const std::vector<std::size_t> blocks = iteration_.blocks_in_suite_order();
  for (const std::size_t b : blocks) {
    const GTestIteration::Block& block = iteration_.blocks[b];
    suites.push_back(results.counts(block));
    // Only tests, failures and disabled are summed for the root. The root's time is the measured
    // elapsed time, not the sum of the suites' times.
    total.tests += suites.back().tests;
    total.failures += suites.back().failures;
    total.disabled += suites.back().disabled;
  }
  const auto count = [](std::size_t n) { return static_cast<std::int64_t>(n); };
  std::string text;
  if (format_ == GTestFormat::Xml) {
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" +
           std::to_string(total.tests) + "\" failures=\"" + std::to_string(total.failures) +
           "\" disabled=\"" + std::to_string(total.disabled) + "\" errors=\"0\" time=\"" +
           gtest_seconds(elapsed) + "\" timestamp=\"" + gtest_timestamp_xml(run_started_) + '"';
    // The seed is written only for shuffled runs, as in GoogleTest's layout.
    if (plan_.shuffle) {
      text += " random_seed=\"" + std::to_string(iteration_.seed) + '"';
    }
    text += " name=\"AllTests\">\n";
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const std::size_t b = blocks[k];
      const SuiteCounts& c = suites[k];
      // A suite with no reportable entries is left out of the report.
      if (c.tests == 0) {
        continue;
      }
      text += "  <testsuite name=\"" + attribute(plan_.suites[iteration_.blocks[b].suite].name) +
              "\" tests=\"" + std::to_string(c.tests) + "\" failures=\"" +
              std::to_string(c.failures) + "\" disabled=\"" + std::to_string(c.disabled) +
              "\" skipped=\"" + std::to_string(c.skipped) + "\" errors=\"0\" time=\"" +
              gtest_seconds(c.milliseconds) + "\" timestamp=\"" + gtest_timestamp_xml(c.started) +
              "\">\n";
      // Cases are written in the order they ran within the suite.
      for (const std::size_t e : iteration_.blocks[b].entries) {
        if (plan_.entries[e].reportable()) {
          text += xml_testcase(plan_, plan_.entries[e], results.at(e));
        }
      }
      text += "  </testsuite>\n";
    }
    text += "</testsuites>\n";
  } else {
    // The JSON root carries the same counts as the XML root, with errors always 0.
    text = "{\n" + json_key("  ", "tests", count(total.tests)) + ",\n" +
           json_key("  ", "failures", count(total.failures)) + ",\n" +
           json_key("  ", "disabled", count(total.disabled)) + ",\n" + json_key("  ", "errors", 0) +
           ",\n";
    if (plan_.shuffle) {
      text += json_key("  ", "random_seed", iteration_.seed) + ",\n";
    }
    text += json_key("  ", "timestamp", gtest_timestamp_json(run_started_)) + ",\n" +
            json_key("  ", "time", gtest_seconds(elapsed) + 's') + ",\n" +
            json_key("  ", "name", std::string{"AllTests"}) + ",\n  \"testsuites\": [\n";
    bool first_suite = true;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const std::size_t b = blocks[k];
      const SuiteCounts& c = suites[k];
      if (c.tests == 0) {
        continue;
      }
      // A comma goes before each suite object after the first written one, so skipped suites leave
      // no stray comma.
      text += first_suite ? "" : ",\n";
      first_suite = false;
      constexpr std::string_view INDENT = "      ";
      text += "    {\n" + json_key(INDENT, "name", plan_.suites[iteration_.blocks[b].suite].name) +
              ",\n" + json_key(INDENT, "tests", count(c.tests)) + ",\n" +
              json_key(INDENT, "failures", count(c.failures)) + ",\n" +
              json_key(INDENT, "disabled", count(c.disabled)) + ",\n" +
              json_key(INDENT, "errors", 0) + ",\n" +
              json_key(INDENT, "timestamp", gtest_timestamp_json(c.started)) + ",\n" +
              json_key(INDENT, "time", gtest_seconds(c.milliseconds) + 's') + ",\n" +
              std::string{INDENT} + "\"testsuite\": [\n";
      bool first_test = true;
      for (const std::size_t e : iteration_.blocks[b].entries) {
        if (plan_.entries[e].reportable()) {
          text += first_test ? "" : ",\n";
          first_test = false;
          text += json_testcase(plan_, plan_.entries[e], results.at(e));
        }
      }
      // Closes the suite's case array and the suite object.
      text += '\n' + std::string{INDENT} + "]\n    }";
    }
    text += "\n  ]\n}\n";
  }
  out_.write(text);
}

// The root's tests counts every plan entry, while each suite counts only its reportable ones.
// Every suite is written here, even one with no cases.
std::string gtest_xml_listing(const GTestPlan& plan) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites tests=\"" +
                     std::to_string(plan.entries.size()) + "\" name=\"AllTests\">\n";
  for (const GTestSuite& suite : plan.suites) {
    std::size_t reportable = 0;
    std::string cases;
    for (const std::size_t e : suite.entries) {
      const GTestEntry& entry = plan.entries[e];
      if (entry.reportable()) {
        ++reportable;
        cases += "    <testcase name=\"" + attribute(entry.name) + "\" file=\"" +
                 attribute(entry.test->source_file) + "\" line=\"" +
                 std::to_string(entry.test->start_line) + "\" />\n";
      }
    }
    text += "  <testsuite name=\"" + attribute(suite.name) + "\" tests=\"" +
            std::to_string(reportable) + "\">\n" + cases + "  </testsuite>\n";
  }
  return text + "</testsuites>\n";
}

// Commas go before each suite after the first, and before each case after the first, using
// reportable == 0 as the first-case mark.
std::string gtest_json_listing(const GTestPlan& plan) {
  std::string text =
      "{\n" + json_key("  ", "tests", static_cast<std::int64_t>(plan.entries.size())) + ",\n" +
      json_key("  ", "name", std::string{"AllTests"}) + ",\n  \"testsuites\": [\n";
  for (std::size_t s = 0; s < plan.suites.size(); ++s) {
    const GTestSuite& suite = plan.suites[s];
    std::int64_t reportable = 0;
    std::string cases;
    for (const std::size_t e : suite.entries) {
      const GTestEntry& entry = plan.entries[e];
      if (entry.reportable()) {
        cases += reportable == 0 ? "" : ",\n";
        ++reportable;
        constexpr std::string_view INDENT = "          ";
        cases += "        {\n" + json_key(INDENT, "name", entry.name) + ",\n" +
                 json_key(INDENT, "file", std::string{entry.test->source_file}) + ",\n" +
                 json_key(INDENT, "line", static_cast<std::int64_t>(entry.test->start_line)) +
                 "\n        }";
      }
    }
    text += (s == 0 ? "" : ",\n") + std::string{"    {\n"} +
            json_key("      ", "name", suite.name) + ",\n" +
            json_key("      ", "tests", reportable) + ",\n      \"testsuite\": [\n" + cases +
            "\n      ]\n    }";
  }
  return text + "\n  ]\n}\n";
}

}  // namespace quillmere_test_harness::detail
