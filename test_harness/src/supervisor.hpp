#pragma once

// The supervisor: the parent process of a run. It never runs a test. It forks workers
// (worker.hpp), hands each one test at a time, and gives every test it hands out a verdict
// from what it saw: the worker's report of the test, or how the worker ended while the test
// ran (a signal, an exit status, a timeout). A fresh worker goes on with the rest.
//
// SIGINT, SIGTERM and SIGHUP stop the workers; the run still gets a record for every test
// (running ones interrupted, unstarted ones not run). A signal ignored when the run started
// stays ignored, in the workers too.

#include "command_line.hpp"
#include "console_report.hpp"
#include "run_record.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

struct SupervisedRun {
  std::vector<TestRecord> records;  // one per test of `order`, in table order
  int interrupted_by = 0;           // the signal that stopped the run, or 0
  std::vector<std::string> errors;  // what went wrong outside any test (a worker's own end)
};

struct SupervisorCallbacks {
  std::function<void(const TestRecord&)> test_ended;  // as each test ends
  std::function<void(const std::string&)> notice;     // a slow test, on stderr
};

struct SupervisorSetup {
  bool stdout_carries_report;    // the XML goes to stdout: uncaptured tests write to stderr
  std::vector<int> private_fds;  // the report's files: closed in every worker
};

// "SIGSEGV", or "signal 42" for one without a name here.
std::string signal_text(int signo);

// Runs the tests of `order` (table indexes, in the order to start them).
SupervisedRun supervise(std::span<const TestDescription* const> tests,
                        const std::vector<std::size_t>& order, const Options& options,
                        const SupervisorSetup& setup, const SupervisorCallbacks& callbacks);

}  // namespace quillmere_test_harness::detail
