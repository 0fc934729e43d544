#pragma once

// A child a test forks that returns from the test comes back into the harness: a copy of the
// process that runs the tests, which would go on to report, or to run the tests after it, beside
// that process. The executor ends it there at once (_exit, before it flushes or writes anything),
// and it leaves its pid where that process finds it: the test fails, naming it. Windows has no
// fork: nothing comes back there.

#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

// Makes the memory the calling process shares with the children it forks from now on, where one
// that comes back leaves its pid. Once, before the first test.
void watch_for_returning_children() noexcept;

// The calling process, as a test is called: asked of the system once per process, forgotten
// at every fork() (a child made by a bare clone system call is taken for its parent).
long calling_process() noexcept;

// In a child that came back, in a process other than `caller`: leaves its pid and ends with
// status 0. Returns at once in the process that called the test.
void end_if_a_returned_child(long caller) noexcept;

// The pids of the children that came back since the last call, oldest first.
std::vector<int> take_returned_children();

// "a child the test forked returned from the test into the harness, which ended it: pid 1234".
std::string returned_children_words(const std::vector<int>& pids);

}  // namespace quillmere_test_harness::detail
