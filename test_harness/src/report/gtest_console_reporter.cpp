/*
 * Reproduces GoogleTest's console output from the harness's test events. The constructor flattens
 * the iteration's blocks into items_ in run order, counts the entries that should run in each
 * block, and maps each test to its item through position_of_. As tests start and finish,
 * pass_until advances a cursor to the test's item and writes what the events never carry: suite
 * headers and footers, DISABLED lines and skips. run_finished passes the remaining items, then
 * writes the summary in suite order.
 */
#include "gtest_console_reporter.hpp"

#include "gtest_texts.hpp"
#include "report_bounds.hpp"
#include "text_safety.hpp"

#include <cstdio>

namespace quillmere_test_harness::detail {
namespace {

// The digit that follows "3" in the SGR code tag builds: 2 green, 1 red, 3 yellow.
constexpr char GREEN = '2';
constexpr char RED = '1';
constexpr char YELLOW = '3';

std::string count_of_tests(std::size_t n) {
  return gtest_count(n, "test", "tests");
}

std::string count_of_suites(std::size_t n) {
  return gtest_count(n, "test suite", "test suites");
}

std::string milliseconds_since(std::chrono::steady_clock::time_point began) {
  // duration_cast truncates toward zero, so 1.9 ms prints as "1".
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - began)
                            .count());
}

// What a test wrote, as GoogleTest would have let it through: each stream whole, on lines of
// its own.
std::string output_of(const TestRecord& record) {
  std::string out;
  // Stdout comes whole before stderr rather than interleaved, and each non-empty stream gets a
  // newline if it did not end with one.
  for (const std::string* stream : {&record.captured_stdout, &record.captured_stderr}) {
    if (!stream->empty()) {
      out += safe_text(*stream);
      if (out.back() != '\n') {
        out += '\n';
      }
    }
  }
  return out;
}

std::string failures_of(const TestRecord& record) {
  std::string out;
  for (const Failure& failure : record.failures) {
    // Each failure gets a location line ending in ": Failure", then its text; a count of dropped
    // failures closes the list.
    out += gtest_location(failure.file, failure.line) + ": Failure\n" +
           gtest_failure_text(failure) + '\n';
  }
  if (record.failures_not_shown != 0) {
    out += not_shown_words(record.failures_not_shown, "failures") + '\n';
  }
  return out;
}

}  // namespace

GTestConsoleReporter::GTestConsoleReporter(ReportOutput& out, ReportOutput& notes,
                                           const GTestRun& run)
    : out_(out), notes_(notes), plan_(*run.plan), iteration_(*run.iteration) {
  // Items are laid out block by block, so an item's position is its block's start plus its index
  // in the block, which run_finished relies on; suites_to_run_ counts only blocks with at least
  // one entry to run.
  to_run_in_block_.assign(iteration_.blocks.size(), 0);
  for (std::size_t b = 0; b < iteration_.blocks.size(); ++b) {
    for (const std::size_t e : iteration_.blocks[b].entries) {
      position_of_.emplace(plan_.entries[e].test, items_.size());
      items_.push_back(Item{b, e});
      to_run_in_block_[b] += plan_.entries[e].should_run ? 1 : 0;
    }
    to_run_ += to_run_in_block_[b];
    suites_to_run_ += to_run_in_block_[b] != 0 ? 1 : 0;
  }
}

std::string GTestConsoleReporter::tag(const char* text, char colour) const {
  if (!plan_.color) {
    return text;
  }
  // With colour, wraps the text in "\x1b[0;3" plus the colour digit and "m", then the short reset
  // "\x1b[m"; without colour, returns it unchanged.
  return std::string{"\x1b[0;3"} + colour + 'm' + text + "\x1b[m";
}

const GTestEntry& GTestConsoleReporter::entry_of(const Item& item) const {
  return plan_.entries[item.entry];
}

std::string GTestConsoleReporter::full_name(const Item& item) const {
  const GTestEntry& entry = entry_of(item);
  return plan_.suites[entry.suite].name + '.' + entry.name;
}

