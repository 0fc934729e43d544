// A table with every kind of entry the harness handles, driven from CTest to show what it
// reports and which status it returns. The failures here are deliberate: checks that fail,
// tests that crash, end their process, fork, write to fds 1 and 2, leave the process changed
// or processes running. A full run still reaches its end. The entries that hang, interrupt the
// run, leave a stray behind their worker, or take seconds or hundreds of MB are ignored and run
// by name.

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <bit>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)  // no fork and few signals: the entries that need them exist elsewhere
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

using namespace quillmere_test_harness;

// Shows that a failed check still releases what the test owns.
struct ReleaseWitness {
  ReleaseWitness() = default;
  ReleaseWitness(const ReleaseWitness&) = delete;
  ReleaseWitness& operator=(const ReleaseWitness&) = delete;
  ~ReleaseWitness() { std::cerr << "witness released\n"; }
};

QUILLMERE_TEST(selftest::tests, a_failing_check) {
  const ReleaseWitness witness;
  check_near(2.0F, 1.0F, 1e-5F, "expected 1, got {}", {2.0F});  // MARK: failing check
  fail("unreachable: a failed check must stop the test");
}

QUILLMERE_TEST(selftest::tests, b_passing_checks) {
  check_near(62.0F, 62.0F, 1e-5F, "expected 62, got {}", {62.0F});
  check_in_range(25.0F, 10.0F, 40.0F, "z={} out of [10, 40]", {25.0F});
  check_bits_equal(0.5F, 0.5F);
}

QUILLMERE_TEST(selftest::tests, c_differing_bits) {
  check_bits_equal(1.0F, std::nextafter(1.0F, 2.0F));  // MARK: bit check
}

QUILLMERE_TEST(selftest::tests, d_escaping_exception) {
  throw std::runtime_error{"boom"};
}

QUILLMERE_TEST(selftest::tests, d_throws_an_int) {
  throw 42;
}

QUILLMERE_TEST(selftest::tests, never_runs) {
  fail("an ignored or build-only entry ran");
}

// A helper that checks: its failure is reported at the line that called it.
void check_positive(float value, SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  check_in_range(value, 0.0F, 1e30F, "{} is not positive", {value});  // MARK: helper's check
}

QUILLMERE_TEST(selftest::tests, k_helper_check) {
  check_positive(3.0F);
  check_positive(-2.5F);  // MARK: helper's caller
}

// Rows 1 and 3 are wrong: both are reported, by row and values, and the test fails once.
QUILLMERE_TEST(selftest::tests, l_table_rows) {
  struct Row {
    float x;
    float expected;
  };
  constexpr std::array<Row, 4> rows{{{1.0F, 2.0F}, {2.0F, 5.0F}, {3.0F, 6.0F}, {4.0F, 9.0F}}};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.x, row.expected);
    check_bits(2.0F * row.x, std::bit_cast<std::uint32_t>(row.expected));
  });
}

QUILLMERE_TEST(selftest::tests, m_no_checks) {
  // Passes, unless the run asks every test to check something (-w NoAssertions).
}

QUILLMERE_TEST(selftest::tests, n_calls_exit) {
  std::exit(0);
}

QUILLMERE_TEST(selftest::tests, n_calls_quick_exit) {
#if defined(_WIN32)
  std::_Exit(0);  // this C runtime has no quick_exit
#else
  std::quick_exit(0);
#endif
}

QUILLMERE_TEST(selftest::tests, n_calls_underscore_exit) {
  ::_exit(0);
}

QUILLMERE_TEST(selftest::tests, n_exits_the_group) {
#if defined(__linux__)
  ::syscall(SYS_exit_group, 0);
#else
  ::_exit(0);
#endif
}

QUILLMERE_TEST(selftest::tests, o_aborts) {
  std::abort();
}

QUILLMERE_TEST(selftest::tests, o_prints_then_aborts) {
  std::printf("printed before the abort, without a newline");
  std::abort();
}

QUILLMERE_TEST(selftest::tests, p_traps) {
  __builtin_trap();
}

QUILLMERE_TEST(selftest::tests, p_writes_through_null) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

