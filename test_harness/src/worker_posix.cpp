#include "worker.hpp"

#include "executor.hpp"
#include "leftover_processes.hpp"
#include "platform.hpp"
#include "process_state.hpp"
#include "wire.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#if defined(QUILLMERE_HARNESS_GCOV)
// A coverage build's counters are written at exit, which _exit skips: the worker writes them.
extern "C" void __gcov_dump();  // NOLINT(bugprone-reserved-identifier)
#endif

namespace quillmere_test_harness::detail {
namespace {

// The worker's own pid and pipe: what a test's forked child inherits must not report.
pid_t worker_pid = -1;
int event_fd = -1;
bool test_running = false;

void send(const std::string& event) noexcept {
  if (::getpid() == worker_pid) {
    static_cast<void>(write_all(event_fd, event));
  }
}

// Ends the worker without running what a test registered for exit: a coverage build's
// counters first, then the clean end, after which the supervisor may stop the process at once.
[[noreturn]] void end_worker() {
#if defined(QUILLMERE_HARNESS_GCOV)
  __gcov_dump();
#endif
  send(encode_clean_end());
  ::_exit(0);
}

// A failed check or an exception on a thread that nothing catches ends in std::terminate: say
// what it was before the process dies, so the report can show it.
[[noreturn]] void on_terminate() noexcept {
  if (test_running) {
    if (const std::exception_ptr current = std::current_exception()) {
      Failure failure{};
      try {
        std::rethrow_exception(current);
      } catch (const CheckFailure& check) {
        failure = failure_of(check);
        failure.details += std::string{failure.details.empty() ? "" : "\n"} +
                           "(the check failed where nothing catches it: on a thread of the "
                           "test's own, or in a noexcept function)";
      } catch (...) {
        failure.kind = FailureKind::Exception;
        failure.message = current_exception_text() + ", where nothing catches it";
      }
      send(encode_note(failure));
    }
  }
  std::abort();
}

void note_exit() {
  if (test_running) {
    send(encode_exiting("calling exit()"));
  }
}
void note_quick_exit() {
  if (test_running) {
    send(encode_exiting("calling quick_exit()"));
  }
}

// Reads exactly `size` bytes; false at end of file or on an error.
bool read_exact(int fd, void* buffer, std::size_t size) noexcept {
  auto* bytes = static_cast<char*>(buffer);
  while (size != 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Points fds 1 and 2 at the captures again: a test may have moved them.
void point_output_at_captures(const WorkerSetup& setup) {
  if (setup.capture_out >= 0) {
    static_cast<void>(::dup2(setup.capture_out, STDOUT_FILENO));
    static_cast<void>(::dup2(setup.capture_err, STDERR_FILENO));
  }
}

// Where the test's output ends in the captures: the offset their writes have reached.
CaptureEnds capture_ends(const WorkerSetup& setup) {
  if (setup.capture_out < 0) {
    return {};
  }
  const auto offset = [](int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(at);
  };
  return {offset(setup.capture_out), offset(setup.capture_err)};
}

// What the test left running is killed before its output ends: nothing of it reaches the next.
void end_what_the_test_left(const TestDescription& test, TestResult& result) {
  const std::vector<Leftover> leftovers = end_leftover_processes();
  if (!leftovers.empty()) {
    result.failures.push_back(failure_at(test, FailureKind::Leaked, leftover_words(leftovers)));
  }
}

}  // namespace

void run_worker(std::span<const TestDescription* const> tests, const WorkerSetup& setup) {
  worker_pid = ::getpid();
  event_fd = setup.events;
  const int null_input = ::open("/dev/null", O_RDONLY);
  if (null_input >= 0) {
    static_cast<void>(::dup2(null_input, STDIN_FILENO));
    static_cast<void>(::close(null_input));
  }
  if (setup.capture_out < 0 && setup.stdout_to_stderr) {
    static_cast<void>(::dup2(STDERR_FILENO, STDOUT_FILENO));
  }
  // Unbuffered, so that what a test prints before it crashes is in the capture.
  static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));
  static_cast<void>(std::setvbuf(stderr, nullptr, _IONBF, 0));
  std::set_terminate(on_terminate);
  static_cast<void>(std::atexit(note_exit));
  static_cast<void>(std::at_quick_exit(note_quick_exit));
  static_cast<void>(adopt_orphans());
  ProcessState start = ProcessState::current();

  for (;;) {
    char command[COMMAND_SIZE];
    if (!read_exact(setup.commands, command, sizeof command)) {
      ::_exit(0);  // the dispatcher is gone: nobody to report to
    }
    const std::uint32_t index = decode_command({command, sizeof command});
    if (index == FINISH || index >= tests.size()) {
      end_worker();
    }
    point_output_at_captures(setup);
    test_running = true;
    TestResult result = execute(*tests[index], start, setup.keep_passed_checks);
    if (::getpid() != worker_pid) {
      ::_exit(0);  // a child the test forked came back here: only the worker reports
    }
    end_what_the_test_left(*tests[index], result);
    test_running = false;
    send(encode_finished(index, result, capture_ends(setup)));
  }
}

}  // namespace quillmere_test_harness::detail