bool GTestConsoleReporter::block_runs(std::size_t block) const {
  // A block with no entry to run is never opened or listed.
  return to_run_in_block_[block] != 0;
}

void GTestConsoleReporter::run_started(const RunStart& start) {
  run_began_ = std::chrono::steady_clock::now();
  // The in-process note is written only once, on the first iteration of a repeated run.
  if (start.in_process && iteration_.first_of_run()) {
    notes_.write(
        "note: --gtest_break_on_failure: every test runs in this process, for a debugger; a "
        "failed check does not break into it, and a test that crashes, hangs or calls _exit "
        "ends the run\n");
  }
  if (plan_.brief) {
    return;
  }
  std::string text;
  // The iteration is shown counted from 1, and only when repeat is not 1.
  if (plan_.repeat != 1) {
    text +=
        "\nRepeating all tests (iteration " + std::to_string(iteration_.number + 1) + ") . . .\n\n";
  }
  if (plan_.filter != "*") {
    text += tag(("Note: Google Test filter = " + safe_text(plan_.filter) + '\n').c_str(), YELLOW);
  }
  // A negative shard_index means no sharding; the shard is shown counted from 1, so index 0 of 4
  // reads "shard 1 of 4".
  if (plan_.shard_index >= 0) {
    text += tag(("Note: This is test shard " + std::to_string(plan_.shard_index + 1) + " of " +
                 safe_text(plan_.total_shards) + ".\n")
                    .c_str(),
                YELLOW);
  }
  if (plan_.shuffle) {
    text += tag(("Note: Randomizing tests' orders with a seed of " +
                 std::to_string(iteration_.seed) + " .\n")
                    .c_str(),
                YELLOW);
  }
  text += tag("[==========] ", GREEN) + "Running " + count_of_tests(to_run_) + " from " +
          count_of_suites(suites_to_run_) + ".\n";
  // Set-up is printed on the first iteration, or on every iteration when environments are
  // recreated, and never when nothing runs.
  if (to_run_ != 0 && (iteration_.first_of_run() || plan_.recreate_environments)) {
    text += tag("[----------] ", GREEN) + "Global test environment set-up.\n";
  }
  out_.write(text);
}

void GTestConsoleReporter::close_block() {
  if (!open_block_) {
    return;
  }
  // open_block_ is cleared before the early return, so brief mode or no timing still leaves no
  // block open; the footer counts the tests the block was to run, not those that did.
  const std::size_t block = *open_block_;
  open_block_.reset();
  if (plan_.brief || !plan_.print_time) {
    return;
  }
  out_.write(tag("[----------] ", GREEN) + count_of_tests(to_run_in_block_[block]) + " from " +
             safe_text(plan_.suites[iteration_.blocks[block].suite].name) + " (" +
             milliseconds_since(block_began_) + " ms total)\n\n");
}

void GTestConsoleReporter::skipped(Item& item, const std::string& message) {
  // The item is marked skipped first so that run_finished counts and lists it; in brief mode only
  // the location line and the message are written.
  item.outcome = Outcome::Skipped;
  const GTestEntry& entry = entry_of(item);
  std::string text;
  if (!plan_.brief) {
    text += tag("[ RUN      ] ", GREEN) + safe_text(full_name(item)) + '\n';
  }
  // Points at the test's source_file and start_line.
  text += gtest_location(entry.test->source_file, entry.test->start_line) + ": Skipped\n" +
          safe_text(message) + '\n';
  if (!plan_.brief) {
    text += tag("[  SKIPPED ] ", GREEN) + safe_text(full_name(item));
    text += plan_.print_time ? " (0 ms)\n" : "\n";
  }
  out_.write(text);
}

void GTestConsoleReporter::open_block_of(const Item& item) {
  // Comparing the empty optional with a block index is false, so the first item always opens its
  // block; opening a new block closes the previous one first, which writes that block's footer.
  if (open_block_ == item.block) {
    return;
  }
  close_block();
  open_block_ = item.block;
  block_began_ = std::chrono::steady_clock::now();
  if (!plan_.brief) {
    out_.write(tag("[----------] ", GREEN) + count_of_tests(to_run_in_block_[item.block]) +
               " from " + safe_text(plan_.suites[iteration_.blocks[item.block].suite].name) + '\n');
  }
}

