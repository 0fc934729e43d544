/*
 * Caps how much failure and passed-check text a test's result shows. Each budget walks its items
 * in order, cuts each text to the shown limit and charges a per-item overhead plus the shown size.
 * Items past the budget are counted as left out, not dropped silently.
 */
#include "report_bounds.hpp"

#include "text_safety.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quillmere_test_harness::detail {
void FailureBudget::take(std::vector<Failure>& shown, Failure failure) {
  // A failure is kept whatever the budget when the test did not report it itself, or when no
  // failure has been kept yet.
  const bool always = !reported_by_test(failure.kind) || !any_kept_;
  if (!always && spent()) {
    ++left_out_;
    return;
  }
  std::array<std::string*, 4> texts{&failure.message, &failure.details, &failure.file,
                                    failure.equality ? &failure.equality->expression : nullptr};
  std::size_t cost = FAILURE_OVERHEAD;
  for (std::string* text : texts) {
    if (text != nullptr) {
      cut_to_shown_limit(*text);
      cost += shown_size(*text);
    }
  }
  if (cost > left_) {
    if (!always) {
      ++left_out_;
      return;
    }
    // Kept all the same: each text gets what the ones before it left, but never less than
    // SHOWN_WHEN_SPENT.
    std::size_t allowance = left_ > FAILURE_OVERHEAD ? left_ - FAILURE_OVERHEAD : 0;
    cost = FAILURE_OVERHEAD;
    for (std::string* text : texts) {
      if (text != nullptr) {
        cut_to_shown_limit(*text, std::max(allowance, SHOWN_WHEN_SPENT));
        const std::size_t size = shown_size(*text);
        allowance -= std::min(allowance, size);
        cost += size;
      }
    }
  }
  // Clamped at zero, since a failure kept anyway can cost more than is left.
  left_ -= std::min(left_, cost);
  any_kept_ = true;
  shown.push_back(std::move(failure));
}

void PassedCheckBudget::take(std::vector<std::string>& shown, std::string description) {
  if (spent()) {
    ++left_out_;
    return;
  }
  cut_to_shown_limit(description);
  std::size_t cost = PASSED_CHECK_OVERHEAD + shown_size(description);
  // Over budget, only the first passed check is kept, cut to fit.
  if (cost > left_) {
    if (any_kept_) {
      ++left_out_;
      return;
    }
    const std::size_t allowance = left_ > PASSED_CHECK_OVERHEAD ? left_ - PASSED_CHECK_OVERHEAD : 0;
    cut_to_shown_limit(description, std::max(allowance, SHOWN_WHEN_SPENT));
    cost = PASSED_CHECK_OVERHEAD + shown_size(description);
  }
  left_ -= std::min(left_, cost);
  any_kept_ = true;
  shown.push_back(std::move(description));
}

// A fresh budget is used for each call; not_shown is added to, not overwritten.
std::vector<Failure> bounded_failures(std::vector<Failure> failures, std::uint64_t& not_shown) {
  FailureBudget budget;
  std::vector<Failure> shown;
  for (Failure& failure : failures) {
    budget.take(shown, std::move(failure));
  }
  not_shown += budget.left_out();
  return shown;
}

std::vector<std::string> bounded_passed_checks(std::vector<std::string> passed,
                                               std::uint64_t& not_shown) {
  PassedCheckBudget budget;
  std::vector<std::string> shown;
  for (std::string& description : passed) {
    budget.take(shown, std::move(description));
  }
  not_shown += budget.left_out();
  return shown;
}

void bound_result(TestResult& result) {
  result.failures = bounded_failures(std::move(result.failures), result.failures_not_shown);
  result.passed_checks =
      bounded_passed_checks(std::move(result.passed_checks), result.passed_checks_not_shown);
}

// For example, 3 and "failures" give "[3 more failures not shown]".
std::string not_shown_words(std::uint64_t count, std::string_view what) {
  return '[' + std::to_string(count) + " more " + std::string{what} + " not shown]";
}

}  // namespace quillmere_test_harness::detail
