#pragma once

// The dispatcher: the parent process of a run. It never runs a test. It alone owns the workers
// (worker_process.hpp), their pipes and capture files, the deadlines and the signals that stop
// a run. It hands each worker tests to run and gives every test a verdict from what it saw:
// the worker's report of the test, or how the worker ended while the test ran (a signal, an
// exit status, a timeout). A fresh worker goes on with the rest.
//
// One worker runs all of a run's tests (with -j N, N of them share the queue) unless a test
// ends it: a fresh process per test would cost a fork each.
//
// SIGINT, SIGTERM and SIGHUP stop the workers; every test still gets a record (running ones
// interrupted, unstarted ones not run).

#include "command_line.hpp"
#include "test_events.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <span>
#include <vector>

namespace quillmere_test_harness::detail {

struct DispatchSetup {
  bool stdout_carries_report;    // the XML goes to stdout: uncaptured tests write to stderr
  std::vector<int> private_fds;  // the report's files: closed in every worker
};

// Runs the tests of `order` (table indexes, in the order to start them), telling `events`.
RunOutcome dispatch(std::span<const TestDescription* const> tests,
                    const std::vector<std::size_t>& order, const Options& options,
                    const DispatchSetup& setup, TestEvents& events);

}  // namespace quillmere_test_harness::detail
