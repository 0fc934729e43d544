/*
 * Turns each reporter event into one line of JSON in libtest's stream shape and writes it to the
 * report's output. Free functions build the lines. JsonObject gathers members in the order they
 * are added, json_string and json_number render single values, and json_array joins nested
 * failures and tries. words_of maps the five verdicts onto libtest's three event words plus the
 * harness's own verdict word. JsonReporter keeps no state between events: it only passes each
 * event's line to its ReportOutput, and it drops the slow note unless JsonEvents::WithExtra was
 * chosen.
 */
#include "json_reporter.hpp"

#include "failure_text.hpp"
#include "text_safety.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillmere_test_harness::detail {
namespace {

// A JSON string of `raw`: safe_text() leaves valid UTF-8 with no control but '\n' and '\t';
// every control is escaped all the same, so that no text can end a line early.
std::string json_string(std::string_view raw) {
  constexpr std::array<char, 16> HEX{'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  // Escaping works on the safe text, so the quotes and backslashes that safe_text itself writes
  // are escaped too.
  const std::string text = safe_text(raw);
  std::string out = "\"";
  // The two extra bytes are the quotes; escapes may grow the string past this.
  out.reserve(text.size() + 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20) {
      out += "\\u00";
      out += HEX[byte >> 4U];
      out += HEX[byte & 0xFU];
    } else {
      out += c;
    }
  }
  return out + '"';
}

// std::to_chars, unlike printf, never writes a locale's decimal comma, whatever a test in this
// process set.
std::string json_number(double value) {
  // JSON has no literal for NaN or infinity, so a time that is not finite is written as 0.
  if (!std::isfinite(value)) {
    return "0";
  }
  // The longest fixed form of a double: 309 digits before the point, or 0. and 324 after.
  std::array<char, 400> text{};
  // Without a precision, to_chars writes the shortest fixed text that reads back to the same
  // double. For example, 12.5 gives "12.5" and 0.001 gives "0.001".
  const auto [end, error] =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // If the buffer cannot hold the text, the number is written as 0 rather than as a cut-off
  // number.
  if (error != std::errc{}) {
    return "0";
  }
  return {text.data(), end};
}

// The members of one object, in the order they are added.
class JsonObject {
 public:
  // Each adder returns the object so that calls chain, and members appear in call order.
  JsonObject& text(std::string_view key, std::string_view value) {
    return member(key, json_string(value));
  }
  JsonObject& number(std::string_view key, double value) { return member(key, json_number(value)); }
  JsonObject& count(std::string_view key, std::uint64_t value) {
    return member(key, std::to_string(value));
  }
  JsonObject& flag(std::string_view key, bool value) {
    return member(key, value ? "true" : "false");
  }
  // `json`: the value, already written as JSON.
  JsonObject& member(std::string_view key, std::string_view json) {
    // Only the first member goes without a leading comma. Keys are appended unescaped, and every
    // caller in this file passes a fixed word.
    members_.append(members_.empty() ? "\"" : ",\"").append(key).append("\":").append(json);
    return *this;
  }
  [[nodiscard]] std::string object() const { return '{' + members_ + '}'; }
  // One object per line is what makes the stream JSON Lines.
  [[nodiscard]] std::string line() const { return object() + '\n'; }

 private:
  std::string members_;
};

// `write` turns one item into JSON text. A comma goes before every item but the first, which is
// known by the output still holding only "[". An empty vector gives "[]", and two items give
// "[a,b]".
template <typename Item, typename Write>
std::string json_array(const std::vector<Item>& items, Write write) {
  std::string out = "[";
  for (const Item& item : items) {
    out.append(out.size() == 1 ? "" : ",").append(write(item));
  }
  return out + ']';
}

std::string failure_object(const Failure& failure) {
  JsonObject object;
  object.text("kind", kind_word(failure.kind))
      .text("message", failure.message)
      .text("file", failure.file)
      .count("line", failure.line)
      .text("details", failure.details);
  // The equality member appears only when the failure carries one. Its left and right bit patterns
  // are written as whole integers, never as doubles.
  if (failure.equality) {
    object.member("equality", JsonObject{}
                                  .text("expression", failure.equality->expression)
                                  .count("left", failure.equality->left)
                                  .count("right", failure.equality->right)
                                  .object());
  }
  return object.object();
}

// A try's "stdout" as libtest gives it, which puts the panic's message after what the test
// wrote: the test's stdout, then its failures; "stderr" apart.
void add_output(JsonObject& object, const std::string& out, const std::string& err,
                const std::vector<Failure>& failures, std::uint64_t failures_not_shown) {
  // The test's own output comes first. A newline is added if it lacks one, so that the failure
  // text starts on a line of its own.
  std::string text = out;
  if (!failures.empty() || failures_not_shown != 0) {
    if (!text.empty() && text.back() != '\n') {
      text += '\n';
    }
    text += failures_text(failures, failures_not_shown);
  }
  // Both "stdout" and "stderr" are left out when empty rather than written as "".
  if (!text.empty()) {
    object.text("stdout", text);
  }
  if (!err.empty()) {
    object.text("stderr", err);
  }
}

std::string try_object(const FailedTry& failed_try) {
  JsonObject object;
  // A try's "failures" array is always written, even when empty.
  object.number("exec_time", failed_try.seconds)
      .member("failures", json_array(failed_try.failures, failure_object));
  if (failed_try.failures_not_shown != 0) {
    object.count("failures_not_shown", failed_try.failures_not_shown);
  }
  add_output(object, failed_try.captured_stdout, failed_try.captured_stderr, failed_try.failures,
             failed_try.failures_not_shown);
  return object.object();
}

struct VerdictWords {
  const char* event;    // libtest's word
  const char* verdict;  // the suite's count it adds to
};

// Interrupted and not-run tests borrow libtest's "failed" and "ignored" events, so a reader that
// knows only libtest's words still counts them.
VerdictWords words_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::Passed:
      return {"ok", "passed"};
    case Verdict::Failed:
      return {"failed", "failed"};
    case Verdict::Skipped:
      return {"ignored", "ignored"};
    case Verdict::Interrupted:
      return {"failed", "interrupted"};
    case Verdict::NotRun:
      return {"ignored", "not_run"};
  }
  // Reached only by a value outside the enumerators, which is then reported as a failure.
  return {"failed", "failed"};
}

