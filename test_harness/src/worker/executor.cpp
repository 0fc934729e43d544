/*
 * Runs one test function in the calling thread and turns what it reports into a TestResult. A
 * ResultCollector is installed as the check listener for the duration of the call; it keeps failed
 * checks, and passed ones when asked, within its two budgets. Failures from the outcome or from an
 * escaping exception go through the same collector. execute then ends a returned forked child,
 * flushes output, and compares the process with its start state, restoring that state and adding a
 * StateLeft failure when it changed.
 */
#include "executor.hpp"

#include "check_sink.hpp"
#include "report_bounds.hpp"
#include "returning_children.hpp"
#include "text_safety.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <vector>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace quillmere_test_harness::detail {
namespace {

// Listens to the running test's checks. A test may check on threads of its own. What it keeps
// is bounded as every report shows it (report_bounds.hpp): past the bounds, failed rows and
// passed checks are only counted, so that a table of millions of failing rows takes no more
// memory than one of thousands.
class ResultCollector final : public CheckListener {
 public:
  // Passed checks are always counted, but their text is kept only when keep_passed is true.
  ResultCollector(TestResult& result, bool keep_passed) : result_(result), keep_(keep_passed) {}

  void check_passed(std::string_view description, SourcePosition where) override {
    // The count is taken before the lock is taken, so the total includes checks whose text is
    // dropped or never kept. Relaxed ordering is enough because only the count is read.
    passed_.fetch_add(1, std::memory_order_relaxed);
    if (keep_) {
      const std::lock_guard<std::mutex> lock{mutex_};
      // Once the budget is spent, the check is only counted as left out and its text is never
      // built.
      if (passed_budget_.spent()) {
        passed_budget_.leave_out();
        return;
      }
      const std::string line = ':' + std::to_string(where.line) + ": ";
      const std::array<std::string_view, 3> parts{
          where.file != nullptr ? std::string_view{where.file} : std::string_view{}, line,
          description};
      passed_budget_.take(result_.passed_checks, shown_join(parts));
    }
  }
  void check_failed_and_continued(const CheckFailure& failure) override {
    const std::lock_guard<std::mutex> lock{mutex_};
    if (budget_.spent()) {
      budget_.leave_out();
    } else {
      budget_.take(result_.failures, failure_of(failure));
    }
  }
  // Unlike check_failed_and_continued, this takes without testing spent(). run_function calls it
  // at most once, for the failure that ends the test.
  void add(Failure failure) {
    const std::lock_guard<std::mutex> lock{mutex_};
    budget_.take(result_.failures, std::move(failure));
  }
  [[nodiscard]] std::uint64_t passed() const { return passed_.load(); }
  // What it counted and did not keep, into the result.
  void count_left_out() {
    const std::lock_guard<std::mutex> lock{mutex_};
    result_.failures_not_shown = budget_.left_out();
    result_.passed_checks_not_shown = passed_budget_.left_out();
  }

 private:
  TestResult& result_;
  bool keep_;
  std::mutex mutex_;
  std::atomic<std::uint64_t> passed_{0};
  FailureBudget budget_;
  PassedCheckBudget passed_budget_;
};

std::string demangled(const char* name) {
#if defined(__GNUC__)
  // __cxa_demangle returns malloc'd text, which std::free releases. When status is nonzero, the
  // raw mangled name is returned instead.
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> text{
      abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free};
  if (status == 0 && text) {
    return text.get();
  }
#endif
  return name;
}

// Calls the test function with a collector listening to its checks.
TestResult run_function(const TestDescription& test, bool keep_passed_checks) {
  TestResult result;
  ResultCollector collector{result, keep_passed_checks};
  // Every exception is caught inside the try, so the listener is always cleared below before the
  // counts are read.
  set_check_listener(&collector);
  try {
    const TestOutcome outcome = test.function();
    if (!outcome.passed()) {
      collector.add(failure_at(test, FailureKind::Check, shown_part(outcome.failure_message())));
    }
  } catch (const CheckFailure& failure) {
    collector.add(failure_of(failure));
  } catch (const TestStopped&) {
    // The table's failed rows are already reported.
  } catch (...) {
    // This is still inside the handler, where current_exception_text can rethrow the exception.
    collector.add(failure_at(test, FailureKind::Exception, current_exception_text()));
  }
  set_check_listener(nullptr);
  collector.count_left_out();
  result.checks_passed = collector.passed();
  return result;
}

}  // namespace

// Details come first, then context, with "\n" between lines but none after the last. Details {"a"}
// and context {"b","c"} give "a\nb\nc".
Failure failure_of(const CheckFailure& failure) {
  // Each text cut as it is copied: a message of any size is copied no further than the limit.
  std::vector<std::string_view> lines;
  for (const std::vector<std::string>* group : {&failure.details, &failure.context}) {
    for (const std::string& line : *group) {
      if (!lines.empty()) {
        lines.emplace_back("\n");
      }
      lines.emplace_back(line);
    }
  }
  std::optional<FailedEquality> equality;
  if (failure.equality) {
    // Only the expression goes through shown_part. left and right are passed as they are.
    equality = FailedEquality{shown_part(failure.equality->expression), failure.equality->left,
                              failure.equality->right};
  }
  return Failure{
      FailureKind::Check, shown_part(failure.message),
      shown_join(lines),  shown_part(failure.where.file != nullptr ? failure.where.file : ""),
      failure.where.line, std::move(equality)};
}

// `throw;` rethrows the exception being handled so that its type can be sorted. With no exception
// active, it calls std::terminate.
std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& error) {
    const std::array<std::string_view, 2> parts{"unexpected exception: ", error.what()};
    return shown_join(parts);
  } catch (...) {
#if defined(__GNUC__)
    // This names the type of an exception that is not a std::exception.
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
      return "unexpected exception of type " + demangled(type->name());
    }
#endif
    return "unexpected exception of a type that cannot be named";
  }
}

TestResult execute(const TestDescription& test, ProcessState& start, bool keep_passed_checks) {
  // It is read before the test runs and handed to end_if_a_returned_child, which ends a forked
  // child that returns from the test (returning_children.hpp).
  const long caller = calling_process();
  TestResult result = run_function(test, keep_passed_checks);
  end_if_a_returned_child(caller);
  std::cout.flush();
  std::cerr.flush();
  // fflush(nullptr) flushes every C output stream, so output the test buffered is written before
  // the state is compared.
  static_cast<void>(std::fflush(nullptr));
  if (const auto changes = start.changes_now()) {
    Failure failure =
        failure_at(test, FailureKind::StateLeft, "the test left the process changed: " + *changes);
    // The state is restored and then read again. Whatever still differs could not be put back.
    start.restore();
    ProcessState now = ProcessState::current();
    if (const auto stuck = start.changes_in(now)) {
      failure.details = "(put back before the next test, but for what cannot be: " + *stuck +
                        "; the tests after it start from there)";
      // The changed state becomes the new start, so the tests that follow are not blamed for it.
      start = std::move(now);
    } else {
      failure.details = "(put back before the next test)";
    }
    // This is appended directly, outside the collector's failure budget.
    result.failures.push_back(std::move(failure));
  }
  return result;
}

}  // namespace quillmere_test_harness::detail
