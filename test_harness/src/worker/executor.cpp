#include "executor.hpp"

#include "check_sink.hpp"
#include "returning_children.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace quillmere_test_harness::detail {
namespace {

// Listens to the running test's checks. A test may check on threads of its own.
class ResultCollector final : public CheckListener {
 public:
  ResultCollector(TestResult& result, bool keep_passed) : result_(result), keep_(keep_passed) {}

  void check_passed(std::string_view description, SourcePosition where) override {
    passed_.fetch_add(1, std::memory_order_relaxed);
    if (keep_) {
      const std::lock_guard<std::mutex> lock{mutex_};
      result_.passed_checks.push_back(std::string{where.file} + ':' + std::to_string(where.line) +
                                      ": " + std::string{description});
    }
  }
  void check_failed_and_continued(const CheckFailure& failure) override {
    const std::lock_guard<std::mutex> lock{mutex_};
    result_.failures.push_back(failure_of(failure));
  }
  void add(Failure failure) {
    const std::lock_guard<std::mutex> lock{mutex_};
    result_.failures.push_back(std::move(failure));
  }
  [[nodiscard]] std::uint64_t passed() const { return passed_.load(); }

 private:
  TestResult& result_;
  bool keep_;
  std::mutex mutex_;
  std::atomic<std::uint64_t> passed_{0};
};

std::string demangled(const char* name) {
#if defined(__GNUC__)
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
  set_check_listener(&collector);
  try {
    const TestOutcome outcome = test.function();
    if (!outcome.passed()) {
      collector.add(failure_at(test, FailureKind::Check, std::string{outcome.failure_message()}));
    }
  } catch (const CheckFailure& failure) {
    collector.add(failure_of(failure));
  } catch (const TestStopped&) {
    // The table's failed rows are already reported.
  } catch (...) {
    collector.add(failure_at(test, FailureKind::Exception, current_exception_text()));
  }
  set_check_listener(nullptr);
  result.checks_passed = collector.passed();
  return result;
}

}  // namespace

Failure failure_of(const CheckFailure& failure) {
  std::string details;
  const auto add_line = [&](const std::string& line) {
    details += (details.empty() ? "" : "\n") + line;
  };
  for (const std::string& line : failure.details) {
    add_line(line);
  }
  for (const std::string& line : failure.context) {
    add_line(line);
  }
  return Failure{FailureKind::Check, failure.message,
                 std::move(details), failure.where.file != nullptr ? failure.where.file : "",
                 failure.where.line, failure.equality};
}

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& error) {
    return std::string{"unexpected exception: "} + error.what();
  } catch (...) {
#if defined(__GNUC__)
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
      return "unexpected exception of type " + demangled(type->name());
    }
#endif
    return "unexpected exception of a type that cannot be named";
  }
}

TestResult execute(const TestDescription& test, ProcessState& start, bool keep_passed_checks) {
  const long caller = calling_process();
  TestResult result = run_function(test, keep_passed_checks);
  end_if_a_returned_child(caller);
  std::cout.flush();
  std::cerr.flush();
  static_cast<void>(std::fflush(nullptr));
  if (const auto changes = start.changes_in(ProcessState::current())) {
    Failure failure =
        failure_at(test, FailureKind::StateLeft, "the test left the process changed: " + *changes);
    start.restore();
    ProcessState now = ProcessState::current();
    if (const auto stuck = start.changes_in(now)) {
      failure.details = "(put back before the next test, but for what cannot be: " + *stuck +
                        "; the tests after it start from there)";
      start = std::move(now);
    } else {
      failure.details = "(put back before the next test)";
    }
    result.failures.push_back(std::move(failure));
  }
  return result;
}

}  // namespace quillmere_test_harness::detail
