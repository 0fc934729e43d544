// The runner: a static table of TestDescription run under Catch2. Catch2 parses the command
// line, selects, orders and times the tests and prints its console report; this file owns what
// its defaults get wrong for us: the exit status, expected failures, the per-test verdict lines,
// the failure list and closing line, selection by several names, listings that fail when they
// cannot be written, the JUnit report, and a run that ends inside a test (process_guard.cpp).

#include "catch2_config.hpp"
#include "catch2_session.hpp"
#include "check_sink.hpp"
#include "junit_report.hpp"
#include "process_guard.hpp"
#include "run_record.hpp"

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere_test_harness {
namespace {

using detail::Failure;
using detail::TestRecord;
using detail::Verdict;

// Catch2 hides test cases whose tags start with '.', so these keep ignored and build-only entries
// out of a run that does not name them.
constexpr std::string_view IGNORED_TAG = "[.ignored]";
constexpr std::string_view BUILD_ONLY_TAG = "[.build-only]";

std::string tags_of(const TestDescription& test) {
  std::string tags;
  if (test.ignored) {
    tags += IGNORED_TAG;
  }
  // A build-failure test is also never run here, so it gets the same tag as a build-only one.
  if (test.build_only || test.build_failure_test) {
    tags += BUILD_ONLY_TAG;
  }
  return tags;
}

// An entry is hidden exactly when tags_of gives it a tag.
bool is_hidden(const TestDescription& test) {
  return !tags_of(test).empty();
}

std::string position_text(const std::string& file, std::uint64_t line) {
  return file + ':' + std::to_string(line);
}

// The report holds the message, then one line per detail, then one per context line; the short
// message is kept apart for the failure list and for expected-failure matching.
Failure failure_from(const CheckFailure& failure) {
  std::string report = failure.message;
  for (const std::string& line : failure.details) {
    report += '\n' + line;
  }
  for (const std::string& line : failure.context) {
    report += '\n' + line;
  }
  return Failure{failure.message, std::move(report), failure.where.file, failure.where.line,
                 false,           failure.equality};
}

// Failures that no check raised are placed at the test's own name position.
Failure failure_at(const TestDescription& test, std::string message, bool is_error) {
  std::string report = message;
  return Failure{std::move(message),
                 std::move(report),
                 std::string{test.source_file},
                 static_cast<std::uint32_t>(test.start_line),
                 is_error,
                 std::nullopt};
}

std::string errno_text() {
  // Callers reset errno before the write, so zero here means the stream failed without a system
  // error.
  return errno != 0 ? std::strerror(errno) : "write error";
}

bool write_all(int fd, std::string_view text) {
  // write may write only part of the text; the loop resumes after what was written and retries a
  // write that a signal interrupted.
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The human report's stream, for flushing when a test calls exit().
std::ostream* human_stream = nullptr;
// Exceptions must not leave this function, which is called while the process ends.
void flush_streams() noexcept {
  try {
    if (human_stream != nullptr) {
      human_stream->flush();
    }
    std::cout.flush();
    std::cerr.flush();
  } catch (...) {
    // Nothing more can be done while the process ends.
  }
}

// Everything of one run: the records, the test that runs now, and what Catch2 must keep.
class Run final : public detail::CheckListener {
 public:
  std::string suite;
  std::vector<TestRecord> records;
  // Cleared when each test starts, and moved into the test's record when it ends.
  std::vector<Failure> pending;  // the running test's failures, before expected-failure rules
  std::vector<std::string> unmatched_patterns;
  // How many tests the selection holds, for the interrupt message's "n of m".
  std::size_t selected = 0;
  bool print_results = false;
  bool junit = false;
  const TestDescription* running = nullptr;
  std::chrono::steady_clock::time_point started;

  // Catch2 keeps raw pointers to source files and expressions; nodes of a std::set do not move, so
  // each pointer stays valid for the whole run, and equal texts share one copy.
  const char* keep(std::string text) { return kept_.insert(std::move(text)).first->c_str(); }

  void check_passed(std::string_view description, SourcePosition where) override {
    report_passed(description, where.file, where.line);
  }
  // A check that records its failure and lets the test go on adds to the pending list instead of
  // throwing.
  void check_failed_and_continued(const CheckFailure& failure) override {
    pending.push_back(failure_from(failure));
  }

  static void report_passed(std::string_view description, const char* file, std::size_t line) {
    // Reports a passing assertion to Catch2, so that a test with only such notes still counts as
    // having checked something.
    Catch::AssertionHandler handler{"CHECK", Catch::SourceLineInfo{file, line}, Catch::StringRef{},
                                    Catch::ResultDisposition::ContinueOnFailure};
    handler.handleMessage(Catch::ResultWas::Ok, std::string{description});
    handler.complete();
  }

  // Reports a failure through Catch2 at its own position; the test goes on to its end.
  void report_failed(const Failure& failure) {
    // The file text is kept because SourceLineInfo only points at it.
    const Catch::SourceLineInfo where{keep(failure.file), failure.line};
    if (failure.equality) {
      Catch::MessageInfo details{"CHECK_EQUAL", where, Catch::ResultWas::Info};
      details.message = failure.report;
      // The full report goes in as a scoped message, so Catch2 prints it with this one assertion;
      // it is popped right after.
      Catch::getResultCapture().pushScopedMessage(details);
      Catch::AssertionHandler handler{"CHECK_EQUAL", where, keep(failure.equality->expression),
                                      Catch::ResultDisposition::ContinueOnFailure};
      const std::uint64_t left = failure.equality->left;
      const std::uint64_t right = failure.equality->right;
      // Decomposing the comparison lets Catch2 print both values beside the expression text.
      handler.handleExpr(Catch::Decomposer() <= left == right);
      handler.complete();
      Catch::getResultCapture().popScopedMessage(details);
    } else {
      Catch::AssertionHandler handler{failure.is_error ? "ERROR" : "CHECK", where,
                                      Catch::StringRef{},
                                      Catch::ResultDisposition::ContinueOnFailure};
      // An explicit failure carries the whole report as its message; "ERROR" marks exceptions that
      // escaped the test.
      handler.handleMessage(Catch::ResultWas::ExplicitFailure, failure.report);
      handler.complete();
    }
  }

  std::size_t count(Verdict verdict) const {
    std::size_t n = 0;
    for (const TestRecord& record : records) {
      n += record.verdict == verdict ? 1 : 0;
    }
    return n;
  }

  // The list of failed tests, each with its first message and position.
  std::string failure_list() const {
    std::string out;
    for (const TestRecord& record : records) {
      if (record.verdict == Verdict::Failed) {
        // A Failed record always holds at least one failure: testCaseEnded adds one when none was
        // pending.
        const Failure& first = record.failures.front();
        out += "  " + std::string{record.test->name} + "\n    " +
               position_text(first.file, first.line) + ": " + first.message + '\n';
      }
    }
    return out;
  }

  static std::string closing_line(std::size_t passed, std::size_t failed, std::size_t skipped) {
    // For example, 3 passed, 1 failed and 2 skipped give "3 passed, 1 failed, 2 skipped"; with 0
    // skipped the last part is left out.
    std::string line = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (skipped != 0) {
      line += ", " + std::to_string(skipped) + " skipped";
    }
    return line + '\n';
  }

  // What the process guard writes should the process end inside `test`.
  detail::EndOfRunTexts end_of_run_texts(const TestDescription& test) const {
    // Made before the test runs, so these counts leave it out; the guard appends the cause after
    // each "the test ".
    const std::size_t passed = count(Verdict::Passed);
    const std::size_t failed = count(Verdict::Failed);
    const std::string name{test.name};
    detail::EndOfRunTexts texts;
    texts.console_before = "\ntest " + name + " ... FAILED\n  the test ";
    texts.console_middle = "\n\nfailed tests:\n" + failure_list() + "  " + name + "\n    " +
                           position_text(std::string{test.source_file}, test.start_line) +
                           ": the test ";
    // failed + 1 counts the test during which the process ended.
    texts.console_after = '\n' + closing_line(passed, failed + 1, count(Verdict::Skipped));
    texts.interrupt_before = "\ntest " + name + " ... interrupted\ninterrupted by ";
    // For example, after 4 finished tests of 10 selected this reads ": 4 of 10 selected tests
    // finished (3 passed, 1 failed)".
    texts.interrupt_after = ": " + std::to_string(records.size()) + " of " +
                            std::to_string(selected) + " selected tests finished (" +
                            std::to_string(passed) + " passed, " + std::to_string(failed) +
                            " failed)\n";
    if (junit) {
      texts.junit = detail::junit_crash_parts(suite, records, test);
    }
    return texts;
  }

 private:
  std::set<std::string> kept_;  // texts that Catch2's results point into
};

class TableInvoker final : public Catch::ITestInvoker {
 public:
  TableInvoker(const TestDescription& test, Run& run) : test_(test), run_(run) {}

  void invoke() const override {
    // Set before the build-only return as well, because testCaseEnded reads running and started
    // for every test.
    run_.running = &test_;
    run_.pending.clear();
    run_.started = std::chrono::steady_clock::now();
    if (test_.build_only || test_.build_failure_test) {
      // Built, not run; the note keeps -w NoAssertions from failing it.
      Run::report_passed("built only: not run", test_.source_file.data(),
                         static_cast<std::size_t>(test_.start_line));
      return;
    }
    // The guard is armed only around the test body, and the listener is removed before the guard
    // is disarmed, so checks made after the body cannot reach a finished test.
    detail::arm_process_guard(run_.end_of_run_texts(test_));
    detail::set_check_listener(&run_);
    execute();
    detail::set_check_listener(nullptr);
    detail::disarm_process_guard();
    // Reporting to Catch2 happens after the guard is disarmed, once the body's failures are all
    // known.
    apply_expectation();
  }

 private:
  void execute() const {
    try {
      // A test function may return a failure instead of throwing; that becomes one pending
      // failure.
      const TestOutcome outcome = test_.function();
      if (!outcome.passed()) {
        run_.pending.push_back(failure_at(test_, std::string{outcome.failure_message()}, false));
      }
    } catch (const CheckFailure& failure) {
      run_.pending.push_back(failure_from(failure));
    } catch (const detail::TestStopped&) {
      // A table's failed rows are already pending.
    } catch (const std::exception& error) {
      // Escaping exceptions become error failures, so one test's throw never ends the run.
      run_.pending.push_back(
          failure_at(test_, std::string{"unexpected exception: "} + error.what(), true));
    } catch (...) {
      run_.pending.push_back(failure_at(test_, "unexpected exception of unknown type", true));
    }
  }

  // Whether the failures pass the test, by its expected failure; then reports to Catch2.
  void apply_expectation() const {
    std::vector<Failure>& failures = run_.pending;
    const ExpectedFailure& expected = test_.expected_failure;
    if (expected.kind != ExpectedFailure::Kind::None) {
      // An expected failure that never came is itself a failure.
      if (failures.empty()) {
        std::string message = "test passed, but was expected to fail";
        if (expected.kind == ExpectedFailure::Kind::MessageContains) {
          message += " with a message containing \"" + std::string{expected.text} + "\"";
        }
        failures.push_back(failure_at(test_, std::move(message), false));
      } else if (expected.kind == ExpectedFailure::Kind::MessageContains &&
                 failures.front().message.find(expected.text) == std::string::npos) {
        // The first failure keeps its position, but its message is replaced and its equality
        // values are dropped, so it is reported as a plain message.
        Failure wrong = failures.front();
        wrong.message = "failure message \"" + wrong.message +
                        "\" does not contain the expected text \"" + std::string{expected.text} +
                        "\"";
        wrong.report = wrong.message;
        wrong.equality.reset();
        failures.clear();
        failures.push_back(std::move(wrong));
      } else {
        // The failures were expected, so they are cleared and a passing note is reported instead;
        // with "got 2" expected, a first message containing "got 2" lands here.
        Run::report_passed("failed as expected: " + failures.front().message,
                           test_.source_file.data(), static_cast<std::size_t>(test_.start_line));
        failures.clear();
      }
    }
    for (const Failure& failure : failures) {
      run_.report_failed(failure);
    }
  }

  const TestDescription& test_;
  Run& run_;
};

// Prints every test's verdict as it ends and keeps the records.
class ResultListener final : public Catch::TestEventListenerBase {
 public:
  ResultListener(const Catch::ReporterConfig& config, Run& run)
      : TestEventListenerBase(config), run_(run) {}

  void noMatchingTestCases(const std::string& pattern) override {
    run_.unmatched_patterns.push_back(pattern);
  }

  void testCaseStarting(const Catch::TestCaseInfo& info) override {
    // Flushing before each test makes a crash report follow what was already printed instead of
    // passing ahead of text still in the buffer.
    stream.flush();  // so that a crash report follows what was printed before it
    TestEventListenerBase::testCaseStarting(info);
  }

  void testCaseEnded(const Catch::TestCaseStats& stats) override {
    // The verdict comes from Catch2's count of failed assertions, which includes the failures that
    // apply_expectation reported and Catch2's own -w NoAssertions failure.
    const TestDescription& test = *run_.running;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run_.started).count();
    TestRecord record{&test, Verdict::Passed, std::move(run_.pending), {}, seconds};
    run_.pending.clear();
    const char* verdict = "ok";
    if (test.build_only || test.build_failure_test) {
      record.verdict = Verdict::Skipped;
      record.skip_reason = "built only: not run";
      verdict = "not run (build only)";
    } else if (stats.totals.assertions.failed != 0) {
      record.verdict = Verdict::Failed;
      verdict = "FAILED";
      // The only failure left with nothing pending is Catch2's missing-assertion warning, so it
      // gets a message of its own.
      if (record.failures.empty()) {
        record.failures.push_back(
            failure_at(test, "no check ran in the test, and -w NoAssertions asks for one", false));
      }
    } else {
      // On a pass, what is left pending is dropped, so passed records carry no failures.
      record.failures.clear();
    }
    run_.records.push_back(std::move(record));
    run_.running = nullptr;
    if (run_.print_results) {
      stream << "test " << test.name << " ... " << verdict << '\n' << std::flush;
    }
    TestEventListenerBase::testCaseEnded(stats);
  }

 private:
  Run& run_;
};

class ListenerFactory final : public Catch::IReporterFactory {
 public:
  explicit ListenerFactory(Run& run) : run_(run) {}
  Catch::IStreamingReporterPtr create(const Catch::ReporterConfig& config) const override {
    // Catch2 builds one listener per run from this factory; each listener shares the one Run.
    return std::make_unique<ResultListener>(config, run_);
  }
  std::string getDescription() const override { return "per-test verdicts"; }

 private:
  Run& run_;
};

bool is_human_reporter(const std::string& reporter) {
  // Only these two reporters write text for people; the verdict lines and summary would break any
  // other format.
  return reporter == "console" || reporter == "compact";
}

// Names as several arguments select each what it selects: Catch2 would read them as one.
void select_each_argument(std::vector<std::string>& patterns) {
  // {"a", "b"} becomes {"a", ",", "b"}; the comma between the arguments makes Catch2's test-spec
  // parser treat them as alternatives, where it would otherwise join them into one name.
  std::vector<std::string> joined;
  for (std::string& pattern : patterns) {
    if (!joined.empty()) {
      joined.emplace_back(",");
    }
    joined.push_back(std::move(pattern));
  }
  patterns = std::move(joined);
}

bool seed_given(int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    // The prefix also matches "--rng-seed=<n>".
    if (std::string_view{argv[k]}.rfind("--rng-seed", 0) == 0) {
      return true;
    }
  }
  return false;
}

std::string base_name(const char* path) {
  // "/build/tests/height_tests" gives "height_tests"; a null path gives "tests". The name is used
  // as the JUnit suite.
  const std::string_view text = path != nullptr ? path : "tests";
  const std::size_t slash = text.rfind('/');
  return std::string{slash == std::string_view::npos ? text : text.substr(slash + 1)};
}

// --list-tests and --list-test-names-only, in table order: names, and with -v high the position
// of each test's name as file:line:column.
void list(const Catch::Config& config, const std::map<std::string, const TestDescription*>& by_name,
          std::ostream& out) {
  // The same filter and sort as a run, so a listing shows exactly what would run.
  const std::vector<Catch::TestCase>& selected =
      Catch::filterTests(Catch::getAllTestCasesSorted(config), config.testSpec(), config);
  if (config.listTestNamesOnly()) {
    for (const Catch::TestCase& test : selected) {
      out << test.name << '\n';
    }
    return;
  }
  out << (config.hasTestFilters() ? "Matching test cases:\n" : "All available test cases:\n");
  for (const Catch::TestCase& test : selected) {
    out << "  " << test.name << '\n';
    // Each registered Catch2 name came from one table entry, which is how the listing finds the
    // entry's position.
    const TestDescription& entry = *by_name.at(test.name);
    if (config.verbosity() >= Catch::Verbosity::High) {
      out << "    " << entry.source_file << ':' << entry.start_line << ':' << entry.start_column
          << '\n';
    }
    if (!test.tags.empty()) {
      out << "      " << test.tagsAsString() << '\n';
    }
  }
  out << '\n' << selected.size() << (selected.size() == 1 ? " test case\n" : " test cases\n");
}

int fail_run(const std::string& message) {
  std::cerr << "error: " << message << '\n';
  return EXIT_FAILURE_STATUS;
}

// An output that cannot be written fails the run, with the reason.
int finish_output(std::ostream& out, const char* what) {
  // Reset, so that errno_text tells a system error apart from a stream that failed without one.
  errno = 0;
  if (!out.flush()) {
    return fail_run(std::string{what} + " could not be written: " + errno_text());
  }
  return EXIT_ALL_PASSED;
}

// What `print` writes to std::cout (Catch2 writes help and listings there), kept, so that it can
// be written with the reason of a failure at hand.
template <typename Print>
std::string captured_stdout(Print print) {
  std::ostringstream text;
  // Redirected and then restored on every path, exception included, so std::cout is never left
  // pointing at a local buffer.
  std::streambuf* const stdout_buffer = std::cout.rdbuf(text.rdbuf());
  try {
    print();
  } catch (...) {
    std::cout.rdbuf(stdout_buffer);
    throw;
  }
  std::cout.rdbuf(stdout_buffer);
  return std::move(text).str();
}

int write_stdout(std::string_view text, const char* what) {
  // Anything buffered in std::cout goes first; writing the fd directly means a failed write is
  // seen and reported.
  std::cout.flush();
  errno = 0;
  if (!write_all(STDOUT_FILENO, text)) {
    return fail_run(std::string{what} + " could not be written: " + errno_text());
  }
  return EXIT_ALL_PASSED;
}

// Opens a report file, or says why it cannot.
int open_report(const std::string& path, int& fd, std::string& error) {
  // Truncated so that an old report does not remain; O_APPEND keeps each write at the end of the
  // file.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot write the report to '" + path + "': " + std::strerror(errno);
    return EXIT_FAILURE_STATUS;
  }
  return EXIT_ALL_PASSED;
}

}  // namespace

