#pragma once

// The worker: a process started by the dispatcher that runs the tests it is handed, one at a
// time, through the executor, and reports each over its pipe. It never writes a report and
// never reads its captured output (the dispatcher does), and it ends with _exit, so nothing a
// test registers (atexit handlers, static destructors) runs after it.

#include <quillmere_test_harness/test_description.hpp>

#include <span>
#include <string_view>

namespace quillmere_test_harness::detail {

struct WorkerSetup {
  int commands;           // read end: the indexes to run, then FINISH
  int events;             // write end: the events of wire.hpp
  int capture_out;        // where fd 1 points during a test, or -1 (no capture)
  int capture_err;        // where fd 2 points during a test, or -1 (no capture)
  bool stdout_to_stderr;  // without capture: the report owns stdout, tests get stderr
  bool keep_passed_checks;
};

// Runs in the started child: never returns.
[[noreturn]] void run_worker(std::span<const TestDescription* const> tests,
                             const WorkerSetup& setup);

// Where a worker is a program started anew (Windows), the dispatcher starts its own program
// with this first argument, "=commands,events,stdout,stderr,job,flags" (inherited handles by
// number, and the number of its job's name, 0 for none), which the help does not list.
inline constexpr std::string_view WORKER_ARGUMENT = "--quillmere-worker";
inline constexpr unsigned WORKER_KEEPS_PASSED_CHECKS = 1U;

// Runs as that worker when the command line starts with WORKER_ARGUMENT, and never returns
// then; ends the process with an error when the handles it names are not a worker's. Returns
// at once otherwise, and always where workers are forked.
void run_as_worker_if_asked(std::span<const TestDescription* const> tests,
                            std::span<char* const> arguments);

}  // namespace quillmere_test_harness::detail
