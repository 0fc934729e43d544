// The only file that knows Catch2. It turns a static table of TestDescription into Catch2 test
// cases at run time and owns the decisions Catch2's defaults get wrong for us: the exit status,
// expected failures, per-test result lines, and where a failure is reported.

#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere_test_harness {
namespace {

// Shared between the invokers, the listener and run_tests for one run.
struct RunState {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t not_run = 0;  // build-only entries that were selected
  bool current_not_run = false;
  std::set<std::string> ran;
  std::vector<std::string> unmatched_patterns;
  // Reporters such as JUnit keep references to assertion texts until the run ends.
  std::set<std::string> kept_texts;

  const char* keep(std::string text) { return kept_texts.insert(std::move(text)).first->c_str(); }
};

struct Failure {
  std::string message;
  const char* file;  // static, or owned by the invoker: reporters keep it
  std::size_t line;
  std::optional<FailedEquality> equality;
};

constexpr std::string_view IGNORED_TAG = "[.ignored]";
constexpr std::string_view BUILD_ONLY_TAG = "[.build-only]";

std::string tags_of(const TestDescription& test) {
  std::string tags;
  if (test.ignored) {
    tags += IGNORED_TAG;
  }
  if (test.build_only || test.build_failure_test) {
    tags += BUILD_ONLY_TAG;
  }
  return tags;
}

class TableInvoker final : public Catch::ITestInvoker {
 public:
  TableInvoker(const TestDescription& test, RunState& state)
      : test_(test), state_(state), source_file_(test.source_file) {}

  void invoke() const override {
    state_.ran.emplace(test_.name);
    if (test_.build_only || test_.build_failure_test) {
      // Nothing to run; a passing note keeps the test visible in every reporter.
      state_.current_not_run = true;
      record_pass("built only: not run");
      return;
    }
    const std::optional<Failure> failure = run_capturing();
    switch (test_.expected_failure.kind) {
      case ExpectedFailure::Kind::None:
        if (failure) {
          record_failure(*failure);
        }
        record_pass("passed");
        return;
      case ExpectedFailure::Kind::Any:
        if (!failure) {
          record_failure(registration_failure("test passed, but was expected to fail"));
        }
        record_pass("failed as expected: " + failure->message);
        return;
      case ExpectedFailure::Kind::MessageContains: {
        const std::string expected{test_.expected_failure.text};
        if (!failure) {
          record_failure(registration_failure(
              "test passed, but was expected to fail with a message containing \"" + expected +
              "\""));
        }
        if (failure->message.find(expected) == std::string::npos) {
          record_failure(Failure{"failure message \"" + failure->message +
                                     "\" does not contain the expected text \"" + expected + "\"",
                                 failure->file, failure->line, std::nullopt});
        }
        record_pass("failed as expected: " + failure->message);
        return;
      }
    }
  }

 private:
  Failure registration_failure(std::string message) const {
    return Failure{std::move(message), source_file_.c_str(),
                   static_cast<std::size_t>(test_.start_line), std::nullopt};
  }

  std::optional<Failure> run_capturing() const {
    try {
      const TestOutcome outcome = test_.function();
      if (!outcome.passed()) {
        return registration_failure(std::string{outcome.failure_message()});
      }
      return std::nullopt;
    } catch (const CheckFailure& failure) {
      std::string message = failure.message;
      if (failure.equality) {
        message += ": " + std::to_string(failure.equality->left) +
                   " != " + std::to_string(failure.equality->right);
      }
      return Failure{std::move(message), failure.where.file,
                     static_cast<std::size_t>(failure.where.line), failure.equality};
    } catch (const std::exception& error) {
      return registration_failure(std::string{"unexpected exception: "} + error.what());
    } catch (...) {
      return registration_failure("unexpected exception of unknown type");
    }
  }

  // Reports through Catch2 at the failure's own position; stops the test case.
  [[noreturn]] void record_failure(const Failure& failure) const {
    const Catch::SourceLineInfo where{failure.file, failure.line};
    if (failure.equality) {
      Catch::AssertionHandler handler{"CHECK_EQUAL", where,
                                      state_.keep(failure.equality->expression),
                                      Catch::ResultDisposition::Normal};
      const std::uint64_t left = failure.equality->left;
      const std::uint64_t right = failure.equality->right;
      handler.handleExpr(Catch::Decomposer() <= left == right);
      handler.complete();
    } else {
      Catch::AssertionHandler handler{"CHECK", where, Catch::StringRef{},
                                      Catch::ResultDisposition::Normal};
      handler.handleMessage(Catch::ResultWas::ExplicitFailure, failure.message);
      handler.complete();
    }
    // complete() throws on a failed assertion; should it not, stop the test anyway.
    throw Catch::TestFailureException{};
  }

  void record_pass(const std::string& note) const {
    const Catch::SourceLineInfo where{source_file_.c_str(),
                                      static_cast<std::size_t>(test_.start_line)};
    Catch::AssertionHandler handler{"TEST", where, Catch::StringRef{},
                                    Catch::ResultDisposition::ContinueOnFailure};
    handler.handleMessage(Catch::ResultWas::Ok, note);
    handler.complete();
  }

