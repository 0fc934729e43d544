#pragma once

// The processes a test leaves running after it ends. On Linux the worker makes itself the
// subreaper of its descendants, so that whatever a test starts stays its descendant even after
// setsid() and a double fork; after each test it kills and reaps its children, and the test
// fails naming those that were still running. The run is likewise the subreaper of its
// workers' orphans (worker_process.hpp). On Windows the worker's job object holds all it
// starts: after each test the worker kills the other processes of its job. On other systems
// nothing is checked.

#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

// Makes the calling process the subreaper of its orphaned descendants (Linux); false where it
// cannot be.
bool adopt_orphans() noexcept;

// The calling process's children, from /proc (Linux); none elsewhere (Windows: the job holds
// them).
std::vector<int> child_processes();

struct Leftover {
  int pid;
  bool killed;  // false: SIGKILL was refused (a child that changed its user)
};

// Kills and reaps the calling process's children, and those that killing them leaves it, and
// returns those that were still running. Children that had ended are reaped and not returned.
// On Windows: the processes of the caller's job but the caller.
std::vector<Leftover> end_leftover_processes();

// "the test left 1 process running: pid 1234 (killed)".
std::string leftover_words(const std::vector<Leftover>& leftovers);

}  // namespace quillmere_test_harness::detail
