/*
 * Turns the processes a test left running into Leaked failures and tells whether those failures
 * end the worker. leftover_words names each pid and whether it was killed. add_leftover_failures
 * adds one failure for the listed processes and one when children could not be listed, naming
 * strerror of the saved errno. ends_its_worker is true when any failure is Leaked.
 */
#include "leftover_processes.hpp"

#include <algorithm>
#include <cstring>

namespace quillmere_test_harness::detail {

std::string leftover_words(const std::vector<Leftover>& leftovers) {
  // Pid 10 killed and pid 11 not give "the test left 2 processes running: pid 10 (killed), pid 11
  // (could not be killed)".
  std::string words = "the test left " + std::to_string(leftovers.size()) +
                      (leftovers.size() == 1 ? " process" : " processes") + " running: ";
  for (std::size_t k = 0; k < leftovers.size(); ++k) {
    words += (k == 0 ? "pid " : ", pid ") + std::to_string(leftovers[k].pid) +
             (leftovers[k].killed ? " (killed)" : " (could not be killed)");
  }
  return words;
}

void add_leftover_failures(const TestDescription& test, const Leftovers& left,
                           std::vector<Failure>& failures) {
  if (!left.processes.empty()) {
    failures.push_back(failure_at(test, FailureKind::Leaked, leftover_words(left.processes)));
  }
  // unlisted holds an errno, and is zero when listing succeeded.
  if (left.unlisted != 0) {
    failures.push_back(
        failure_at(test, FailureKind::Leaked,
                   "the test left processes running that its worker could not list (" +
                       std::string{std::strerror(left.unlisted)} +
                       "): the worker ends, and the run kills them"));
  }
}

bool ends_its_worker(const std::vector<Failure>& failures) {
  return std::any_of(failures.begin(), failures.end(),
                     [](const Failure& failure) { return failure.kind == FailureKind::Leaked; });
}

}  // namespace quillmere_test_harness::detail
