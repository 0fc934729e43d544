/*
 * Prepares a forked worker before its first test: it records the calling process so is_the_worker
 * can tell the worker from a test's forked child that came back to the loop, reads standard input
 * from /dev/null, and when nothing is captured and the setup asks, points stdout at stderr.
 */
#include "leftover_processes.hpp"
#include "returning_children.hpp"
#include "worker_system.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace quillmere_test_harness::detail {
namespace {

long worker_pid = -1;

}  // namespace

void prepare_worker_process(const WorkerSetup& setup) {
  worker_pid = calling_process();
  const int null_input = ::open("/dev/null", O_RDONLY);
  if (null_input >= 0) {
    static_cast<void>(::dup2(null_input, STDIN_FILENO));
    static_cast<void>(::close(null_input));
  }
  if (setup.capture_out < 0 && setup.stdout_to_stderr) {
    static_cast<void>(::dup2(STDERR_FILENO, STDOUT_FILENO));
  }
  // The result is dropped: the worker runs its tests whether or not adopting succeeded.
  static_cast<void>(adopt_orphans());
}

// A forked worker never sees a command line of its own.
void run_as_worker_if_asked(std::span<const TestDescription* const> /*tests*/,
                            std::span<char* const> /*arguments*/) {}

bool is_the_worker() noexcept {
  return calling_process() == worker_pid;
}

}  // namespace quillmere_test_harness::detail
