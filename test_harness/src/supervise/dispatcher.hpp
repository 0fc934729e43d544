#pragma once

// The dispatcher: the parent process of a run. It never runs a test. It alone owns the workers
// (worker_process.hpp), their pipes and capture files, the deadlines and the signals that stop
// a run. It hands each worker tests to run (dispatch_rules.hpp) and gives every try a record
// from what it saw: the worker's report of the test, or how the worker ended while the test ran
// (a signal, an exit status, a timeout). The ledger decides what becomes of each try. A fresh
// worker goes on with the rest.
//
// One worker runs all of a run's tests (with -j N, N of them share the queue) unless a test
// ends it or a try again needs a fresh one; a fresh process per test, a fork each, when asked.
//
// SIGINT, SIGTERM and SIGHUP stop the workers; every test still gets a record (running ones
// interrupted, unstarted ones not run).

#include "ledger.hpp"
#include "test_events.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace quillmere_test_harness::detail {

struct DispatchRequest {
  unsigned jobs = 1;                   // workers at once
  double timeout_seconds = 0.0;        // 0: none
  double slow_seconds = 0.0;           // 0: no notice
  unsigned retries = 0;                // a failed test runs again, up to this many times
  bool fail_fast = false;              // no test starts after one has failed
  bool worker_per_test = false;        // each test in a fresh worker
  bool capture = true;                 // what a test writes is kept for its record
  bool keep_passed_checks = false;     // -s
  bool require_checks = false;         // a test without a check fails
  bool stdout_carries_report = false;  // a report goes to stdout: uncaptured tests write to stderr
  std::vector<int> private_fds = {};   // the reports' files: closed in every worker
  std::function<void()> before_waiting = {};  // each time the dispatcher is about to wait
};

// Runs the ledger's tests, in its order, telling it every try, and closes it.
RunOutcome dispatch(std::span<const TestDescription* const> tests, const DispatchRequest& request,
                    Ledger& ledger);

}  // namespace quillmere_test_harness::detail
