#pragma once

// What the worker's loop (worker.cpp) needs of its operating system: one file per system,
// worker_posix.cpp and worker_windows.cpp, implements it.

#include "wire.hpp"
#include "worker.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace quillmere_test_harness::detail {

// Before the first test: standard input from the null device, stdout where the setup says, and
// whatever the system needs so that a crash ends the worker at once, with no dialog or debugger.
void prepare_worker_process(const WorkerSetup& setup);

// True in the worker itself, false in a child a test forked that came back to the loop.
bool is_the_worker() noexcept;

// Reads exactly `size` bytes; false at end of file or on an error.
bool read_exact(int fd, void* buffer, std::size_t size) noexcept;

// Points fds 1 and 2 at the captures again: a test may have moved them.
void point_output_at_captures(const WorkerSetup& setup);

// Where the test's output ends in the captures: the offset their writes have reached.
CaptureEnds capture_ends(const WorkerSetup& setup);

}  // namespace quillmere_test_harness::detail