template <int Signal>
void raise_signal() {
  static_cast<void>(std::raise(Signal));
  std::this_thread::sleep_for(std::chrono::seconds(5));  // SIGALRM and the like may come late
  fail("the signal did not end the process");
}

QUILLMERE_TEST(selftest::tests, r_checks_on_a_thread) {
  std::thread other{[] { check(false, "checked on a thread of the test's"); }};
  other.join();
}

// A table whose every row fails: far more failures than a report shows. Each report shows the
// first ones, a few MiB of them, and counts the rest.
QUILLMERE_TEST(selftest::tests, s_fails_200000_rows) {
  std::vector<int> rows(200000);
  for_each_case(rows, [](int row) { check(row != 0, "row != 0"); });
}

// Far more than a report shows: each keeps the first MiB of the message and counts the rest.
QUILLMERE_TEST(selftest::tests, s_fails_with_a_20_mb_message) {
  fail("a long message: " + std::string(std::size_t{20} << 20U, 'x'));
}

// More than a worker's event could hold, made in one allocation: the harness makes no second
// copy of it (a run under a limit of memory fails when it does).
QUILLMERE_TEST(selftest::tests, s_fails_with_a_300_mb_message) {
  std::string message = "a longer message: ";
  message.resize(message.size() + (std::size_t{300} << 20U), 'y');
  fail(std::move(message));
}

QUILLMERE_TEST(selftest::tests, s_writes_output_then_fails) {
  std::printf("printf to stdout\n");
  std::cout << "std::cout to stdout" << std::endl;
  const auto raw_write = [](int fd, std::string_view text) {
#if defined(_WIN32)
    static_cast<void>(::_write(fd, text.data(), static_cast<unsigned>(text.size())));
#else
    static_cast<void>(::write(fd, text.data(), text.size()));
#endif
  };
  raw_write(1, "write(1) </system-out> & more\n");
  std::cerr << "std::cerr to stderr\n";
  raw_write(2, "write(2) \x1b[31mred\x1b[0m \xff\xfe\n");
  check(false, "fails after writing");
}

// Bytes no terminal or XML 1.0 may take: invalid UTF-8, controls, and the non-characters
// U+FFFE and U+FFFF, in the output and in the message.
QUILLMERE_TEST(selftest::tests, s_writes_unsafe_text) {
  std::printf("non-characters \xef\xbf\xbe \xef\xbf\xbf\n");
  throw std::runtime_error{
      "bytes \xff\xfe, an escape \x1b[2J, a bell \a, a C1 \xc2\x85, non-characters \xef\xbf\xbe "
      "\xef\xbf\xbf"};
}

#if !defined(_WIN32)
// Forked children that end by exit() and by _exit(): neither reports, and neither fails the test.
QUILLMERE_TEST(selftest::tests, t_forks_children) {
  for (const bool calls_exit : {false, true}) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (calls_exit) {
        std::exit(0);
      }
      ::_exit(0);
    }
    int status = 0;
    static_cast<void>(::waitpid(child, &status, 0));
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the child ended with status 0");
  }
}
#endif

// A process the test starts and leaves running is killed by the worker after the test. POSIX: a
// child that leaves the worker's session and forks again, as a daemon starts (the grandchild
// comes back to the worker). Windows: a program started without a console, which the worker
// finds in its job.
QUILLMERE_TEST(selftest::tests, t_leaves_a_detached_process) {
#if defined(_WIN32)
  std::wstring program(MAX_PATH, L'\0');
  program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The system's environment, not the C runtime's, which the run compares after the test.
  SetEnvironmentVariableW(L"QUILLMERE_SELFTEST_SLEEP", L"1");
  const BOOL created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                      DETACHED_PROCESS, nullptr, nullptr, &startup, &started);
  SetEnvironmentVariableW(L"QUILLMERE_SELFTEST_SLEEP", nullptr);
  check(created != 0, "the program started");
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
#else
  const pid_t child = ::fork();
  if (child == 0) {
    static_cast<void>(::setsid());
    if (::fork() == 0) {
      ::sleep(30);  // not forever, where nothing kills it (--in-process, other systems)
    }
    ::_exit(0);
  }
  int status = 0;
  static_cast<void>(::waitpid(child, &status, 0));
  check(WIFEXITED(status), "the child ended, its own child running on");
#endif
}

