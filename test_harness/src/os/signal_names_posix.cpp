/*
 * Names a POSIX signal number. It searches a table of standard signals in order, then the
 * real-time range as an offset from SIGRTMIN, and otherwise gives the bare number.
 */
#include "signal_names.hpp"

#include <array>
#include <csignal>

namespace quillmere_test_harness::detail {
namespace {

struct SignalName {
  int signo;
  const char* name;
};
// Signals not defined on every system are listed only where their macro exists; the first entry
// matching a number wins.
constexpr auto SIGNAL_NAMES = std::to_array<SignalName>({
  {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"}, {SIGCHLD, "SIGCHLD"},
      {SIGCONT, "SIGCONT"}, {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"}, {SIGURG, "SIGURG"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"}, {SIGSYS, "SIGSYS"},
#if defined(SIGIO)
      {SIGIO, "SIGIO"},
#endif
#if defined(SIGPWR)
      {SIGPWR, "SIGPWR"},
#endif
#if defined(SIGSTKFLT)
      {SIGSTKFLT, "SIGSTKFLT"},
#endif
});

}  // namespace

std::string signal_name(int signo) {
  for (const SignalName& known : SIGNAL_NAMES) {
    if (known.signo == signo) {
      return known.name;
    }
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  // Checked after the table, so a named signal keeps its name; SIGRTMIN + 3 gives "SIGRTMIN+3".
  if (signo >= SIGRTMIN && signo <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signo - SIGRTMIN);
  }
#endif
  return "signal " + std::to_string(signo);
}

}  // namespace quillmere_test_harness::detail
