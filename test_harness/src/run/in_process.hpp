#pragma once

// The run without workers: every test in the harness's own process, one after another, through
// the executor. --in-process asks for it, to step through a test in a debugger. What it cannot
// do: a test that crashes or hangs ends or stops the whole run, with no report; output is not
// captured; there are no timeouts, and an interrupt ends the run as it ends any program. A test
// that calls exit() (or quick_exit() where the C runtime has it) cannot pass the run: the
// harness's own handler reports it failed, the tests after it not run, and ends the process
// with 101. _exit() and a crash run no handler.

#include "command_line.hpp"
#include "ledger.hpp"
#include "test_events.hpp"

#include <functional>

namespace quillmere_test_harness::detail {

// Runs the ledger's tests in this process, in its order, telling it each try. When a test ends
// the process by exit(), the ledger is told and closed, then `conclude` writes the run's end,
// and the process ends with 101.
RunOutcome run_in_process(Ledger& ledger, const Options& options,
                          const std::function<void()>& conclude);

}  // namespace quillmere_test_harness::detail
