#pragma once

// What the worker's loop (worker.cpp) needs of its operating system: one file per system,
// worker_posix.cpp and worker_windows.cpp, implements it.

#include "worker.hpp"

namespace quillmere_test_harness::detail {

// Before the first test: standard input from the null device, stdout where the setup says, and
// whatever the system needs so that a crash ends the worker at once, with no dialog or debugger.
void prepare_worker_process(const WorkerSetup& setup);

// True in the worker itself, false in a child a test forked that came back to the loop.
bool is_the_worker() noexcept;

}  // namespace quillmere_test_harness::detail