#if !defined(_WIN32)
// Ends its worker while a process it started in a session of its own runs on: the run adopts
// that stray and kills it as it ends. The stray's pid goes where
// QUILLMERE_SELFTEST_STRAY_PID_FILE says, for stray_is_killed.sh to look it up.
QUILLMERE_TEST(selftest::tests, t_leaves_a_stray_and_aborts) {
  const char* const pid_file = std::getenv("QUILLMERE_SELFTEST_STRAY_PID_FILE");
  const pid_t child = ::fork();
  if (child == 0) {
    static_cast<void>(::setsid());
    const pid_t stray = ::fork();
    if (stray == 0) {
      ::sleep(30);
      ::_exit(0);
    }
    if (std::FILE* const file = pid_file != nullptr ? std::fopen(pid_file, "w") : nullptr) {
      static_cast<void>(std::fprintf(file, "%d\n", static_cast<int>(stray)));
      static_cast<void>(std::fclose(file));
    }
    ::_exit(0);
  }
  int status = 0;
  static_cast<void>(::waitpid(child, &status, 0));
  std::abort();
}

QUILLMERE_TEST(selftest::tests, u_leaves_a_signal_blocked) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  check(::pthread_sigmask(SIG_BLOCK, &usr1, nullptr) == 0, "blocked SIGUSR1");
}

extern "C" void take_the_signal(int /*signo*/) {}

QUILLMERE_TEST(selftest::tests, u_leaves_a_signal_handler) {
  struct sigaction action {};
  action.sa_handler = take_the_signal;
  sigemptyset(&action.sa_mask);
  check(::sigaction(SIGUSR2, &action, nullptr) == 0, "handled SIGUSR2");
}

// Of CPU time, which shells leave unlimited: the verdict reads the same on every machine.
QUILLMERE_TEST(selftest::tests, u_leaves_a_soft_limit_lowered) {
  struct rlimit cpu {};
  static_cast<void>(::getrlimit(RLIMIT_CPU, &cpu));
  cpu.rlim_cur = 3600;
  check(::setrlimit(RLIMIT_CPU, &cpu) == 0, "lowered the soft limit of CPU time");
}

QUILLMERE_TEST(selftest::tests, u_leaves_an_environment_variable) {
  check(::setenv("QUILLMERE_PROBE", "left behind", 1) == 0, "set QUILLMERE_PROBE");
}
#endif

QUILLMERE_TEST(selftest::tests, u_leaves_flush_to_zero) {
#if defined(__SSE__)
  _mm_setcsr(_mm_getcsr() | 0x8040U);  // flush-to-zero and denormals-are-zero
#elif defined(__aarch64__)
  std::uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr |= std::uint64_t{1} << 24U;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#else
  static_cast<void>(std::fesetround(FE_TOWARDZERO));
#endif
  check(true, "changed the float environment");
}

QUILLMERE_TEST(selftest::tests, u_leaves_rounding_upward) {
  static_cast<void>(std::fesetround(FE_UPWARD));
  check(true, "changed the rounding mode");
}

QUILLMERE_TEST(selftest::tests, u_leaves_working_directory) {
  std::error_code error;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
  check(!error, "changed the working directory");
}

#if !defined(_WIN32)
QUILLMERE_TEST(selftest::tests, u_leaves_the_umask) {
  static_cast<void>(::umask(077));
  check(true, "changed the umask");
}
#endif

// Runs after the tests that leave the process changed: each was put back.
QUILLMERE_TEST(selftest::tests, v_finds_the_process_clean) {
  check(std::fegetround() == FE_TONEAREST, "rounds to nearest");
  const float smallest = std::numeric_limits<float>::denorm_min();
  volatile float kept = smallest;
  check(kept * 1.0F == smallest, "subnormals are not flushed");
  std::error_code error;
  check(std::filesystem::current_path(error) != std::filesystem::temp_directory_path(error),
        "the working directory is the run's");
#if !defined(_WIN32)
  check(std::getenv("QUILLMERE_PROBE") == nullptr, "QUILLMERE_PROBE is unset");
  const mode_t mask = ::umask(022);
  check(mask == 022, "the umask is the run's");
  sigset_t blocked;
  check(::pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGUSR1) == 0,
        "SIGUSR1 is not blocked");
  struct sigaction usr2 {};
  check(::sigaction(SIGUSR2, nullptr, &usr2) == 0 && usr2.sa_handler == SIG_DFL,
        "SIGUSR2 has its default action");
  struct rlimit cpu {};
  check(::getrlimit(RLIMIT_CPU, &cpu) == 0 && cpu.rlim_cur != 3600,
        "the soft limit of CPU time is the run's");
