/*
 * Makes a test that ends the process report itself before the process goes. The exit and
 * quick_exit hooks, the fatal-signal handlers and a sanitizer death callback all lead to end_run,
 * while SIGINT and SIGTERM lead to on_interrupt. State is shared through file-scope variables:
 * outputs, set by install_process_guard; texts, replaced by arm_process_guard before each test;
 * and armed, which tells handlers whether texts may be used. Handlers only write and call _exit;
 * flushing happens only on the exit-hook path.
 */
#include "process_guard.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLMERE_HARNESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLMERE_HARNESS_SANITIZED 1
#endif
#endif
#if defined(QUILLMERE_HARNESS_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

namespace quillmere_test_harness::detail {
namespace {

// Exit status of every path through end_run.
constexpr int EXIT_FAILED_RUN = 101;

// Until install_process_guard runs: report to descriptor 2, no JUnit file, nothing to flush.
GuardedOutputs outputs{2, -1, nullptr};
EndOfRunTexts texts;
// Read by the handlers; it is 1 only while texts holds a complete set of prepared texts.
volatile std::sig_atomic_t armed = 0;

// Uses only write(), so it can run inside a signal handler; any error other than EINTR drops the
// rest silently.
void write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Writes the prepared report with `cause` and ends the process.
[[noreturn]] void end_run(std::string_view cause) noexcept {
  // Unarmed, the prepared texts cannot be relied on, so a fixed line replaces the report.
  if (armed == 0) {
    write_all(outputs.console_fd, "\nthe test run ");
    write_all(outputs.console_fd, cause);
    write_all(outputs.console_fd, " outside any test\n");
    ::_exit(EXIT_FAILED_RUN);
  }
  // The cause goes in twice, as the prepared texts expect.
  for (const std::string_view piece :
       {std::string_view{texts.console_before}, cause, std::string_view{texts.console_middle},
        cause, std::string_view{texts.console_after}}) {
    write_all(outputs.console_fd, piece);
  }
  if (outputs.junit_fd >= 0) {
    for (const std::string_view piece : {std::string_view{texts.junit.before_cause}, cause,
                                         std::string_view{texts.junit.between_causes}, cause,
                                         std::string_view{texts.junit.after_cause}}) {
      write_all(outputs.junit_fd, piece);
    }
  }
  ::_exit(EXIT_FAILED_RUN);
}

std::string_view cause_of(int signal) noexcept {
  switch (signal) {
    case SIGSEGV:
      return "died on signal SIGSEGV (segmentation fault)";
    case SIGBUS:
      return "died on signal SIGBUS (bus error)";
    case SIGILL:
      return "died on signal SIGILL (illegal instruction, as a trap gives)";
    case SIGFPE:
      return "died on signal SIGFPE (arithmetic exception)";
    case SIGABRT:
      return "died on signal SIGABRT (abort)";
    case SIGTRAP:
      return "died on signal SIGTRAP (trap)";
    default:
      return "died on a fatal signal";
  }
}

extern "C" void on_fatal_signal(int signal) {
  end_run(cause_of(signal));
}

// Exits with 128 plus the signal number, for example 130 for SIGINT, which is 2.
extern "C" void on_interrupt(int signal) {
  const std::string_view name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  if (armed == 0) {
    write_all(outputs.console_fd, "\ninterrupted by ");
    write_all(outputs.console_fd, name);
    write_all(outputs.console_fd, " between tests\n");
  } else {
    write_all(outputs.console_fd, texts.interrupt_before);
    write_all(outputs.console_fd, name);
    write_all(outputs.console_fd, texts.interrupt_after);
  }
  ::_exit(128 + signal);
}

// Runs as an exit hook, not in a signal, so flush_streams may be called here. The _exit in end_run
// then ends the process without running the remaining exit handlers.
void ended_inside_test(std::string_view cause) noexcept {
  if (armed == 0) {
    return;  // the run itself is ending
  }
  if (outputs.flush_streams != nullptr) {
    outputs.flush_streams();
  }
  end_run(cause);
}

extern "C" void when_exit_is_called() {
  ended_inside_test("ended the process by calling exit()");
}
extern "C" void when_quick_exit_is_called() {
  ended_inside_test("ended the process by calling quick_exit()");
}

#if defined(QUILLMERE_HARNESS_SANITIZED)
extern "C" void on_sanitizer_death() {
  end_run("was stopped by the sanitizer (its report is above)");
}
#endif

// With keep_ignored, a signal inherited as ignored stays ignored. SA_ONSTACK runs the handler on
// the alternate stack when one is installed, which is the only stack left after an overflow.
void handle(int signal, void (*handler)(int), bool keep_ignored) {
  struct sigaction action {};
  if (keep_ignored) {
    struct sigaction inherited {};
    if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
      return;  // a job started in the background keeps ignoring it
    }
  }
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  ::sigaction(signal, &action, nullptr);
}

#if !defined(QUILLMERE_HARNESS_SANITIZED)
// A stack of its own for the handlers, so that a stack overflow can still be reported.
alignas(16) char signal_stack[64 * 1024];
#endif

}  // namespace

void install_process_guard(const GuardedOutputs& guarded) {
  outputs = guarded;
  std::atexit(when_exit_is_called);
  std::at_quick_exit(when_quick_exit_is_called);
#if defined(QUILLMERE_HARNESS_SANITIZED)
  // The sanitizer reports memory faults itself, then calls back before it ends the process.
  __sanitizer_set_death_callback(on_sanitizer_death);
  // With the sanitizer, SIGSEGV, SIGBUS and SIGFPE are left to it, and it reports them itself.
  for (const int signal : {SIGILL, SIGABRT, SIGTRAP}) {
    handle(signal, on_fatal_signal, false);
  }
#else
  // Registered before the handlers that rely on it through SA_ONSTACK.
  stack_t stack{};
  stack.ss_sp = signal_stack;
  stack.ss_size = sizeof signal_stack;
  ::sigaltstack(&stack, nullptr);
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
    handle(signal, on_fatal_signal, false);
  }
#endif
  handle(SIGINT, on_interrupt, true);
  handle(SIGTERM, on_interrupt, true);
}

void arm_process_guard(EndOfRunTexts prepared) {
  // Disarmed before texts is replaced, so a signal during the move takes the unarmed path rather
  // than reading half-moved strings. The fences stop the compiler from moving the stores to armed
  // across the move.
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  texts = std::move(prepared);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = 1;
}

void disarm_process_guard() noexcept {
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace quillmere_test_harness::detail
