#pragma once

// Signals by name, for what the run says of them: how a worker ended, what a test left changed.

#include <string>

namespace quillmere_test_harness::detail {

// "SIGSEGV", "SIGRTMIN+3", or "signal 42" for one without a name here.
std::string signal_name(int signo);

}  // namespace quillmere_test_harness::detail