#endif
}

#if !defined(_WIN32)
template <int Signal>
void interrupt_the_run() {
  static_cast<void>(::kill(::getppid(), Signal));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  check(true, "still running: the run ignores the signal");
}
#endif

// A global a test leaves set, and the test after it, which fails where it finds it: it passes
// when each test has a fresh worker (--isolate test).
int left_by_the_test_before = 0;

QUILLMERE_TEST(selftest::tests, z_sets_a_global) {
  left_by_the_test_before = 1;
  check(true, "set the global");
}

QUILLMERE_TEST(selftest::tests, z_then_finds_the_global_unset) {
  check(left_by_the_test_before == 0, "the global is as the program began");
}

QUILLMERE_TEST(selftest::tests, x_sleeps_forever) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
  }
}

#if !defined(_WIN32)
// The y_ entries start processes that the run must end by the time the test's verdict is given,
// however the test ends. Each process names itself by a file in QUILLMERE_SELFTEST_PID_DIR, for
// nothing_outlives_the_run.sh to look it up after the run.
void name_this_process() {
  if (const char* const folder = std::getenv("QUILLMERE_SELFTEST_PID_DIR")) {
    const std::string path = std::string{folder} + "/" + std::to_string(::getpid());
    if (std::FILE* const file = std::fopen(path.c_str(), "w")) {
      static_cast<void>(std::fclose(file));
    }
  }
}

// As a daemon starts: a child in a session of its own that forks again; both ignore the
// signals a lost terminal or a stop would send, and write `line` every 10 ms for 30 s. Returns
// once both have named themselves, their first parent reaped.
void leave_a_daemon(const char* line) {
  std::array<int, 2> ready{};
  check(::pipe(ready.data()) == 0, "a pipe to hear that the daemon runs");
  const pid_t child = ::fork();
  if (child == 0) {
    static_cast<void>(::setsid());
    for (const int signo : {SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU}) {
      static_cast<void>(std::signal(signo, SIG_IGN));
    }
    const bool grandchild = ::fork() == 0;
    name_this_process();
    static_cast<void>(::write(ready[1], "x", 1));
    for (int k = 0; k < 3000; ++k) {
      static_cast<void>(::write(STDOUT_FILENO, line, std::string_view{line}.size()));
      ::usleep(10000);
    }
    ::_exit(grandchild ? 0 : 1);
  }
  static_cast<void>(::close(ready[1]));
  std::array<char, 2> heard{};
  check(::read(ready[0], heard.data(), 1) == 1 && ::read(ready[0], heard.data() + 1, 1) == 1,
        "both processes of the daemon run");
  static_cast<void>(::close(ready[0]));
}

// Crashes while its daemon runs on: the run kills both before the verdict, names them, and
// nothing they write lands under a later test.
QUILLMERE_TEST(selftest::tests, y_crashes_leaving_a_daemon) {
  leave_a_daemon("a line from the crashed test's daemon\n");
  static_cast<void>(std::raise(SIGSEGV));
}

// A child that ends by itself just after its test is no leak.
QUILLMERE_TEST(selftest::tests, y_leaves_a_child_that_ends_soon) {
  std::array<int, 2> test_ended{};
  check(::pipe(test_ended.data()) == 0, "a pipe to tell the child that its test ended");
  if (::fork() == 0) {
    name_this_process();
    static_cast<void>(::close(test_ended[1]));
    char byte = 0;
    static_cast<void>(::read(test_ended[0], &byte, 1));  // the end of the pipe: the test ended
    ::usleep(5000);
    ::_exit(0);
  }
  static_cast<void>(::close(test_ended[0]));
  static_cast<void>(::close(test_ended[1]));
}

