#pragma once

// The run without workers: every test in the harness's own process, one after another, through
// the executor. --in-process asks for it, to step through a test in a debugger. What it cannot
// do: a test that crashes or hangs ends or stops the whole run, with no report; output is not
// captured; there are no timeouts, and an interrupt ends the run as it ends any program. A test
// that calls exit() (or quick_exit() where the C runtime has it) cannot pass the run: the
// harness's own handler reports it failed, the tests after it not run, and ends the process
// with 101. _exit() and a crash run no handler.

#include "command_line.hpp"
#include "test_events.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace quillmere_test_harness::detail {

// Runs the tests of `order` (table indexes) in this process, in that order, telling `events`.
// When a test ends the process by exit(), its record and those of the tests after it are told,
// then `conclude` writes the run's end, and the process ends with 101.
RunOutcome run_in_process(std::span<const TestDescription* const> tests,
                          const std::vector<std::size_t>& order, const Options& options,
                          TestEvents& events, const std::function<void()>& conclude);

}  // namespace quillmere_test_harness::detail
