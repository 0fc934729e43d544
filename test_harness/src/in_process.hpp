#pragma once

// The run without workers: every test in the harness's own process, one after another, through
// the executor. Where workers cannot run (a platform without fork) this is the run; elsewhere
// --in-process asks for it, to step through a test in a debugger. What it cannot do: a test
// that crashes, calls exit or hangs ends or stops the whole run, with no report; output is not
// captured; there are no timeouts, and an interrupt ends the run as it ends any program.

#include "command_line.hpp"
#include "test_events.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <span>
#include <vector>

namespace quillmere_test_harness::detail {

// Runs the tests of `order` (table indexes) in this process, in that order, telling `events`.
RunOutcome run_in_process(std::span<const TestDescription* const> tests,
                          const std::vector<std::size_t>& order, const Options& options,
                          TestEvents& events);

}  // namespace quillmere_test_harness::detail