// Leaves a daemon, then lowers the hard limit of descriptors below what its worker holds: the
// worker can no longer list processes.
QUILLMERE_TEST(selftest::tests, y_lowers_the_file_limit) {
  leave_a_daemon("");
  const rlimit four{4, 4};
  check(::setrlimit(RLIMIT_NOFILE, &four) == 0, "lowered the limit of descriptors to 4");
}

// Run after y_lowers_the_file_limit: its leak is named as any other.
QUILLMERE_TEST(selftest::tests, y_then_leaves_a_daemon) {
  leave_a_daemon("");
}

#if defined(__linux__)
// Lists the descriptors its worker holds: its own two pipes to the run, and no file but its own
// captures (fds 1 and 2) and its reads of its own state in /proc: none of another worker's pipes or
// captures, not the report's file. Run with its twin and -j 2, so that one of them runs in a worker
// started beside another.
QUILLMERE_TEST(selftest::tests, z_holds_only_its_own_descriptors) {
  struct stat out {};
  struct stat err {};
  check(::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0,
        "the captures can be looked at");
  DIR* const listing = ::opendir("/proc/self/fd");
  check(listing != nullptr, "/proc/self/fd can be listed");
  std::string held;
  int pipes = 0;
  int other_files = 0;
  while (const dirent* const entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    const int fd = std::atoi(name.c_str());
    if (name[0] == '.' || fd == ::dirfd(listing)) {
      continue;
    }
    std::array<char, 256> target{};
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + name).c_str(), target.data(), target.size() - 1);
    const std::string path{target.data(), length > 0 ? static_cast<std::size_t>(length) : 0};
    held += ' ' + name + '=' + path;
    if (path.starts_with("/proc/")) {
      continue;  // the worker's own reads of its state, kept open between tests
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      continue;
    }
    const auto is = [&info](const struct stat& file) {
      return info.st_dev == file.st_dev && info.st_ino == file.st_ino;
    };
    pipes += S_ISFIFO(info.st_mode) ? 1 : 0;
    other_files += S_ISREG(info.st_mode) && !is(out) && !is(err) ? 1 : 0;
  }
  static_cast<void>(::closedir(listing));
  const CaseScope scope{"descriptors:" + held};
  check(pipes == 2, "the worker holds its two pipes to the run, and no other pipe");
  check(other_files == 0, "the worker holds no file but its own captures");
}
#endif

// Leaves every interval timer running, the real one by alarm(), each long enough to be pending
// when the test ends; none may fire in the next test.
QUILLMERE_TEST(selftest::tests, u_leaves_timers_running) {
  static_cast<void>(::alarm(2));
  const itimerval later{{0, 0}, {2, 0}};
  check(::setitimer(ITIMER_VIRTUAL, &later, nullptr) == 0, "armed ITIMER_VIRTUAL");
  check(::setitimer(ITIMER_PROF, &later, nullptr) == 0, "armed ITIMER_PROF");
}

// Runs after u_leaves_timers_running: it stopped every timer it left.
QUILLMERE_TEST(selftest::tests, v_finds_timers_stopped) {
  struct Timer {
    int which;
    const char* name;
  };
  for (const Timer timer :
       {Timer{ITIMER_REAL, "ITIMER_REAL"}, Timer{ITIMER_VIRTUAL, "ITIMER_VIRTUAL"},
        Timer{ITIMER_PROF, "ITIMER_PROF"}}) {
    const CaseScope scope{timer.name};
    itimerval left{};
    check(::getitimer(timer.which, &left) == 0 && left.it_value.tv_sec == 0 &&
              left.it_value.tv_usec == 0,
          "the timer is stopped");
  }
}

// A child that returns from the test comes back into the harness; this one the test waits for.
QUILLMERE_TEST(selftest::tests, t_child_returns_into_the_harness) {
  const pid_t child = ::fork();
  if (child == 0) {
    return;
  }
  int status = 0;
  static_cast<void>(::waitpid(child, &status, 0));
  check(WIFEXITED(status), "the child ended");
}

// The same, not waited for: the test ends while its child is on its way back, or back.
void child_returns_unwaited() {
  if (::fork() == 0) {
    return;
  }
}
#endif

