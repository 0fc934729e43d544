/*
 * The POSIX side of what the worker loop needs of its system. It sets up the process before the
 * first test and tells the worker from a test's forked child by pid. It reads whole command
 * records from the pipe, points fds 1 and 2 back at the capture files, and reports how far each
 * capture has been written.
 */
#include "leftover_processes.hpp"
#include "worker_system.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quillmere_test_harness::detail {
namespace {

pid_t worker_pid = -1;

}  // namespace

void prepare_worker_process(const WorkerSetup& setup) {
  // Stored before any test runs: a child a test forks inherits this value but gets its own pid, so
  // is_the_worker is false there.
  worker_pid = ::getpid();
  const int null_input = ::open("/dev/null", O_RDONLY);
  if (null_input >= 0) {
    static_cast<void>(::dup2(null_input, STDIN_FILENO));
    static_cast<void>(::close(null_input));
  }
  if (setup.capture_out < 0 && setup.stdout_to_stderr) {
    static_cast<void>(::dup2(STDERR_FILENO, STDOUT_FILENO));
  }
  static_cast<void>(adopt_orphans());
}

// A forked worker never sees a command line of its own.
void run_as_worker_if_asked(std::span<const TestDescription* const> /*tests*/,
                            std::span<char* const> /*arguments*/) {}

bool is_the_worker() noexcept {
  return ::getpid() == worker_pid;
}

bool read_exact(int fd, void* buffer, std::size_t size) noexcept {
  auto* bytes = static_cast<char*>(buffer);
  while (size != 0) {
    const ssize_t got = ::read(fd, bytes, size);
    // A read interrupted by a signal is retried instead of being taken as a failure.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the writer closed its end, so the rest of the record will never arrive and the
    // caller must not use the partial bytes.
    if (got <= 0) {
      return false;
    }
    // Short reads are normal on a pipe: asked for 8 bytes and given 3, the loop asks again for 5,
    // starting 3 bytes further on.
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

void point_output_at_captures(const WorkerSetup& setup) {
  if (setup.capture_out >= 0) {
    static_cast<void>(::dup2(setup.capture_out, STDOUT_FILENO));
    static_cast<void>(::dup2(setup.capture_err, STDERR_FILENO));
  }
}

CaptureEnds capture_ends(const WorkerSetup& setup) {
  // No capture, no offsets: the value-initialized CaptureEnds is returned.
  if (setup.capture_out < 0) {
    return {};
  }
  // Each test writes where the one before stopped, so the current position of each capture is
  // where this test's output ends; a failed lseek reads as offset 0.
  const auto offset = [](int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(at);
  };
  return {offset(setup.capture_out), offset(setup.capture_err)};
}

}  // namespace quillmere_test_harness::detail
