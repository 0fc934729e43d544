#pragma once

// The processes a test leaves running after it ends. On Linux the worker makes itself the
// subreaper of its descendants, so that whatever a test starts stays its descendant even after
// setsid() and a double fork; after each test it kills and reaps its children, and the test
// fails naming those that were still running. The run is likewise the subreaper of its
// workers' orphans (worker_process.hpp). On Windows the worker kills, after each test, the
// processes that descend from it by their parents' ids (one whose parent has ended is not
// found there: the worker's job object kills it with the worker). On other systems nothing is
// checked.

#include "run_record.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

#if !defined(_WIN32)
// Makes the calling process the subreaper of its orphaned descendants (Linux); false where it
// cannot be.
bool adopt_orphans() noexcept;

// The calling process's children, from /proc (Linux); none elsewhere, or when /proc cannot be
// opened (`error`, if given, then holds errno).
std::vector<int> child_processes(int* error = nullptr);
#endif

struct Leftover {
  int pid;
  bool killed;  // false: SIGKILL was refused (a child that changed its user)
};

struct Leftovers {
  std::vector<Leftover> processes;
  int unlisted = 0;  // errno when children remain that could not be listed (no descriptor left)
};

// How long children that are ending by themselves are given before they count as left running.
inline constexpr int LEFTOVER_GRACE_MS = 100;

// Kills and reaps the calling process's children, and those that killing them leaves it, and
// returns those that were still running after LEFTOVER_GRACE_MS (Linux). Children that ended by
// then are reaped and not returned. On Windows: the caller's descendants whose parents live.
Leftovers end_leftover_processes();

#if defined(_WIN32)
// The name of a worker's job object: the dispatcher makes it, the worker opens it after each
// test to read its count of processes, and looks for leftovers only when the count says there
// are some (a process snapshot costs about a millisecond, the count microseconds). Without a
// name it looks after every test.
std::wstring worker_job_name(std::uint64_t id);
void count_processes_by(std::wstring job_name);
#endif

// "the test left 1 process running: pid 1234 (killed)".
std::string leftover_words(const std::vector<Leftover>& leftovers);

// The failures of a test's leftovers; a test with any ends its worker, and the run kills what
// the worker could not find.
void add_leftover_failures(const TestDescription& test, const Leftovers& left,
                           std::vector<Failure>& failures);
bool ends_its_worker(const std::vector<Failure>& failures);

}  // namespace quillmere_test_harness::detail