// Entries of other kinds, made from the plain ones above.
constexpr TestDescription renamed(TestDescription entry, std::string_view name) {
  entry.name = name;
  return entry;
}
constexpr TestDescription expecting(TestDescription entry, std::string_view name,
                                    ExpectedFailure expected) {
  entry = renamed(entry, name);
  entry.expected_failure = expected;
  return entry;
}
constexpr TestDescription ignored(TestDescription entry, std::string_view reason) {
  entry.ignored = true;
  entry.ignore_reason = reason;
  return entry;
}
constexpr TestDescription build_only(TestDescription entry, std::string_view name) {
  entry = renamed(entry, name);
  entry.build_only = true;
  return entry;
}
constexpr TestDescription running(TestDescription entry, std::string_view name,
                                  TestFunction function) {
  entry = renamed(entry, name);
  entry.function = function;
  return entry;
}
template <int Signal>
constexpr TestDescription raising(std::string_view name) {
  return running(o_aborts_test, name, &run_body<raise_signal<Signal>>);
}
#if !defined(_WIN32)
template <int Signal>
constexpr TestDescription interrupting(std::string_view name) {
  return ignored(running(b_passing_checks_test, name, &run_body<interrupt_the_run<Signal>>),
                 "interrupts the run: run it by name");
}
#endif

// With QUILLMERE_SELFTEST_FLAKY naming a folder, the first try in each run fails and the next
// passes: a flaky test. A marker named after the run (the workers' parent) tells them apart. It
// holds the first try's process, which with QUILLMERE_SELFTEST_TRIES_APART set the next try must
// not be: a try again runs in a fresh worker.
void passing_checks_flaky_when_asked() {
#if !defined(_WIN32)
  if (const char* const folder = std::getenv("QUILLMERE_SELFTEST_FLAKY")) {
    const std::string marker =
        (std::filesystem::path{folder} / ("flaky." + std::to_string(::getppid()))).string();
    std::FILE* const earlier = std::fopen(marker.c_str(), "r");
    if (earlier == nullptr) {
      std::FILE* const file = std::fopen(marker.c_str(), "w");
      check(file != nullptr, "the marker of the first try can be made");
      static_cast<void>(std::fprintf(file, "%d\n", static_cast<int>(::getpid())));
      static_cast<void>(std::fclose(file));
      fail("the first try of a flaky test");
    }
    int first_try = 0;
    const bool read = std::fscanf(earlier, "%d", &first_try) == 1;
    static_cast<void>(std::fclose(earlier));
    static_cast<void>(std::remove(marker.c_str()));
    check(read, "the marker names the first try's process");
    if (std::getenv("QUILLMERE_SELFTEST_TRIES_APART") != nullptr) {
      check(first_try != ::getpid(),
            "the try again runs in a fresh worker, not in the first try's");
    }
  }
#endif
  b_passing_checks();
}

constexpr TestDescription PASSING_CHECKS =
    running(b_passing_checks_test, "selftest::tests::b_passing_checks",
            &run_body<passing_checks_flaky_when_asked>);
constexpr TestDescription EXPECTED_ANY = expecting(
    a_failing_check_test, "selftest::tests::e_expected_any_failure", ExpectedFailure::any());
constexpr TestDescription EXPECTED_TEXT =
    expecting(a_failing_check_test, "selftest::tests::f_expected_failure_text",
              ExpectedFailure::message_contains("got 2"));
constexpr TestDescription EXPECTED_BUT_PASSED =
    expecting(b_passing_checks_test, "selftest::tests::g_expected_failure_but_passed",
              ExpectedFailure::any());
constexpr TestDescription EXPECTED_OTHER_TEXT =
    expecting(a_failing_check_test, "selftest::tests::h_expected_failure_other_text",
              ExpectedFailure::message_contains("got 3"));
constexpr TestDescription IGNORED = ignored(renamed(never_runs_test, "selftest::tests::i_ignored"),
                                            "shows that ignored entries are skipped");
