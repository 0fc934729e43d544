// kernel_floor state|worker
//
// The system calls this harness makes for each test of an unchanged process, with nothing else
// around them, QUILLMERE_BENCH_TESTS times (default 26): what no supervision that looks at the
// process after every test can take less than, on the machine it runs on.
//   state   the state check alone (as --in-process makes it): one read each of
//           /proc/thread-self/status and /proc/self/limits, the three interval timers, the
//           working directory
//   worker  a worker's test: the state check, the two output descriptors pointed at their
//           captures and the captures' offsets, the look for a child to reap, the test's event
//           down a pipe (drained here once in 512 tests, as the dispatcher reads many at once)
#include "bench_tests.hpp"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int open_or_die(const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path);
    std::exit(2);
  }
  return fd;
}

// A file to stand for a capture: unlinked at once, as nothing reads it.
int capture_file() {
  std::array<char, 32> path{};
  std::memcpy(path.data(), "/tmp/kernel-floor-XXXXXX", 25);
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(2);
  }
  static_cast<void>(::unlink(path.data()));
  return fd;
}

struct StateFiles {
  int status = open_or_die("/proc/thread-self/status", O_RDONLY);
  int limits = open_or_die("/proc/self/limits", O_RDONLY);
  std::array<char, 8192> text{};
};

void check_state(StateFiles& files) {
  static_cast<void>(::pread(files.status, files.text.data(), files.text.size(), 0));
  static_cast<void>(::pread(files.limits, files.text.data(), files.text.size(), 0));
  for (const int which : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) {
    itimerval timer{};
    static_cast<void>(::getitimer(which, &timer));
  }
  static_cast<void>(::getcwd(files.text.data(), files.text.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const bool worker = argc == 2 && std::strcmp(argv[1], "worker") == 0;
  if (argc != 2 || (!worker && std::strcmp(argv[1], "state") != 0)) {
    std::fprintf(stderr, "usage: %s state|worker\n", argv[0]);
    return 2;
  }
  const std::size_t tests =
      quillmere_bench::number_from("QUILLMERE_BENCH_TESTS", 26, quillmere_bench::MAX_TESTS);
  StateFiles files;
  const int capture_out = capture_file();
  const int capture_err = capture_file();
  std::array<int, 2> events{};
  if (::pipe(events.data()) != 0) {
    std::perror("pipe");
    return 2;
  }
  const int out = ::dup(1);
  const int err = ::dup(2);
  constexpr std::size_t EVENT_SIZE = 64;  // about a passed test's event
  const std::array<char, EVENT_SIZE> event{};
  std::array<char, 512 * EVENT_SIZE> drained{};
  for (std::size_t k = 0; k < tests; ++k) {
    if (worker) {
      static_cast<void>(::dup2(capture_out, 1));
      static_cast<void>(::dup2(capture_err, 2));
    }
    check_state(files);
    if (worker) {
      int status = 0;
      static_cast<void>(::wait4(-1, &status, WNOHANG, nullptr));
      static_cast<void>(::lseek(capture_out, 0, SEEK_CUR));
      static_cast<void>(::lseek(capture_err, 0, SEEK_CUR));
      static_cast<void>(::write(events[1], event.data(), event.size()));
      if (k % 512 == 511) {
        static_cast<void>(::read(events[0], drained.data(), drained.size()));
      }
    }
  }
  static_cast<void>(::dup2(out, 1));
  static_cast<void>(::dup2(err, 2));
  return 0;
}
