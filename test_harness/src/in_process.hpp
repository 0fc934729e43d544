#pragma once

// The run without workers: every test in the harness's own process, one after another. Where
// the supervisor cannot run (a platform without fork) this is the run; elsewhere --in-process
// asks for it, to step through a test in a debugger. What it cannot do: a test that crashes,
// calls exit or hangs ends or stops the whole run, with no report; output is not captured;
// there are no timeouts, and an interrupt ends the run as it ends any program.

#include "command_line.hpp"
#include "run_record.hpp"
#include "supervisor.hpp"  // SupervisedRun, SupervisorCallbacks: the same results

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <span>
#include <vector>

namespace quillmere_test_harness::detail {

// The run's first line in this mode, before any test's output.
inline constexpr const char* IN_PROCESS_NOTICE =
    "running every test in this process: a test that crashes, exits or hangs ends the run; "
    "output is not captured and there are no timeouts\n";

// Runs the tests of `order` (table indexes) in this process, in that order.
SupervisedRun run_in_process(std::span<const TestDescription* const> tests,
                             const std::vector<std::size_t>& order, const Options& options,
                             const SupervisorCallbacks& callbacks);

}  // namespace quillmere_test_harness::detail