constexpr TestDescription BUILD_ONLY = build_only(never_runs_test, "selftest::tests::j_build_only");
#if !defined(_WIN32)
constexpr TestDescription RAISES_SIGALRM = raising<SIGALRM>("selftest::tests::q_raises_sigalrm");
constexpr TestDescription RAISES_SIGKILL = raising<SIGKILL>("selftest::tests::q_raises_sigkill");
constexpr TestDescription RAISES_SIGPIPE = raising<SIGPIPE>("selftest::tests::q_raises_sigpipe");
constexpr TestDescription RAISES_SIGUSR1 = raising<SIGUSR1>("selftest::tests::q_raises_sigusr1");
constexpr TestDescription RAISES_SIGXCPU = raising<SIGXCPU>("selftest::tests::q_raises_sigxcpu");
constexpr TestDescription LEAVES_A_STRAY =
    ignored(t_leaves_a_stray_and_aborts_test, "ends its worker, leaving a process: run it by name");
constexpr TestDescription INTERRUPTS_WITH_SIGHUP =
    interrupting<SIGHUP>("selftest::tests::w_interrupts_with_sighup");
constexpr TestDescription INTERRUPTS_WITH_SIGINT =
    interrupting<SIGINT>("selftest::tests::w_interrupts_with_sigint");
constexpr TestDescription INTERRUPTS_WITH_SIGTERM =
    interrupting<SIGTERM>("selftest::tests::w_interrupts_with_sigterm");
#endif
#if !defined(_WIN32)
constexpr TestDescription LEAVES_TIMERS_RUNNING =
    ignored(u_leaves_timers_running_test, "leaves timers to fire: run it by name");
constexpr TestDescription FINDS_TIMERS_STOPPED =
    ignored(v_finds_timers_stopped_test, "follows u_leaves_timers_running: run it by name");
constexpr TestDescription CHILD_RETURNS =
    ignored(t_child_returns_into_the_harness_test, "forks a child that returns: run it by name");
constexpr TestDescription CHILD_RETURNS_UNWAITED =
    ignored(running(t_child_returns_into_the_harness_test,
                    "selftest::tests::t_child_returns_unwaited", &run_body<child_returns_unwaited>),
            "forks a child that returns: run it by name");
#endif
constexpr TestDescription SLEEPS_FOREVER = ignored(x_sleeps_forever_test, "hangs: run it by name");
constexpr std::string_view SHARES_A_GLOBAL = "leaves a global for the next test: run it by name";
constexpr TestDescription SETS_A_GLOBAL = ignored(z_sets_a_global_test, SHARES_A_GLOBAL);
constexpr TestDescription FINDS_THE_GLOBAL_UNSET =
    ignored(z_then_finds_the_global_unset_test, SHARES_A_GLOBAL);
#if !defined(_WIN32)
constexpr std::string_view LEAVES_PROCESSES = "leaves processes for the run to end: run it by name";
constexpr TestDescription CRASHES_LEAVING_A_DAEMON =
    ignored(y_crashes_leaving_a_daemon_test, LEAVES_PROCESSES);
constexpr TestDescription LEAVES_A_CHILD_THAT_ENDS_SOON =
    ignored(y_leaves_a_child_that_ends_soon_test, LEAVES_PROCESSES);
constexpr TestDescription LOWERS_THE_FILE_LIMIT =
    ignored(y_lowers_the_file_limit_test, LEAVES_PROCESSES);
constexpr TestDescription THEN_LEAVES_A_DAEMON =
    ignored(y_then_leaves_a_daemon_test, LEAVES_PROCESSES);
#endif
#if defined(__linux__)
constexpr std::string_view LISTS_DESCRIPTORS = "lists its worker's descriptors: run it by name";
constexpr TestDescription HOLDS_ONLY_ITS_OWN =
    ignored(z_holds_only_its_own_descriptors_test, LISTS_DESCRIPTORS);
constexpr TestDescription HOLDS_ONLY_ITS_OWN_TOO =
    ignored(renamed(z_holds_only_its_own_descriptors_test,
                    "selftest::tests::z_holds_only_its_own_descriptors_too"),
            LISTS_DESCRIPTORS);
#endif
constexpr TestDescription FAILS_200000_ROWS =
    ignored(s_fails_200000_rows_test, "fails 200000 rows, for seconds: run it by name");
constexpr TestDescription FAILS_WITH_300_MB =
    ignored(s_fails_with_a_300_mb_message_test, "takes 300 MB: run it by name");