  const TestDescription& test_;
  RunState& state_;
  std::string source_file_;
};

// Reports every test with its result, the passing ones too, and notes unmatched patterns.
class ResultListener final : public Catch::TestEventListenerBase {
 public:
  ResultListener(const Catch::ReporterConfig& config, RunState& state, bool print_results)
      : TestEventListenerBase(config), state_(state), print_results_(print_results) {}

  void noMatchingTestCases(const std::string& pattern) override {
    state_.unmatched_patterns.push_back(pattern);
  }

  void testCaseEnded(const Catch::TestCaseStats& stats) override {
    const bool passed = stats.totals.assertions.failed == 0;
    const char* verdict = "ok";
    if (state_.current_not_run) {
      ++state_.not_run;
      verdict = "not run (build only)";
    } else if (passed) {
      ++state_.passed;
    } else {
      ++state_.failed;
      verdict = "FAILED";
    }
    state_.current_not_run = false;
    if (print_results_) {
      stream << "test " << stats.testInfo.name << " ... " << verdict << '\n' << std::flush;
    }
    TestEventListenerBase::testCaseEnded(stats);
  }

 private:
  RunState& state_;
  bool print_results_;
};

class ListenerFactory final : public Catch::IReporterFactory {
 public:
  ListenerFactory(RunState& state, bool print_results)
      : state_(state), print_results_(print_results) {}
  Catch::IStreamingReporterPtr create(const Catch::ReporterConfig& config) const override {
    return std::make_unique<ResultListener>(config, state_, print_results_);
  }
  std::string getDescription() const override { return "per-test results"; }

 private:
  RunState& state_;
  bool print_results_;
};

// Hidden entries (ignored or build-only) that the selection would have run, were they visible.
std::size_t count_skipped_hidden(std::span<const TestDescription* const> tests,
                                 const Catch::TestSpec& selection, const RunState& state) {
  std::size_t skipped = 0;
  for (const TestDescription* test : tests) {
    if (tags_of(*test).empty() || state.ran.count(std::string{test->name}) != 0) {
      continue;
    }
    const Catch::TestCaseInfo visible{std::string{test->name}, "", "", {}, {"", 0}};
    if (!selection.hasFilters() || selection.matches(visible)) {
      ++skipped;
    }
  }
  return skipped;
}

bool is_human_reporter(const std::string& reporter) {
  return reporter == "console" || reporter == "compact";
}

}  // namespace

int run_tests(std::span<const TestDescription* const> tests, int argc, char** argv) {
  RunState state;
  for (const TestDescription* test : tests) {
    // Catch2 takes ownership of the invoker; names and tags are copied.
    const std::string tags = tags_of(*test);
    const Catch::AutoReg registration{
        new TableInvoker{*test, state},
        Catch::SourceLineInfo{test->source_file.data(), static_cast<std::size_t>(test->start_line)},
        Catch::StringRef{},
        Catch::NameAndTags{Catch::StringRef{test->name.data(), test->name.size()},
                           Catch::StringRef{tags}}};
  }

  Catch::Session session;
  if (session.applyCommandLine(argc, argv) != 0) {
    // Catch2 has written its message to stderr.
    return EXIT_FAILURE_STATUS;
  }
  Catch::ConfigData& data = session.configData();
  if (data.showHelp || data.libIdentify) {
    session.run();
    return EXIT_ALL_PASSED;
  }
  const bool listing =
      data.listTests || data.listTestNamesOnly || data.listTags || data.listReporters;
  const bool print_results = !listing && is_human_reporter(data.reporterName);
  Catch::getMutableRegistryHub().registerListener(
      std::make_shared<ListenerFactory>(state, print_results));

  std::ostream* report_stream = nullptr;
  try {
    report_stream = &session.config().stream();  // opens the -o file, if one is named
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return EXIT_FAILURE_STATUS;
  }
  std::ostream& report = *report_stream;
  const int catch_status = session.run();

  if (listing) {
    if (catch_status < 0 || !report.flush()) {
      std::cerr << "error: the listing could not be written\n";
      return EXIT_FAILURE_STATUS;
    }
    return EXIT_ALL_PASSED;  // Catch2 returns the number of entries listed
  }

  bool ok = state.failed == 0;
  for (const std::string& pattern : state.unmatched_patterns) {
    std::cerr << "error: no test matches '" << pattern << "'\n";
    ok = false;
  }
  if (state.passed + state.failed + state.not_run == 0 && state.unmatched_patterns.empty()) {
    std::cerr << "error: the selection holds no test\n";
    ok = false;
  }
  if (catch_status != 0 && state.failed == 0 && ok) {
    // Catch2 stopped on something of its own (a bad reporter, an unwritable output file).
    std::cerr << "error: the test run did not complete (status " << catch_status << ")\n";
    ok = false;
  }

  const std::size_t skipped =
      state.not_run + count_skipped_hidden(tests, session.config().testSpec(), state);
  if (print_results) {
    report << state.passed << " passed, " << state.failed << " failed";
    if (skipped != 0) {
      report << ", " << skipped << " skipped";
    }
    report << '\n';
  }
  if (!report.flush()) {
    std::cerr << "error: the report could not be written\n";
    ok = false;
  }
  return ok ? EXIT_ALL_PASSED : EXIT_FAILURE_STATUS;
}

}  // namespace quillmere_test_harness