// Writes what stands before the item at `position` that the run never tells (the suites' first
// and last lines, disabled entries, built-only ones), then opens the item's suite.
void GTestConsoleReporter::pass_until(std::size_t position) {
  // Also stops at items_.size(), so a position past the end drains every remaining item; items of
  // blocks that run nothing are passed over without output.
  for (; cursor_ < position && cursor_ < items_.size(); ++cursor_) {
    Item& item = items_[cursor_];
    if (!block_runs(item.block)) {
      continue;  // GoogleTest says nothing of a suite that runs no test, its disabled ones too
    }
    open_block_of(item);
    const GTestEntry& entry = entry_of(item);
    // An entry that should run but has a skip reason is reported here as skipped, with no message
    // after fail-fast; a disabled entry that matched the filter gets a DISABLED line unless the
    // run was stopped or is brief.
    if (entry.should_run && !entry.skip_reason.empty()) {
      skipped(item, failed_fast_ ? std::string{} : entry.skip_reason);
    } else if (!entry.should_run && entry.disabled && entry.matches_filter && !stopped_ &&
               !plan_.brief) {
      out_.write(tag("[ DISABLED ] ", YELLOW) + safe_text(full_name(item)) + '\n');
    }
  }
  // The item at `position` itself is not written here: its block is opened and the cursor steps
  // past it, leaving the item's own lines to the caller.
  if (position < items_.size()) {
    open_block_of(items_[position]);
    cursor_ = position + 1;
  }
}

void GTestConsoleReporter::test_started(const TestDescription& test) {
  const auto found = position_of_.find(&test);
  // A test that has no item in this iteration is ignored.
  if (found == position_of_.end()) {
    return;
  }
  pass_until(found->second);
  if (!plan_.brief) {
    out_.write(tag("[ RUN      ] ", GREEN) + safe_text(full_name(items_[found->second])) + '\n');
  }
}

void GTestConsoleReporter::test_slow(const TestDescription& test, double seconds) {
  const auto found = position_of_.find(&test);
  // Falls back to the test's bare name when it has no item.
  const std::string name =
      found != position_of_.end() ? full_name(items_[found->second]) : std::string{test.name};
  char limit[32];
  std::snprintf(limit, sizeof limit, "%g s", seconds);
  notes_.write("note: " + safe_text("test " + name + " has been running for over " + limit) + '\n');
}

void GTestConsoleReporter::test_finished(const TestRecord& record) {
  const auto found = position_of_.find(record.test);
  // A Skipped verdict writes nothing here; pass_until writes the entries that should run but carry
  // a skip reason.
  if (found == position_of_.end() || record.verdict == Verdict::Skipped) {
    return;
  }
  Item& item = items_[found->second];
  if (record.verdict == Verdict::NotRun) {
    // After --gtest_fail_fast's stop the rest is skipped as GoogleTest skips it, without a
    // message; after an interrupt, with the reason.
    stopped_ = true;
    // stopped_ is set before pass_until, so entries passed on the way get no DISABLED line.
    pass_until(found->second);
    skipped(item, failed_fast_ ? std::string{} : record.skip_reason);
    return;
  }
  // When test_started has already moved the cursor past this item, its block is in place;
  // otherwise the items before it are written first.
  if (cursor_ <= found->second) {
    pass_until(found->second);
  }
  const bool passed = record.verdict == Verdict::Passed;
  item.outcome = passed ? Outcome::Passed : Outcome::Failed;
  // Only a failure under fail_fast stops the report; after that, DISABLED lines are suppressed and
  // skips carry no message.
  if (!passed && plan_.fail_fast) {
    stopped_ = true;
    failed_fast_ = true;
  }
  std::string text = output_of(record) + failures_of(record);
  // Brief mode keeps a failed test's status line but drops a passed one's; the output and failures
  // are written either way.
  if (!plan_.brief || !passed) {
    text += passed ? tag("[       OK ] ", GREEN) : tag("[  FAILED  ] ", RED);
    text += safe_text(full_name(item));
    text += plan_.print_time ? " (" + std::to_string(gtest_milliseconds(record.seconds)) + " ms)\n"
                             : std::string{"\n"};
  }
  out_.write(text);
}