constexpr auto SELF_TESTS = std::to_array<const TestDescription*>({
  &a_failing_check_test, &PASSING_CHECKS, &c_differing_bits_test, &d_escaping_exception_test,
      &d_throws_an_int_test, &EXPECTED_ANY, &EXPECTED_TEXT, &EXPECTED_BUT_PASSED,
      &EXPECTED_OTHER_TEXT, &IGNORED, &BUILD_ONLY, &k_helper_check_test, &l_table_rows_test,
      &m_no_checks_test, &n_calls_exit_test, &n_calls_quick_exit_test,
      &n_calls_underscore_exit_test, &n_exits_the_group_test, &o_aborts_test,
      &o_prints_then_aborts_test, &p_traps_test, &p_writes_through_null_test,
#if !defined(_WIN32)
      &RAISES_SIGALRM, &RAISES_SIGKILL, &RAISES_SIGPIPE, &RAISES_SIGUSR1, &RAISES_SIGXCPU,
#endif
      &r_checks_on_a_thread_test, &FAILS_200000_ROWS, &s_fails_with_a_20_mb_message_test,
      &FAILS_WITH_300_MB, &s_writes_output_then_fails_test, &s_writes_unsafe_text_test,
#if !defined(_WIN32)
      &CHILD_RETURNS, &CHILD_RETURNS_UNWAITED, &t_forks_children_test,
#endif
      &t_leaves_a_detached_process_test,
#if !defined(_WIN32)
      &LEAVES_A_STRAY,
#endif
#if !defined(_WIN32)
      &u_leaves_a_signal_blocked_test, &u_leaves_a_signal_handler_test,
      &u_leaves_a_soft_limit_lowered_test, &u_leaves_an_environment_variable_test,
#endif
      &u_leaves_flush_to_zero_test, &u_leaves_rounding_upward_test,
#if !defined(_WIN32)
      &u_leaves_the_umask_test, &LEAVES_TIMERS_RUNNING,
#endif
      &u_leaves_working_directory_test, &v_finds_the_process_clean_test,
#if !defined(_WIN32)
      &FINDS_TIMERS_STOPPED,
#endif
#if !defined(_WIN32)
      &INTERRUPTS_WITH_SIGHUP, &INTERRUPTS_WITH_SIGINT, &INTERRUPTS_WITH_SIGTERM,
#endif
      &SLEEPS_FOREVER,
#if !defined(_WIN32)
      &CRASHES_LEAVING_A_DAEMON, &LEAVES_A_CHILD_THAT_ENDS_SOON, &LOWERS_THE_FILE_LIMIT,
      &THEN_LEAVES_A_DAEMON,
#endif
#if defined(__linux__)
      &HOLDS_ONLY_ITS_OWN, &HOLDS_ONLY_ITS_OWN_TOO,
#endif
      &SETS_A_GLOBAL, &FINDS_THE_GLOBAL_UNSET,
});
static_assert(names_strictly_ascending(SELF_TESTS));

// Run with QUILLMERE_SELFTEST_END_AT_EXIT set, the program ends with status 0 from an atexit
// handler and from a static destructor, as a careless test program might: a failed run must
// still exit 101.
struct EndsAtExit {
  EndsAtExit() {
    if (std::getenv("QUILLMERE_SELFTEST_END_AT_EXIT") != nullptr) {
      static_cast<void>(std::atexit([] { std::_Exit(0); }));
    }
  }
  EndsAtExit(const EndsAtExit&) = delete;
  EndsAtExit& operator=(const EndsAtExit&) = delete;
  ~EndsAtExit() {
    if (std::getenv("QUILLMERE_SELFTEST_END_AT_EXIT") != nullptr) {
      std::_Exit(0);
    }
  }
};
const EndsAtExit ends_at_exit;

#if defined(_WIN32)
// Started by t_leaves_a_detached_process with QUILLMERE_SELFTEST_SLEEP set, the program only
// sleeps: 30 s, not forever, where nothing kills it (--in-process).
const bool sleeps_when_asked = [] {
  if (std::getenv("QUILLMERE_SELFTEST_SLEEP") != nullptr) {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(0);
  }
  return true;
}();
#endif

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
  static_cast<void>(::umask(022));  // what u_leaves_the_umask finds, on every machine
#endif
  return run_tests(SELF_TESTS, argc, argv);
}
