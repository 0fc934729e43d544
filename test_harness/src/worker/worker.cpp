#include "worker.hpp"

#include "executor.hpp"
#include "leftover_processes.hpp"
#include "platform.hpp"
#include "process_state.hpp"
#include "report_bounds.hpp"
#include "returning_children.hpp"
#include "wire.hpp"
#include "worker_system.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#if defined(QUILLMERE_HARNESS_GCOV)
// A coverage build's counters are written at exit, which the worker's end skips: it writes them.
extern "C" void __gcov_dump();  // NOLINT(bugprone-reserved-identifier)
#endif

namespace quillmere_test_harness::detail {
namespace {

// The worker's pipe to the dispatcher, and whether a test runs now.
int event_fd = -1;
bool test_running = false;

void send(const std::string& event) noexcept {
  if (is_the_worker()) {  // what a test's forked child inherits must not report
    static_cast<void>(write_all(event_fd, event));
  }
}

// Ends the worker without running what a test registered for exit (atexit handlers, static
// destructors): a coverage build's counters first, then the clean end, after which the
// dispatcher may stop the process at once.
[[noreturn]] void end_worker() {
#if defined(QUILLMERE_HARNESS_GCOV)
  __gcov_dump();
#endif
  send(encode_clean_end());
  std::_Exit(0);
}

// After a test that left processes running: the dispatcher ends this worker on that test's
// result, so it starts nothing more.
[[noreturn]] void end_worker_unasked() {
#if defined(QUILLMERE_HARNESS_GCOV)
  __gcov_dump();
#endif
  std::_Exit(0);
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
#if !defined(_WIN32)  // Windows's C runtime (msvcrt) has no quick_exit
void note_quick_exit() {
  if (test_running) {
    send(encode_exiting("calling quick_exit()"));
  }
}
#endif

// The dispatcher's commands, read as many at a time as it has sent: one read for a run of tests,
// not one a test.
class CommandReader {
 public:
  explicit CommandReader(int fd) noexcept : fd_(fd) {}

  // The next command; nothing at the end of the pipe or on an error.
  std::optional<std::uint32_t> next() noexcept {
    while (end_ - begin_ < COMMAND_SIZE) {
      if (begin_ != 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      const std::int64_t got = read_some(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (got <= 0) {
        return std::nullopt;
      }
      end_ += static_cast<std::size_t>(got);
    }
    const std::uint32_t command = decode_command({buffer_.data() + begin_, COMMAND_SIZE});
    begin_ += COMMAND_SIZE;
    return command;
  }

 private:
  int fd_;
  std::array<char, 1024 * COMMAND_SIZE> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Points fds 1 and 2 at the captures again: a test may have moved them.
void point_output_at_captures(const WorkerSetup& setup) {
  if (setup.capture_out >= 0) {
    point_descriptor(setup.capture_out, STANDARD_OUTPUT);
    point_descriptor(setup.capture_err, STANDARD_ERROR);
  }
}

// Where the test's output ends in the captures: the offset their writes have reached.
CaptureEnds capture_ends(const WorkerSetup& setup) {
  if (setup.capture_out < 0) {
    return {};
  }
  return {write_offset(setup.capture_out), write_offset(setup.capture_err)};
}

}  // namespace

void run_worker(std::span<const TestDescription* const> tests, const WorkerSetup& setup) {
  event_fd = setup.events;
  prepare_worker_process(setup);
  watch_for_returning_children();
  // Unbuffered, so that what a test prints before it crashes is in the capture.
  static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));
  static_cast<void>(std::setvbuf(stderr, nullptr, _IONBF, 0));
  std::set_terminate(on_terminate);
  static_cast<void>(std::atexit(note_exit));
#if !defined(_WIN32)
  static_cast<void>(std::at_quick_exit(note_quick_exit));
#endif
  ProcessState start = ProcessState::current();

  CommandReader commands{setup.commands};
  for (;;) {
    const std::optional<std::uint32_t> command = commands.next();
    if (!command) {
      std::_Exit(0);  // the dispatcher is gone: nobody to report to
    }
    const std::uint32_t index = *command;
    if (index == FINISH || index >= tests.size()) {
      end_worker();
    }
    point_output_at_captures(setup);
    test_running = true;
    TestResult result = execute(*tests[index], start, setup.keep_passed_checks);
    // What the test left running is killed before its output ends: nothing of it reaches the
    // next test.
    add_leftover_failures(*tests[index], end_leftover_processes(), result.failures);
    // Only now, with its children reaped, has every one that would come back come back.
    if (const std::vector<int> back = take_returned_children(); !back.empty()) {
      result.failures.push_back(
          failure_at(*tests[index], FailureKind::Leaked, returned_children_words(back)));
    }
    test_running = false;
    bound_result(result);  // with what the worker added: its event stays a few MiB at most
    send(encode_finished(index, result, capture_ends(setup)));
    if (ends_its_worker(result.failures)) {
      end_worker_unasked();  // the run stops this worker and kills what it could not find
    }
  }
}

}  // namespace quillmere_test_harness::detail
