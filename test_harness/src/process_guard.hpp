#pragma once

// Keeps a run from passing by accident or dying without a word. While a test runs, a test that
// ends the process (exit, quick_exit), dies on a fatal signal or is stopped by a sanitizer is
// reported by name, with its cause, followed by the failure list and the closing line, and the
// run exits 101. SIGINT and SIGTERM stop the run with 128 + the signal's number after saying how
// far it got; when the parent ignores them, they stay ignored.
//
// The signal handlers only write() texts prepared before the test started and call _exit().

#include "junit_report.hpp"

#include <string>

namespace quillmere_test_harness::detail {

struct EndOfRunTexts {
  // console_before + cause + console_middle + cause + console_after
  std::string console_before;
  std::string console_middle;
  std::string console_after;
  // interrupt_before + the signal's name + interrupt_after
  std::string interrupt_before;
  std::string interrupt_after;
  // junit.before_cause + cause + junit.between_causes + cause + junit.after_cause
  JUnitCrashParts junit;
};

struct GuardedOutputs {
  int console_fd;                    // where the human report goes
  int junit_fd;                      // -1 when no JUnit report is written
  void (*flush_streams)() noexcept;  // flushes buffered report text; not called from a signal
};

// Installs the handlers; once per process.
void install_process_guard(const GuardedOutputs& outputs);
// Before a test: what to write should the process end inside it.
void arm_process_guard(EndOfRunTexts texts);
void disarm_process_guard() noexcept;

}  // namespace quillmere_test_harness::detail
