#include "signal_names.hpp"

#include <csignal>

namespace quillmere_test_harness::detail {

// What stops a run on Windows is a console event; the run names it by the signal the C runtime
// gives it.
std::string signal_name(int signo) {
  switch (signo) {
    case SIGINT:
      return "Ctrl-C";
    case SIGBREAK:
      return "Ctrl-Break";
    case SIGTERM:
      return "the console closing";
    default:
      return "signal " + std::to_string(signo);
  }
}

}  // namespace quillmere_test_harness::detail