void GTestConsoleReporter::run_finished(const RunSummary& /*summary*/) {
  // Writes whatever the run never reached, then closes the last suite, before the summary.
  pass_until(items_.size());
  close_block();

  std::size_t passed = 0;
  std::vector<const Item*> failed;
  std::vector<const Item*> skipped_items;
  std::size_t disabled = 0;
  // block_start[b] is where block b's items begin in items_: with blocks of 2, 3 and 1 entries it
  // holds 0, 2 and 5.
  std::vector<std::size_t> block_start(iteration_.blocks.size(), 0);
  for (std::size_t b = 1; b < iteration_.blocks.size(); ++b) {
    block_start[b] = block_start[b - 1] + iteration_.blocks[b - 1].entries.size();
  }
  // Counting follows suite order rather than run order, so the SKIPPED and FAILED lists are
  // grouped by suite whatever the run order.
  for (const std::size_t b : iteration_.blocks_in_suite_order()) {
    for (std::size_t k = 0; k < iteration_.blocks[b].entries.size(); ++k) {
      const Item& item = items_[block_start[b] + k];
      const GTestEntry& entry = entry_of(item);
      passed += item.outcome == Outcome::Passed ? 1 : 0;
      if (item.outcome == Outcome::Failed) {
        failed.push_back(&item);
      } else if (item.outcome == Outcome::Skipped) {
        skipped_items.push_back(&item);
      }
      // A disabled entry counts only when it is reportable, whatever its outcome.
      disabled += entry.reportable() && entry.disabled ? 1 : 0;
    }
  }

  // A negative repeat makes every iteration count as the last, so tear-down is printed each time.
  const bool last_iteration = plan_.repeat < 0 || iteration_.number == plan_.repeat - 1;
  std::string text;
  if (!plan_.brief && to_run_ != 0 && (last_iteration || plan_.recreate_environments)) {
    text += tag("[----------] ", GREEN) + "Global test environment tear-down\n";
  }
  text += tag("[==========] ", GREEN) + count_of_tests(to_run_) + " from " +
          count_of_suites(suites_to_run_) + " ran.";
  if (plan_.print_time) {
    text += " (" + milliseconds_since(run_began_) + " ms total)";
  }
  text += '\n' + tag("[  PASSED  ] ", GREEN) + count_of_tests(passed) + ".\n";
  if (!skipped_items.empty()) {
    text += tag("[  SKIPPED ] ", GREEN) + count_of_tests(skipped_items.size());
    if (plan_.brief) {
      text += ".\n";
    } else {
      text += ", listed below:\n";
      for (const Item* item : skipped_items) {
        text += tag("[  SKIPPED ] ", GREEN) + safe_text(full_name(*item)) + '\n';
      }
    }
  }
  if (!failed.empty() && !plan_.brief) {
    text += tag("[  FAILED  ] ", RED) + count_of_tests(failed.size()) + ", listed below:\n";
    for (const Item* item : failed) {
      text += tag("[  FAILED  ] ", RED) + safe_text(full_name(*item)) + '\n';
    }
    char banner[48];
    // %2zu pads the count to two columns: 1 gives " 1 FAILED TEST" and 12 gives "12 FAILED TESTS".
    std::snprintf(banner, sizeof banner, "\n%2zu FAILED %s\n", failed.size(),
                  failed.size() == 1 ? "TEST" : "TESTS");
    text += banner;
  }
  if (disabled != 0 && !plan_.also_run_disabled) {
    // The blank line before the disabled count is added here only when there were no failures; the
    // failure banner ends in a newline of its own.
    if (failed.empty()) {
      text += '\n';
    }
    text += tag(("  YOU HAVE " + std::to_string(disabled) + " DISABLED " +
                 (disabled == 1 ? "TEST" : "TESTS") + "\n\n")
                    .c_str(),
                YELLOW);
  }
  out_.write(text);
}

}  // namespace quillmere_test_harness::detail