int run_tests(std::span<const TestDescription* const> tests, int argc, char** argv) {
  // Static, because the guard and Catch2's registry keep pointers to it past this call.
  static Run run;  // the process guard and Catch2's registry outlive this call
  run.suite = base_name(argc > 0 ? argv[0] : nullptr);
  std::map<std::string, const TestDescription*> by_name;
  for (const TestDescription* test : tests) {
    // Catch2 gives back only a test case's name, so this map leads from that name to the table
    // entry.
    by_name.emplace(std::string{test->name}, test);
    // Catch2 takes ownership of the invoker; names and tags are copied.
    const std::string tags = tags_of(*test);
    const Catch::AutoReg registration{
        new TableInvoker{*test, run},
        Catch::SourceLineInfo{test->source_file.data(), static_cast<std::size_t>(test->start_line)},
        Catch::StringRef{},
        Catch::NameAndTags{Catch::StringRef{test->name.data(), test->name.size()},
                           Catch::StringRef{tags}}};
  }

  detail::CatchSession session;
  int parsed = 0;
  const std::string help =
      captured_stdout([&] { parsed = session.apply_command_line(argc, argv); });
  if (parsed != 0) {
    return EXIT_FAILURE_STATUS;  // Catch2 has said why on stderr
  }
  Catch::ConfigData& data = session.config_data();
  if (data.showHelp || data.libIdentify) {
    return write_stdout(help, "the help text");
  }
  // Must come before Catch2 builds its Config from these data in config().
  select_each_argument(data.testsOrTags);
  const bool fresh_seed =
      data.runOrder == Catch::RunTests::InRandomOrder && !seed_given(argc, argv);
  if (fresh_seed) {
    // A seed is drawn only for a shuffled run without one given, and forced odd, so it is never
    // zero.
    data.rngSeed = std::random_device{}() | 1U;
  }

  // A JUnit report is ours: Catch2 prints its console report beside it, on stdout when the XML
  // goes to a file (-o), on stderr when the XML goes to stdout.
  int junit_fd = -1;
  int console_fd = STDOUT_FILENO;
  std::streambuf* const stdout_buffer = std::cout.rdbuf();
  // Catch2's own JUnit reporter is replaced: the XML is written from our records at the end, and
  // Catch2 prints its console report instead.
  if (data.reporterName == "junit") {
    run.junit = true;
    data.reporterName = "console";
    if (data.outputFilename.empty()) {
      // Everything else that would go to stdout goes to stderr, so the XML stays whole.
      junit_fd = STDOUT_FILENO;
      console_fd = STDERR_FILENO;
      // Buffered std::cout text also goes to stderr from here on, so nothing else lands inside the
      // XML on stdout.
      std::cout.rdbuf(std::cerr.rdbuf());
    } else {
      std::string error;
      if (open_report(data.outputFilename, junit_fd, error) != EXIT_ALL_PASSED) {
        return fail_run(error);
      }
      // Cleared so that Catch2's console report does not write into the JUnit file.
      data.outputFilename.clear();
    }
  }
  // Names that begin with '%' are Catch2's own stream names, so only a real file is opened here,
  // for the guard's crash text.
  if (!data.outputFilename.empty() && data.outputFilename.front() != '%') {
    std::string error;
    if (open_report(data.outputFilename, console_fd, error) != EXIT_ALL_PASSED) {
      return fail_run(error);
    }
  }

  if (data.listTests || data.listTestNamesOnly || data.listTags || data.listReporters) {
    // Listings go to the real stdout even when JUnit output moved std::cout onto stderr.
    std::cout.rdbuf(stdout_buffer);
    const std::string listing = captured_stdout([&] {
      if (data.listTests || data.listTestNamesOnly) {
        list(session.config(), by_name, std::cout);
      } else {
        // Tags and reporters are listed by Catch2 itself when the session runs.
        session.run();
      }
    });
    return write_stdout(listing, "the listing");
  }

  run.print_results = is_human_reporter(data.reporterName);
  // Registered after the listing branch returns, so verdict lines never mix with a listing.
  Catch::getMutableRegistryHub().registerListener(std::make_shared<ListenerFactory>(run));
  std::ostream* report_stream = nullptr;
  try {
    // The first call to config() builds Catch2's Config, and a -o file that cannot be opened
    // throws here.
    report_stream = &session.config().stream();  // opens the -o file, if one is named
  } catch (const std::exception& error) {
    return fail_run(error.what());
  }
  std::ostream& report = *report_stream;
  human_stream = report_stream;
  const Catch::Config& config = session.config();
  // Counted before the run for the guard's interrupt message.
  run.selected =
      Catch::filterTests(Catch::getAllTestCasesSorted(config), config.testSpec(), config).size();
  if (fresh_seed && run.print_results) {
    // For example "shuffled with seed 7; replay this order with --order rand --rng-seed 7".
    report << "shuffled with seed " << data.rngSeed << "; replay this order with --order rand "
           << "--rng-seed " << data.rngSeed << '\n';
  }
  // Installed after every output is open, so a crash can reach the console, the JUnit fd and the
  // flush callback.
  detail::install_process_guard({console_fd, junit_fd, flush_streams});

  const int catch_status = session.run();

  // The status comes from our records, unmatched patterns and an empty selection, not from
  // Catch2's count.
  bool ok = run.count(Verdict::Failed) == 0;
  for (const std::string& pattern : run.unmatched_patterns) {
    std::cerr << "error: no test matches '" << pattern << "'\n";
    ok = false;
  }
  if (run.records.empty() && run.unmatched_patterns.empty()) {
    std::cerr << "error: the selection holds no test\n";
    ok = false;
  }
  // Catch2's own status counts only when nothing else has already failed the run, so one cause
  // gives one message.
  if (catch_status != 0 && ok) {
    std::cerr << "error: the test run did not complete (status " << catch_status << ")\n";
    ok = false;
  }

  // Hidden entries (ignored, build only) that the selection would have run, were they visible.
  std::set<std::string_view> ran;
  for (const TestRecord& record : run.records) {
    ran.insert(record.test->name);
  }
  for (const TestDescription* test : tests) {
    if (!is_hidden(*test) || ran.count(test->name) != 0) {
      continue;
    }
    // A TestCaseInfo without tags, so the test spec matches the name alone and ignores the hiding
    // tags.
    const Catch::TestCaseInfo visible{std::string{test->name}, "", "", {}, {"", 0}};
    // For example, with no filter the ignored self-test is recorded as skipped with its reason; a
    // test named on the command line has already run and is in `ran`.
    if (!config.testSpec().hasFilters() || config.testSpec().matches(visible)) {
      std::string reason = test->ignore_reason ? std::string{*test->ignore_reason} : "ignored";
      if (test->build_only || test->build_failure_test) {
        reason = "built only: not run";
      }
      run.records.push_back(TestRecord{test, Verdict::Skipped, {}, std::move(reason), 0.0});
    }
  }

  if (run.print_results) {
    const std::string failures = run.failure_list();
    if (!failures.empty()) {
      report << "\nfailed tests:\n" << failures;
    }
    report << Run::closing_line(run.count(Verdict::Passed), run.count(Verdict::Failed),
                                run.count(Verdict::Skipped));
  }
  // A report that cannot be written fails the run, even if every test passed.
  if (finish_output(report, "the report") != EXIT_ALL_PASSED) {
    ok = false;
  }
  // Restored before the XML is written, so std::cout is the process's own again.
  std::cout.rdbuf(stdout_buffer);
  if (run.junit) {
    errno = 0;
    if (!write_all(junit_fd, detail::junit_document(run.suite, run.records))) {
      fail_run("the JUnit report could not be written: " + errno_text());
      ok = false;
    }
    // Only a file opened by open_report is closed; stdout stays open.
    if (junit_fd != STDOUT_FILENO) {
      ::close(junit_fd);
    }
  }
  return ok ? EXIT_ALL_PASSED : EXIT_FAILURE_STATUS;
}

}  // namespace quillmere_test_harness