// Only tests that ran carry an "exec_time".
bool ran(Verdict verdict) {
  return verdict != Verdict::Skipped && verdict != Verdict::NotRun;
}

}  // namespace

std::string json_run_started_line(const RunStart& start) {
  JsonObject object;
  object.text("type", "suite")
      .text("event", "started")
      .count("test_count", start.selected + start.skipped);
  if (start.announced_seed) {
    object.count("shuffle_seed", *start.announced_seed);
  }
  return object.line();
}

std::string json_test_started_line(const TestDescription& test) {
  return JsonObject{}.text("type", "test").text("event", "started").text("name", test.name).line();
}

std::string json_test_slow_line(const TestDescription& test, double seconds) {
  return JsonObject{}
      .text("type", "test")
      .text("event", "slow")
      .text("name", test.name)
      .number("seconds", seconds)
      .line();
}

std::string json_test_finished_line(const TestRecord& record) {
  const VerdictWords words = words_of(record.verdict);
  JsonObject object;
  object.text("type", "test")
      .text("event", words.event)
      .text("name", record.test->name)
      .text("verdict", words.verdict);
  if (ran(record.verdict)) {
    object.number("exec_time", record.seconds);
  }
  if (record.slow) {
    object.flag("slow", true);
  }
  if (!record.skip_reason.empty()) {
    object.text("message", record.skip_reason);
  }
  if (!record.failures.empty()) {
    object.member("failures", json_array(record.failures, failure_object));
  }
  if (record.failures_not_shown != 0) {
    object.count("failures_not_shown", record.failures_not_shown);
  }
  add_output(object, record.captured_stdout, record.captured_stderr, record.failures,
             record.failures_not_shown);
  if (is_flaky(record)) {
    object.flag("flaky", true);
  }
  if (!record.earlier_tries.empty()) {
    object.member("tries", json_array(record.earlier_tries, try_object));
  }
  if (!record.retry_dropped.empty()) {
    object.text("retry_dropped", record.retry_dropped);
  }
  return object.line();
}

std::string json_run_finished_line(const RunSummary& summary) {
  const Tally& tally = summary.tally;
  // The suite fails when any test did not pass or the run was interrupted.
  const bool failed = !tally.all_passed() || summary.interruption.has_value();
  JsonObject object;
  object.text("type", "suite")
      .text("event", failed ? "failed" : "ok")
      .count("passed", tally.passed)
      .count("failed", tally.failed + tally.interrupted)
      .count("ignored", tally.skipped + tally.not_run)
      .count("measured", 0)
      .count("filtered_out", summary.filtered_out)
      .count("interrupted", tally.interrupted)
      .count("not_run", tally.not_run)
      .count("errors", tally.run_errors)
      .number("exec_time", summary.seconds);
  if (summary.interruption) {
    object.text("interrupted_by", summary.interruption->name);
  }
  if (!summary.errors.empty()) {
    object.member("error_messages", json_array(summary.errors, json_string));
  }
  return object.line();
}

void JsonReporter::run_started(const RunStart& start) {
  out_.write(json_run_started_line(start));
}

void JsonReporter::test_started(const TestDescription& test) {
  out_.write(json_test_started_line(test));
}

void JsonReporter::test_slow(const TestDescription& test, double seconds) {
  // The slow note is written only with WithExtra, since it is not one of libtest's kinds of event.
  if (events_ == JsonEvents::WithExtra) {
    out_.write(json_test_slow_line(test, seconds));
  }
}

void JsonReporter::test_finished(const TestRecord& record) {
  out_.write(json_test_finished_line(record));
}

void JsonReporter::run_finished(const RunSummary& summary) {
  out_.write(json_run_finished_line(summary));
}

}  // namespace quillmere_test_harness::detail
