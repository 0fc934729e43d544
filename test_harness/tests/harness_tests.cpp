// The harness's own functions, run by the harness: the shortest-decimal form of floats, message
// placeholders, captured values, the exact text a failed check reports, and the pieces of the
// run (selection by patterns, safe texts, the worker's wire format, the command line).

#include "capture_slice.hpp"
#include "command_line.hpp"
#include "console_colour.hpp"
#include "console_text.hpp"
#include "executor.hpp"
#include "json_reporter.hpp"
#include "junit_reporter.hpp"
#include "leftover_processes.hpp"
#include "platform.hpp"
#include "process_state.hpp"
#include "report_bounds.hpp"
#include "report_output.hpp"
#include "returning_children.hpp"
#include "selection.hpp"
#include "text_safety.hpp"
#include "verdicts.hpp"
#include "wire.hpp"
#include "worker_process.hpp"

#include "check_text.hpp"
#include "table_entry.hpp"

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/harness.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quillmere_test_harness::tests {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// The failure a check reports, or a failure of this test when it passes.
template <typename Check>
CheckFailure failure_of(Check run_check, SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  try {
    run_check();
  } catch (const CheckFailure& failure) {
    return failure;
  }
  fail("the check passed; it was to fail");
}

// A table with a hidden entry of each kind, for the selection rules.
constexpr TestDescription entry(std::string_view name, bool ignored = false,
                                bool build_only = false) {
  return table_entry(name, ignored, build_only);
}
constexpr std::array PATTERN_ENTRIES{
    entry("a::tests::one"),
    entry("a::tests::one_more"),
    entry("a::tests::two"),
    entry("b::tests::one"),
    entry("b::tests::odd,name"),
    entry("b::tests::hidden", true),
    entry("b::tests::built", false, true),
};

std::variant<detail::Options, std::string> parsed(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  return detail::parse_command_line(argv);
}

// "name name ... | skipped ... | unmatched ..." of the selection a command line makes, or the
// error text.
std::string selected_text(const std::vector<std::string>& arguments) {
  std::vector<const TestDescription*> table;
  for (const TestDescription& test : PATTERN_ENTRIES) {
    table.push_back(&test);
  }
  const auto command_line = parsed(arguments);
  const auto* options = std::get_if<detail::Options>(&command_line);
  if (options == nullptr) {
    return "command line: " + std::get<std::string>(command_line);
  }
  auto result =
      detail::select_tests(table, options->patterns, options->ignored, options->plain_terms);
  if (const auto* error = std::get_if<std::string>(&result)) {
    return "error: " + *error;
  }
  const auto& selection = std::get<detail::Selection>(result);
  std::string out;
  for (const std::size_t k : selection.run) {
    out += std::string{table[k]->name} + ' ';
  }
  out += '|';
  for (const std::size_t k : selection.skipped) {
    out += ' ' + std::string{table[k]->name};
  }
  out += " |";
  for (const std::string& unmatched : selection.unmatched) {
    out += ' ' + unmatched;
  }
  return out;
}

// What the rows of the state comparison arrange and change.
void set_probe(const char* name, const char* value) {
  detail::set_environment_variable(
      name, value != nullptr ? std::optional<std::string>{value} : std::nullopt);
}
#if !defined(_WIN32)
volatile std::sig_atomic_t last_signal = 0;
extern "C" void note_signal(int signo) {
  last_signal = signo;
}
extern "C" void note_signal_apart(int signo) {
  last_signal = -signo;
}
void mask(int how, std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : signals) {
    sigaddset(&set, signo);
  }
  static_cast<void>(::pthread_sigmask(how, &set, nullptr));
}
void handle(int signo, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  static_cast<void>(::sigaction(signo, &action, nullptr));
}
void set_soft_limit(int resource, rlim_t soft) {
  struct rlimit limit {};
  static_cast<void>(::getrlimit(resource, &limit));
  limit.rlim_cur = soft;
  static_cast<void>(::setrlimit(resource, &limit));
}
#endif

struct StateRow {
  std::string_view label;
  void (*arrange)();
  void (*change)();
  std::string_view words;  // empty: no change
};
constexpr auto UNARRANGED = [] {};

// Each row arranges a known start, changes the process, and reads the words as the executor
// does (the cheap reads first), which must be those of the whole state read again; the change
// is then put back, and so is the arrangement.
void check_state_rows(const std::vector<StateRow>& rows,
                      SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  for_each_case(rows, [](const StateRow& row) {
    QUILLMERE_CAPTURE(row.label);
    const detail::ProcessState before = detail::ProcessState::current();
    row.arrange();
    const detail::ProcessState start = detail::ProcessState::current();
    row.change();
    const std::optional<std::string> words = start.changes_now();
    check_text(start.changes_in(detail::ProcessState::current()).value_or(""), row.words);
    start.restore();
    const std::optional<std::string> left = start.changes_in(detail::ProcessState::current());
    before.restore();
    check_text(words.value_or(""), row.words);
    check(words.has_value() != row.words.empty(), "a change is named, and only a change");
    check_text(left.value_or(""), "");
  });
}

}  // namespace

QUILLMERE_TEST(harness::tests, process_state_names_variables_and_the_umask) {
  check_state_rows({
    {"nothing", UNARRANGED, UNARRANGED, ""},
        {"a variable set", UNARRANGED, [] { set_probe("QUILLMERE_PROBE", "x"); },
         "environment variable QUILLMERE_PROBE set to 'x' (was unset)"},
        {"a variable changed", [] { set_probe("QUILLMERE_PROBE", "old"); },
         [] { set_probe("QUILLMERE_PROBE", "new"); },
         "environment variable QUILLMERE_PROBE set to 'new' (was 'old')"},
        {"a variable removed", [] { set_probe("QUILLMERE_PROBE", "gone"); },
         [] { set_probe("QUILLMERE_PROBE", nullptr); },
         "environment variable QUILLMERE_PROBE unset (was 'gone')"},
        {"a variable set as it was", [] { set_probe("QUILLMERE_PROBE", "same"); },
         [] { set_probe("QUILLMERE_PROBE", "same"); }, ""},
        {"two variables, by name", UNARRANGED,
         [] {
           set_probe("QUILLMERE_PROBE_B", "2");
           set_probe("QUILLMERE_PROBE_A", "1");
         },
         "environment variable QUILLMERE_PROBE_A set to '1' (was unset); environment variable "
         "QUILLMERE_PROBE_B set to '2' (was unset)"},
        {"the umask", [] { detail::set_file_creation_mask(022); },
         [] { detail::set_file_creation_mask(077); }, "umask 077 (was 022)"},
#if !defined(_WIN32)  // Windows's C runtime removes a variable set to nothing
        {"a variable and the umask", [] { detail::set_file_creation_mask(0); },
         [] {
           detail::set_file_creation_mask(0777);
           set_probe("QUILLMERE_PROBE", "");
         },
         "environment variable QUILLMERE_PROBE set to '' (was unset); umask 777 (was 000)"},
#endif
  });
}

#if !defined(_WIN32)
QUILLMERE_TEST(harness::tests, process_state_names_signals_and_limits) {
  check_state_rows({
      {"a signal blocked", UNARRANGED, [] { mask(SIG_BLOCK, {SIGUSR1}); },
       "signal mask now blocks SIGUSR1"},
      {"two signals blocked", UNARRANGED,
       [] {
         mask(SIG_BLOCK, {SIGUSR2, SIGUSR1});
       },
       "signal mask now blocks SIGUSR1, SIGUSR2"},
      {"a signal released",
       [] {
         mask(SIG_BLOCK, {SIGUSR2, SIGURG});
       },
       [] { mask(SIG_UNBLOCK, {SIGUSR2}); }, "signal mask no longer blocks SIGUSR2"},
      {"a handler set", UNARRANGED, [] { handle(SIGUSR2, note_signal); },
       "handler of SIGUSR2 changed"},
      {"a handler replaced", [] { handle(SIGUSR2, note_signal); },
       [] { handle(SIGUSR2, note_signal_apart); }, "handler of SIGUSR2 changed"},
      {"a handler's flags", [] { handle(SIGUSR2, note_signal); },
       [] { handle(SIGUSR2, note_signal, SA_RESTART); }, "handler of SIGUSR2 changed"},
      {"a handler set as it was", [] { handle(SIGUSR2, note_signal); },
       [] { handle(SIGUSR2, note_signal); }, ""},
      {"a signal ignored", UNARRANGED, [] { handle(SIGWINCH, SIG_IGN); }, "SIGWINCH now ignored"},
      {"a signal back to its default", [] { handle(SIGUSR2, SIG_IGN); },
       [] { handle(SIGUSR2, SIG_DFL); }, "SIGUSR2 now takes its default action"},
      {"a real-time signal", UNARRANGED, [] { handle(SIGRTMIN + 2, SIG_IGN); },
       "SIGRTMIN+2 now ignored"},
      // These need hard limits of 256 open files and of no file size.
      {"a soft limit lowered", [] { set_soft_limit(RLIMIT_NOFILE, 256); },
       [] { set_soft_limit(RLIMIT_NOFILE, 64); }, "soft limit of RLIMIT_NOFILE 64 (was 256)"},
      {"a soft limit set", [] { set_soft_limit(RLIMIT_FSIZE, RLIM_INFINITY); },
       [] { set_soft_limit(RLIMIT_FSIZE, 1U << 20U); },
       "soft limit of RLIMIT_FSIZE 1048576 (was unlimited)"},
      {"one of each, in order",
       [] {
         detail::set_file_creation_mask(022);
         set_soft_limit(RLIMIT_NOFILE, 256);
       },
       [] {
         set_soft_limit(RLIMIT_NOFILE, 128);
         handle(SIGUSR2, SIG_IGN);
         mask(SIG_BLOCK, {SIGUSR1});
         detail::set_file_creation_mask(027);
         set_probe("QUILLMERE_PROBE", "x");
       },
       "environment variable QUILLMERE_PROBE set to 'x' (was unset); umask 027 (was 022); signal "
       "mask now blocks SIGUSR1; SIGUSR2 now ignored; soft limit of RLIMIT_NOFILE 128 (was 256)"},
  });
}
#endif

QUILLMERE_TEST(harness::tests, process_state_names_the_float_environment) {
  check_state_rows({
      {"rounding upward", UNARRANGED, [] { static_cast<void>(std::fesetround(FE_UPWARD)); },
#if defined(__SSE__) || defined(_M_X64)
       "rounding upward (was to nearest); the SSE rounding bits changed"},
#else
       "rounding upward (was to nearest)"},
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
      // The x87 unit's rounding alone, which the C library reports and SSE code ignores.
      {"x87 rounding upward", UNARRANGED,
       [] {
         std::uint16_t control = 0;
         __asm__ volatile("fnstcw %0" : "=m"(control));
         control = static_cast<std::uint16_t>((control & ~0x0C00U) | 0x0800U);
         __asm__ volatile("fldcw %0" : : "m"(control));
       },
       "rounding upward (was to nearest)"},
#endif
  });
}

#if !defined(_WIN32)
void start_timer(int which) {
  const itimerval later{{0, 0}, {100, 0}};
  static_cast<void>(::setitimer(which, &later, nullptr));
}

QUILLMERE_TEST(harness::tests, process_state_names_the_directory_and_timers) {
  check_state_rows({
      {"the working directory", [] { detail::change_directory("/"); },
       [] { detail::change_directory("/dev"); }, "working directory '/dev' (was '/')"},
      {"an alarm", UNARRANGED, [] { static_cast<void>(::alarm(100)); },
       "timer ITIMER_REAL (alarm) left running"},
      {"a virtual timer", UNARRANGED, [] { start_timer(ITIMER_VIRTUAL); },
       "timer ITIMER_VIRTUAL left running"},
      {"a profiling timer", UNARRANGED, [] { start_timer(ITIMER_PROF); },
       "timer ITIMER_PROF left running"},
  });
}
#endif

#if !defined(_WIN32)
namespace {

TestOutcome lower_the_hard_limit_of_cpu_time() {
  const struct rlimit lowered { 5000, 5000 };
  static_cast<void>(::setrlimit(RLIMIT_CPU, &lowered));
  return TestOutcome::success();
}

// What the executor says of a test that lowered a hard limit below the soft limit it found, and
// whether the process then counts as clean. In a child: no process takes a hard limit back.
std::string executed_in_a_child() {
  std::array<int, 2> pipe_ends{-1, -1};
  if (::pipe(pipe_ends.data()) != 0) {
    return "no pipe";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    static_cast<void>(::close(pipe_ends[0]));
    const struct rlimit arranged { 10000, 10000 };
    static_cast<void>(::setrlimit(RLIMIT_CPU, &arranged));
    TestDescription test = entry("v::tests::lowers");
    test.function = lower_the_hard_limit_of_cpu_time;
    detail::ProcessState start = detail::ProcessState::current();
    const detail::TestResult result = detail::execute(test, start, false);
    std::string said;
    for (const detail::Failure& failure : result.failures) {
      said += failure.message + '\n' + failure.details + '\n';
    }
    said += start.changes_in(detail::ProcessState::current()) ? "changed" : "clean";
    static_cast<void>(detail::write_all(pipe_ends[1], said));
    ::_exit(0);
  }
  static_cast<void>(::close(pipe_ends[1]));
  std::string said;
  std::array<char, 4096> chunk{};
  ssize_t got = 0;
  while ((got = ::read(pipe_ends[0], chunk.data(), chunk.size())) > 0) {
    said.append(chunk.data(), static_cast<std::size_t>(got));
  }
  static_cast<void>(::close(pipe_ends[0]));
  int status = 0;
  static_cast<void>(::waitpid(child, &status, 0));
  return said;
}

}  // namespace

QUILLMERE_TEST(harness::tests, executor_names_what_it_cannot_put_back) {
  check_text(executed_in_a_child(),
             "the test left the process changed: soft limit of RLIMIT_CPU 5000 (was 10000)\n"
             "(put back before the next test, but for what cannot be: soft limit of RLIMIT_CPU "
             "5000 (was 10000); the tests after it start from there)\n"
             "clean");
}
#endif

#if defined(__linux__)
namespace {

std::string proc_stat_of(pid_t pid) {
  std::string text;
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::array<char, 512> chunk{};
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    text.assign(chunk.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    static_cast<void>(::close(fd));
  }
  return text;
}

// Whether `pid` runs no more (gone, or a zombie), within a second.
bool ends_soon(pid_t pid) {
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string stat = proc_stat_of(pid);
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.size() < name_end + 3 || stat[name_end + 2] == 'Z' ||
        stat[name_end + 2] == 'X') {
      return true;
    }
    ::usleep(1000);
  }
  return false;
}

}  // namespace

// What a run that lost a worker still holds as it ends goes with it: the child that came to it
// late is killed, and so is the group it leads, whose other members are not the run's children.
QUILLMERE_TEST(harness::tests, strays_held_at_the_end_are_killed_with_their_groups) {
  std::array<int, 2> pipe_ends{-1, -1};
  check(::pipe(pipe_ends.data()) == 0, "a pipe");
  std::optional<detail::StrayProcesses> strays{std::in_place};
  const pid_t leader = ::fork();
  if (leader == 0) {
    static_cast<void>(::setpgid(0, 0));
    const pid_t member = ::fork();
    if (member == 0) {
      for (;;) {
        ::pause();
      }
    }
    static_cast<void>(::write(pipe_ends[1], &member, sizeof member));
    for (;;) {
      ::pause();
    }
  }
  static_cast<void>(::close(pipe_ends[1]));
  pid_t member = -1;
  const bool told = ::read(pipe_ends[0], &member, sizeof member) == sizeof member;
  static_cast<void>(::close(pipe_ends[0]));
  strays->worker_lost();
  strays.reset();
  const bool leader_ended = ends_soon(leader);
  const bool member_ended = told && ends_soon(member);
  for (const pid_t pid : {leader, member}) {  // nothing of this test outlives it
    if (pid > 0) {
      static_cast<void>(::kill(pid, SIGKILL));
      static_cast<void>(::waitpid(pid, nullptr, 0));
    }
  }
  check(told, "the leader told its member's pid");
  check(leader_ended, "the stray that leads a group is killed");
  check(member_ended, "the other member of its group is killed");
}
#endif

QUILLMERE_TEST(harness::tests, leftover_processes_are_named_with_their_fate) {
  struct Row {
    std::vector<detail::Leftover> leftovers;
    std::string_view words;
  };
  const std::vector<Row> rows{
      {{{1234, true}}, "the test left 1 process running: pid 1234 (killed)"},
      {{{1234, true}, {1240, true}},
       "the test left 2 processes running: pid 1234 (killed), pid 1240 (killed)"},
      {{{7, false}}, "the test left 1 process running: pid 7 (could not be killed)"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.words);
    check_text(detail::leftover_words(row.leftovers), row.words);
  });
}

QUILLMERE_TEST(harness::tests, returned_children_are_named_by_pid) {
  struct Row {
    std::vector<int> pids;
    std::string_view words;
  };
  const std::vector<Row> rows{
      {{1234},
       "a child the test forked returned from the test into the harness, which ended it: pid 1234"},
      {{1234, 1240},
       "2 children the test forked returned from the test into the harness, which ended them: pid "
       "1234, pid 1240"},
      {{0},
       "a child the test forked returned from the test into the harness, which ended it: pid "
       "unknown"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.words);
    check_text(detail::returned_children_words(row.pids), row.words);
  });
}

// How a worker ended, in the words of the system it ran on.
QUILLMERE_TEST(harness::tests, ends_of_a_worker_are_named_as_their_system_says) {
  using Kind = detail::ExitStatus::Kind;
  struct Row {
    detail::ExitStatus status;
    std::string_view words;
  };
  const std::vector<Row> rows {
    {{Kind::Exited, 0}, "ended the process with status 0"},
        {{Kind::Exited, 42}, "ended the process with status 42"},
#if defined(_WIN32)
        {{Kind::Exited, 3}, "ended the process with status 3, as abort() does"},
        {{Kind::Exited, static_cast<int>(0xC0000005U)},
         "ended with exception 0xC0000005 (access violation)"},
        {{Kind::Exited, static_cast<int>(0xC00000FDU)},
         "ended with exception 0xC00000FD (stack overflow)"},
        {{Kind::Exited, static_cast<int>(0xC0000409U)},
         "ended with exception 0xC0000409 (stack buffer overrun / fast fail)"},
        {{Kind::Exited, static_cast<int>(0x80000003U)},
         "ended with exception 0x80000003 (breakpoint)"},
        {{Kind::Exited, static_cast<int>(0xC0001234U)}, "ended with exception 0xC0001234"},
#else
        {{Kind::Exited, 3}, "ended the process with status 3"},
        {{Kind::Signalled, SIGSEGV}, "killed by SIGSEGV"},
        {{Kind::Signalled, SIGABRT}, "killed by SIGABRT"},
#endif
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.words);
    check_text(detail::describe(row.status), row.words);
  });
}

QUILLMERE_TEST(harness::tests, patterns_select_by_their_rules) {
  struct Row {
    std::vector<std::string> arguments;
    std::string_view selected;
  };
  const std::vector<Row> rows{
      {{},
       "a::tests::one a::tests::one_more a::tests::two b::tests::one b::tests::odd,name | "
       "b::tests::hidden b::tests::built |"},
      // A term without a wildcard: a part of a name, or with --exact the whole of it.
      {{"a::tests::one"}, "a::tests::one a::tests::one_more | |"},
      {{"one"}, "a::tests::one a::tests::one_more b::tests::one | |"},
      {{"--exact", "a::tests::one"}, "a::tests::one | |"},
      {{"--exact", "one"}, "| | one"},
      {{"--exact", "a::tests::one", "b::tests::one"}, "a::tests::one b::tests::one | |"},
      {{"--exact", "a::tests::one,b::tests::one"}, "a::tests::one b::tests::one | |"},
      {{"*::one"}, "a::tests::one b::tests::one | |"},  // a wildcard: whole names
      {{"a*o"}, "a::tests::two | |"},
      {{"A::tests::one"}, "| | A::tests::one"},  // case for case
      // Exclusions alone subtract from the union of the rest, in any order.
      {{"~a::*"}, "b::tests::one b::tests::odd,name | b::tests::hidden b::tests::built |"},
      {{"a::*", "~*two"}, "a::tests::one a::tests::one_more | |"},
      {{"~*two", "a::*"}, "a::tests::one a::tests::one_more | |"},
      {{"~*two,a::*"}, "a::tests::one a::tests::one_more | |"},
      {{"a::*", "b::*", "~*one"},
       "a::tests::one_more a::tests::two b::tests::odd,name | b::tests::hidden b::tests::built |"},
      {{"~a::*", "~*one"}, "b::tests::odd,name | b::tests::hidden b::tests::built |"},
      {{"~a::* ~*one"}, "b::tests::odd,name | b::tests::hidden b::tests::built |"},
      {{"a::*", "~one"}, "a::tests::two | |"},
      {{"--exact", "a::*", "~a::tests::one"}, "a::tests::one_more a::tests::two | |"},
      {{"a::*", "~a::*"}, "| |"},
      {{"a::*", "~no::such"}, "a::tests::one a::tests::one_more a::tests::two | | ~no::such"},
      // The terms of one alternative must all hold, whatever the other alternatives select.
      {{"b::* ~*one"}, "b::tests::odd,name | b::tests::hidden b::tests::built |"},
      {{"a::* ~*one*,*one"}, "a::tests::one a::tests::two b::tests::one | |"},
      {{"b::tests::odd\\,name"}, "b::tests::odd,name | |"},
      {{"a::tests::\\*"}, "| | a::tests::*"},
      // Hidden entries: named in full they run, or stay built only; otherwise skipped.
      {{"b::tests::hidden"}, "b::tests::hidden | |"},
      {{"--exact", "b::tests::hidden"}, "b::tests::hidden | |"},
      {{"hidden"}, "| b::tests::hidden |"},
      {{"b::tests::h*"}, "| b::tests::hidden |"},
      {{"b::tests::built"}, "| b::tests::built |"},
      {{"built"}, "| b::tests::built |"},
      {{"b::", "~hidden"}, "b::tests::one b::tests::odd,name | b::tests::built |"},
      {{"--ignored"}, "b::tests::hidden | |"},
      {{"--ignored", "hid"}, "b::tests::hidden | |"},
      {{"--ignored", "~hid"}, "| |"},
      {{"--include-ignored", "b::*"},
       "b::tests::one b::tests::odd,name b::tests::hidden | b::tests::built |"},
      {{"no::such", "a::tests::two"}, "a::tests::two | | no::such"},
      {{""}, "error: the pattern '' is empty: it would select every test"},
      {{","}, "error: the pattern ',' holds an empty alternative"},
      {{"a,"}, "error: the pattern 'a,' holds an empty alternative"},
      {{"~"}, "error: the pattern '~' holds a lone '~'"},
      {{"a\\"}, "error: the pattern 'a\\' ends in an escape"},
  };
  for_each_case(rows, [](const Row& row) {
    std::string arguments;
    for (const std::string& argument : row.arguments) {
      arguments += "'" + argument + "' ";
    }
    QUILLMERE_CAPTURE(arguments);
    check_text(selected_text(row.arguments), row.selected);
  });
}

QUILLMERE_TEST(harness::tests, safe_text_escapes_controls_and_bad_utf8) {
  struct Row {
    std::string_view raw;
    std::string_view safe;
  };
  constexpr std::array<Row, 13> rows{{
      {"plain\ttext\n", "plain\ttext\n"},
      {"\x1f\x20~", "\\x1f ~"},  // the last C0 control; space and '~' stay
      {"\x1b[31m", "\\x1b[31m"},
      {"bell\a del\x7f nul", "bell\\x07 del\\x7f nul"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},          // cut short
      {"C1 \xc2\x9b", "C1 \\u009b"},
      {"\xc2\x80 \xc2\x9f \xc2\xa0", "\\u0080 \\u009f \xc2\xa0"},  // C1's bounds; U+00A0 stays
      {"\xef\xbf\xbe \xef\xbf\xbf", "\\ufffe \\uffff"},  // U+FFFE, U+FFFF: no XML 1.0 holds them
      // U+FFFD, U+FDD0 (a non-character XML 1.0 allows), U+E000 and U+10FFFF stay.
      {"\xef\xbf\xbd \xef\xb7\x90 \xee\x80\x80 \xf4\x8f\xbf\xbf",
       "\xef\xbf\xbd \xef\xb7\x90 \xee\x80\x80 \xf4\x8f\xbf\xbf"},
  }};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.safe);
    check_text(detail::safe_text(row.raw), row.safe);
    check_equal(detail::shown_size(row.raw), row.safe.size(), "the size it shows");
  });
  check_text(detail::safe_text(std::string_view{"a\0b", 3}), "a\\x00b");
}

// A captured stream is read up to the limit, and cut to what a report shows of it: escapes
// count as the bytes they show, and the note counts every byte left out.
QUILLMERE_TEST(harness::tests, captures_keep_what_reports_show) {
  constexpr std::size_t LIMIT = detail::SHOWN_TEXT_LIMIT;
  struct Row {
    std::string_view label;
    std::string file;
    std::size_t kept;
    std::string_view note;
  };
  const std::vector<Row> rows{
      {"plain, within the limit", std::string(LIMIT, 'p'), LIMIT, ""},
      {"plain, past it", std::string(LIMIT + 7, 'p'), LIMIT, "\n[7 more bytes not shown]\n"},
      {"escapes, within the limit", std::string(LIMIT / 4, '\x1b'), LIMIT / 4, ""},
      {"escapes, past it", std::string(std::size_t{2} << 20U, '\x1b'), LIMIT / 4,
       "\n[1835008 more bytes not shown]\n"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    const std::string& file = row.file;
    const std::string text = detail::read_capture_slice(
        detail::capture_slice(0, std::nullopt, file.size()),
        [&file](std::uint64_t offset, char* to, std::size_t count) {
          const std::size_t n = std::min<std::size_t>(count, file.size() - offset);
          std::copy_n(file.data() + offset, n, to);
          return static_cast<std::int64_t>(n);
        });
    check_equal(text.size(), row.kept + row.note.size(), "the kept bytes and the note");
    check_text(text.substr(row.kept), row.note);
    check(detail::shown_size(text) <= LIMIT + detail::NOT_SHOWN_NOTE_MAX, "it shows the limit");
  });
}

// The limit holds for the text a report shows: escapes count as the bytes they show, a
// character is kept whole or not at all, and a text cut once is cut no further.
QUILLMERE_TEST(harness::tests, cut_texts_count_the_bytes_they_show) {
  constexpr std::size_t LIMIT = detail::SHOWN_TEXT_LIMIT;
  struct Row {
    std::string_view label;
    std::string text;
    std::size_t kept;  // bytes of the text
    std::string_view note;
  };
  const std::string escape(1, '\x01');  // shown as "\x01"
  const std::vector<Row> rows{
      {"escapes that fit", std::string(LIMIT / 4, '\x01'), LIMIT / 4, ""},
      {"an escape past the limit", std::string(LIMIT / 4 + 1, '\x01'), LIMIT / 4,
       "\n[1 more bytes not shown]\n"},
      {"a character across the limit", std::string(LIMIT - 1, 'x') + "\xc3\xa9", LIMIT - 1,
       "\n[2 more bytes not shown]\n"},
      {"a non-character past the limit", std::string(LIMIT - 5, 'x') + "\xef\xbf\xbe", LIMIT - 5,
       "\n[3 more bytes not shown]\n"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    std::string text = row.text;
    detail::cut_to_shown_limit(text);
    check_equal(text.size(), row.kept + row.note.size(), "the kept bytes and the note");
    check(text.compare(0, row.kept, row.text, 0, row.kept) == 0, "the kept bytes come first");
    check_text(text.substr(row.kept), row.note);
    check(detail::shown_size(text) <= LIMIT + detail::NOT_SHOWN_NOTE_MAX, "it shows the limit");
    check_text(detail::shown_part(row.text), text);
    const std::string once = text;
    detail::cut_to_shown_limit(text);
    check_text(text, once);  // a second cut to the same limit leaves it
  });
  // Cut again to less, the note counts the bytes of both cuts.
  std::string text(std::size_t{3} << 20U, 'x');
  detail::cut_to_shown_limit(text);
  detail::cut_to_shown_limit(text, 10);
  check_text(text, "xxxxxxxxxx\n[3145718 more bytes not shown]\n");
  // Joined texts are cut as one, what is far past the limit only counted.
  const std::string huge(std::size_t{5} << 20U, 'y');
  const std::array<std::string_view, 3> parts{"head ", huge, " tail"};
  const std::string joined = detail::shown_join(parts, 8);
  check_text(joined, "head yyy\n[5242882 more bytes not shown]\n");
  const std::array<std::string_view, 2> short_parts{"ab", "cd"};
  check_text(detail::shown_join(short_parts, 4), "abcd");
  check_text(detail::shown_join(short_parts, 3), "abc\n[1 more bytes not shown]\n");
}

QUILLMERE_TEST(harness::tests, cut_texts_keep_the_limit_and_note_the_rest) {
  constexpr std::size_t LIMIT = detail::SHOWN_TEXT_LIMIT;
  struct Row {
    std::size_t length;
    std::size_t kept;
    std::string_view note;
  };
  constexpr std::array<Row, 6> rows{{
      {0, 0, ""},
      {1, 1, ""},
      {LIMIT - 1, LIMIT - 1, ""},
      {LIMIT, LIMIT, ""},
      {LIMIT + 1, LIMIT, "\n[1 more bytes not shown]\n"},
      {std::size_t{20} << 20U, LIMIT, "\n[19922944 more bytes not shown]\n"},
  }};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.length);
    std::string original(row.length, '\0');
    for (std::size_t k = 0; k < original.size(); ++k) {
      original[k] = static_cast<char>('a' + k % 26);
    }
    std::string text = original;
    detail::cut_to_shown_limit(text);
    check_equal(text.size(), row.kept + row.note.size(), "the kept bytes and the note");
    check(text.compare(0, row.kept, original, 0, row.kept) == 0, "the kept bytes come first");
    check_text(text.substr(row.kept), row.note);
  });
}

// Whichever way the test ended, each of its failures is cut before the record holds it, and
// what the bound on a try's failures leaves out is counted.
QUILLMERE_TEST(harness::tests, records_hold_failure_texts_cut_to_the_limit) {
  using detail::FailureKind;
  const std::string loud(detail::SHOWN_TEXT_LIMIT + 5, 'm');
  const auto failure = [&loud](FailureKind kind) {
    return detail::Failure{kind, loud, loud, loud, 1, FailedEquality{loud, 1, 2}};
  };
  detail::TestResult result;
  result.failures = {failure(FailureKind::Check), failure(FailureKind::StateLeft),
                     failure(FailureKind::Leaked)};
  const TestDescription test = entry("v::tests::loud");
  struct Row {
    std::string_view label;
    detail::TestRecord record;
    std::size_t failures;
  };
  const std::vector<Row> rows{
      {"finished", detail::judge_finished(test, result, {failure(FailureKind::Exception)}, false),
       4},
      {"ended",
       detail::judge_ended(test, {failure(FailureKind::Exception)},
                           failure(FailureKind::ProcessEnded)),
       2},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    const detail::TestRecord& record = row.record;
    check_equal(record.failures.size() + record.failures_not_shown, row.failures,
                "every failure is kept or counted");
    std::size_t shown = 0;
    for (const detail::Failure& kept : record.failures) {
      for (const std::string& text : {kept.message, kept.details, kept.file,
                                      kept.equality ? kept.equality->expression : ""}) {
        check(text.size() <= detail::SHOWN_TEXT_LIMIT + 26, "the limit and the note");
        check(text.ends_with("more bytes not shown]\n"), "a note of what was left out");
        shown += text.size();
      }
    }
    check(shown <= detail::SHOWN_FAILURES_LIMIT + 2 * detail::SHOWN_PAST_THE_BOUND,
          "the failures within their bound");
    // The first, and those the harness adds, are always kept.
    check(record.failures.front().kind == FailureKind::Check ||
              record.failures.front().kind == FailureKind::Exception,
          "the first");
    check(!detail::reported_by_test(record.failures.back().kind), "the harness's own, last");
    check_text(record.failures.front().message.substr(detail::SHOWN_TEXT_LIMIT),
               "\n[5 more bytes not shown]\n");
  });
}

namespace {

constexpr TestDescription RAMP = entry("height::tests::ramp");

detail::Failure check_failure(std::string message, std::string details, std::uint32_t line) {
  return detail::Failure{detail::FailureKind::Check,
                         std::move(message),
                         std::move(details),
                         "height.cpp",
                         line,
                         std::nullopt};
}

detail::Failure failure_of_kind(detail::FailureKind kind, std::string message) {
  return detail::Failure{kind, std::move(message), "", "height.cpp", 9, std::nullopt};
}

// The record of a test that ran, with nothing it wrote.
detail::TestRecord ran(detail::Verdict verdict, double seconds,
                       std::vector<detail::Failure> failures = {}) {
  detail::TestRecord record = detail::unrun_record(RAMP, verdict, "");
  record.seconds = seconds;
  record.failures = std::move(failures);
  return record;
}

// A record of each verdict, with no failure and no reason.
std::vector<detail::TestRecord> records_of(const std::vector<detail::Verdict>& verdicts) {
  std::vector<detail::TestRecord> records;
  for (const detail::Verdict verdict : verdicts) {
    records.push_back(detail::unrun_record(RAMP, verdict, ""));
  }
  return records;
}

// The tally the run keeps of these records and errors.
detail::Tally tally_of(const std::vector<detail::TestRecord>& records,
                       const std::vector<std::string>& errors) {
  detail::Tally tally;
  for (const detail::TestRecord& record : records) {
    tally.count(record);
  }
  for (std::size_t k = 0; k < errors.size(); ++k) {
    tally.count_run_error();
  }
  return tally;
}

}  // namespace

// A try's failures together show a few MiB at most, whatever their number: the first ones in
// order, then a count; the first failure and the harness's own are kept whatever is spent.
// Bounding what was bounded leaves it.
QUILLMERE_TEST(harness::tests, bounds_keep_a_try_to_a_few_mib) {
  using detail::FailureKind;
  std::vector<detail::Failure> failures;
  for (int row = 0; row < 200000; ++row) {
    failures.push_back(detail::Failure{FailureKind::Check, "assertion failed: row != 0",
                                       "case: row " + std::to_string(row) + " of 200000",
                                       "self_test.cpp", 174, std::nullopt});
  }
  const std::string loud(std::size_t{3} << 20U, 's');
  failures.push_back(detail::Failure{FailureKind::StateLeft, loud, loud, "t.cpp", 1, std::nullopt});
  failures.push_back(detail::Failure{FailureKind::Leaked, "left 1", "", "t.cpp", 1, std::nullopt});
  std::uint64_t not_shown = 3;  // counted before
  const std::vector<detail::Failure> kept = detail::bounded_failures(failures, not_shown);
  std::size_t shown = 0;
  for (const detail::Failure& failure : kept) {
    shown += detail::FAILURE_OVERHEAD + failure.message.size() + failure.details.size() +
             failure.file.size();
  }
  check(shown <= detail::SHOWN_FAILURES_LIMIT + 2 * detail::SHOWN_PAST_THE_BOUND,
        "the failures shown stay within the bound");
  check(shown >= detail::SHOWN_FAILURES_LIMIT - 4096, "the bound is spent");
  check_equal(kept.size() - 2 + not_shown, 200000 + 3, "every row is shown or counted");
  check_text(kept.front().details, "case: row 0 of 200000");
  check_text(kept[kept.size() - 3].details,
             "case: row " + std::to_string(kept.size() - 3) + " of 200000");
  check(kept[kept.size() - 2].kind == FailureKind::StateLeft &&
            kept[kept.size() - 2].message.size() ==
                detail::SHOWN_WHEN_SPENT + detail::not_shown_note(loud.size() - 4096).size(),
        "the changed state is kept, cut to what a spent bound leaves it");
  check_text(kept.back().message, "left 1");
  std::uint64_t again = 0;
  const std::vector<detail::Failure> twice = detail::bounded_failures(kept, again);
  check_equal(again, 0, "bounded twice, nothing more is left out");
  check_equal(twice.size(), kept.size(), "bounded twice, every failure stays");
  check_text(twice[kept.size() - 2].details, kept[kept.size() - 2].details);

  // One failure larger than the bound is kept, cut to fit it.
  const detail::Failure huge{FailureKind::Check, loud, loud, loud, 1, FailedEquality{loud, 1, 2}};
  std::uint64_t none = 0;
  const std::vector<detail::Failure> alone = detail::bounded_failures({huge}, none);
  check_equal(alone.size(), 1, "the first failure is kept");
  check_equal(none, 0, "nothing left out");
  check_text(alone[0].message.substr(detail::SHOWN_TEXT_LIMIT),
             detail::not_shown_note(loud.size() - detail::SHOWN_TEXT_LIMIT));
  check(detail::FAILURE_OVERHEAD + alone[0].message.size() + alone[0].details.size() +
                alone[0].file.size() + alone[0].equality->expression.size() <=
            detail::SHOWN_FAILURES_LIMIT + detail::SHOWN_PAST_THE_BOUND,
        "within the bound");

  // Passed checks (-s) likewise.
  std::vector<std::string> passed;
  for (int k = 0; k < 300000; ++k) {
    passed.push_back("x.cpp:1: check " + std::to_string(k));
  }
  std::uint64_t passed_not_shown = 0;
  const std::vector<std::string> passed_kept =
      detail::bounded_passed_checks(passed, passed_not_shown);
  check_equal(passed_kept.size() + passed_not_shown, 300000, "every check is shown or counted");
  check(passed_not_shown > 0 && passed_kept.back() == passed[passed_kept.size() - 1],
        "the first ones in order");
}

// Each report says how many failures a bound left out, of the last try and of earlier ones,
// and the console how many passed checks.
QUILLMERE_TEST(harness::tests, reports_say_how_many_failures_they_leave_out) {
  detail::TestRecord record =
      ran(detail::Verdict::Failed, 0.5, {check_failure("expected 1, got 2", "", 7)});
  record.failures_not_shown = 199999;
  record.earlier_tries = {{{check_failure("expected 1, got 3", "", 7)}, "", "", 0.25, 5}};
  record.passed_checks = {"height.cpp:3: a"};
  record.passed_checks_not_shown = 2;
  detail::ConsoleStyle style;
  style.show_passing_checks = true;
  check_text(detail::verdict_block(record, style),
             "test height::tests::ramp ... FAILED (2 tries)\n"
             "  passed: height.cpp:3: a\n"
             "  [2 more passed checks not shown]\n"
             "  try 1 of 2: height.cpp:7: expected 1, got 3\n"
             "  height.cpp:7: expected 1, got 2\n"
             "  [199999 more failures not shown]\n");
  check_text(
      detail::json_test_finished_line(record),
      R"j({"type":"test","event":"failed","name":"height::tests::ramp","verdict":"failed","exec_time":0.5,"failures":[)j"
      R"j({"kind":"check","message":"expected 1, got 2","file":"height.cpp","line":7,"details":""}],"failures_not_shown":199999,)j"
      R"j("stdout":"height.cpp:7: expected 1, got 2\n[199999 more failures not shown]\n","tries":[)j"
      R"j({"exec_time":0.25,"failures":[{"kind":"check","message":"expected 1, got 3","file":"height.cpp","line":7,"details":""}],"failures_not_shown":5,)j"
      R"j("stdout":"height.cpp:7: expected 1, got 3\n[5 more failures not shown]\n"}]})j"
      "\n");
  const std::vector<detail::TestRecord> records{record};
  const detail::Tally tally = tally_of(records, {});
  const detail::RunSummary summary{records, tally, 1, std::nullopt, {}, 1.0};
  const std::string junit = detail::junit_document("t", summary);
  check(junit.find("<failure message=\"expected 1, got 2\" type=\"check\">height.cpp:7: expected "
                   "1, got 2\n[199999 more failures not shown]\n</failure>") != std::string::npos,
        "the JUnit failure counts what it leaves out");
  check(junit.find("<rerunFailure message=\"expected 1, got 3\" type=\"check\">height.cpp:7: "
                   "expected 1, got 3\n[5 more failures not shown]\n</rerunFailure>") !=
            std::string::npos,
        "and so does the earlier try");
}

QUILLMERE_TEST(harness::tests, json_finished_lines_carry_the_whole_record) {
  using detail::FailureKind;
  using detail::Verdict;
  struct Row {
    std::string_view label;
    detail::TestRecord record;
    std::string_view line;  // without its '\n'
  };
  detail::Failure bits = check_failure("bit patterns differ",
                                       "left  25 (bits 1103626240, 0x41c80000)\nright "
                                       "25.000002 (bits 1103626241, 0x41c80001)",
                                       42);
  bits.equality = FailedEquality{"a == b", 0x41C80000U, 0xFFFF'FFFF'FFFF'FFFFULL};
  detail::TestRecord slow = ran(Verdict::Passed, 12.5);
  slow.slow = true;
  slow.captured_stdout = "note\n";
  detail::TestRecord failed =
      ran(Verdict::Failed, 0.5, {bits, failure_of_kind(FailureKind::StateLeft, "rounding upward")});
  failed.captured_stderr = "oops";
  detail::TestRecord flaky = ran(Verdict::Passed, 0.25);
  flaky.earlier_tries = {{{check_failure("expected 1, got 2", "", 7)}, "try 1\n", "", 0.125}};
  detail::TestRecord retried =
      ran(Verdict::Failed, 0.5, {check_failure("expected 1, got 3", "", 7)});
  retried.earlier_tries = {{{check_failure("expected 1, got 2", "", 7)}, "", "e\n", 0.25},
                           {{failure_of_kind(FailureKind::TimedOut, "t")}, "", "", 1.0}};
  detail::TestRecord dropped =
      ran(Verdict::Failed, 0.5, {check_failure("expected 1, got 2", "", 7)});
  dropped.retry_dropped = "--fail-fast stopped the run after a failure";
  detail::TestRecord crashed =
      ran(Verdict::Failed, 0.5, {failure_of_kind(FailureKind::ProcessEnded, "killed by SIGSEGV")});
  crashed.captured_stdout = "half a line";
  const std::vector<Row> rows{
      {"passed", ran(Verdict::Passed, 0.001234),
       R"j({"type":"test","event":"ok","name":"height::tests::ramp","verdict":"passed","exec_time":0.001234})j"},
      {"passed past --slow, with output", slow,
       R"j({"type":"test","event":"ok","name":"height::tests::ramp","verdict":"passed","exec_time":12.5,"slow":true,"stdout":"note\n"})j"},
      {"failed with an equality, then a changed state", failed,
       R"j({"type":"test","event":"failed","name":"height::tests::ramp","verdict":"failed","exec_time":0.5,"failures":[)j"
       R"j({"kind":"check","message":"bit patterns differ","file":"height.cpp","line":42,"details":"left  25 (bits 1103626240, 0x41c80000)\nright 25.000002 (bits 1103626241, 0x41c80001)","equality":{"expression":"a == b","left":1103626240,"right":18446744073709551615}},)j"
       R"j({"kind":"state","message":"rounding upward","file":"height.cpp","line":9,"details":""}],)j"
       R"j("stdout":"height.cpp:42: bit patterns differ\nfailed equality: a == b\nleft:  1103626240\nright: 18446744073709551615\n)j"
       R"j(left  25 (bits 1103626240, 0x41c80000)\nright 25.000002 (bits 1103626241, 0x41c80001)\nheight.cpp:9: rounding upward\n",)j"
       R"j("stderr":"oops"})j"},
      {"every other kind of failure",
       ran(Verdict::Failed, 60.0,
           {failure_of_kind(FailureKind::Exception, "e"),
            failure_of_kind(FailureKind::ProcessEnded, "p"),
            failure_of_kind(FailureKind::Leaked, "l"),
            failure_of_kind(FailureKind::TimedOut, "t")}),
       R"j({"type":"test","event":"failed","name":"height::tests::ramp","verdict":"failed","exec_time":60,"failures":[)j"
       R"j({"kind":"exception","message":"e","file":"height.cpp","line":9,"details":""},)j"
       R"j({"kind":"crash","message":"p","file":"height.cpp","line":9,"details":""},)j"
       R"j({"kind":"leak","message":"l","file":"height.cpp","line":9,"details":""},)j"
       R"j({"kind":"timeout","message":"t","file":"height.cpp","line":9,"details":""}],)j"
       R"j("stdout":"height.cpp:9: e\nheight.cpp:9: p\nheight.cpp:9: l\nheight.cpp:9: t\n"})j"},
      {"crashed in the middle of a line: the cause on a line of its own", crashed,
       R"j({"type":"test","event":"failed","name":"height::tests::ramp","verdict":"failed","exec_time":0.5,"failures":[)j"
       R"j({"kind":"crash","message":"killed by SIGSEGV","file":"height.cpp","line":9,"details":""}],)j"
       R"j("stdout":"half a line\nheight.cpp:9: killed by SIGSEGV\n"})j"},
      {"interrupted",
       ran(Verdict::Interrupted, 0.75,
           {failure_of_kind(FailureKind::Interrupted, "interrupted by SIGINT")}),
       R"j({"type":"test","event":"failed","name":"height::tests::ramp","verdict":"interrupted","exec_time":0.75,"failures":[)j"
       R"j({"kind":"interrupted","message":"interrupted by SIGINT","file":"height.cpp","line":9,"details":""}],)j"
       R"j("stdout":"height.cpp:9: interrupted by SIGINT\n"})j"},
      {"skipped", detail::unrun_record(RAMP, Verdict::Skipped, "slow: run by name"),
       R"j({"type":"test","event":"ignored","name":"height::tests::ramp","verdict":"ignored","message":"slow: run by name"})j"},
      {"not run",
       detail::unrun_record(RAMP, Verdict::NotRun, "not run: the run was interrupted by SIGINT"),
       R"j({"type":"test","event":"ignored","name":"height::tests::ramp","verdict":"not_run","message":"not run: the run was interrupted by SIGINT"})j"},
      {"passed on its second try", flaky,
       R"j({"type":"test","event":"ok","name":"height::tests::ramp","verdict":"passed","exec_time":0.25,"flaky":true,"tries":[)j"
       R"j({"exec_time":0.125,"failures":[{"kind":"check","message":"expected 1, got 2","file":"height.cpp","line":7,"details":""}],)j"
       R"j("stdout":"try 1\nheight.cpp:7: expected 1, got 2\n"}]})j"},
      {"failed on every try", retried,
       R"j({"type":"test","event":"failed","name":"height::tests::ramp","verdict":"failed","exec_time":0.5,"failures":[)j"
       R"j({"kind":"check","message":"expected 1, got 3","file":"height.cpp","line":7,"details":""}],)j"
       R"j("stdout":"height.cpp:7: expected 1, got 3\n","tries":[)j"
       R"j({"exec_time":0.25,"failures":[{"kind":"check","message":"expected 1, got 2","file":"height.cpp","line":7,"details":""}],)j"
       R"j("stdout":"height.cpp:7: expected 1, got 2\n","stderr":"e\n"},)j"
       R"j({"exec_time":1,"failures":[{"kind":"timeout","message":"t","file":"height.cpp","line":9,"details":""}],)j"
       R"j("stdout":"height.cpp:9: t\n"}]})j"},
      {"failed with a try left that the run did not start", dropped,
       R"j({"type":"test","event":"failed","name":"height::tests::ramp","verdict":"failed","exec_time":0.5,"failures":[)j"
       R"j({"kind":"check","message":"expected 1, got 2","file":"height.cpp","line":7,"details":""}],)j"
       R"j("stdout":"height.cpp:7: expected 1, got 2\n","retry_dropped":"--fail-fast stopped the run after a failure"})j"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    check_text(detail::json_test_finished_line(row.record), std::string{row.line} + '\n');
  });
}

// Whatever bytes a test's texts hold, each line is one line of valid UTF-8 JSON, and no raw
// control reaches whoever shows the texts.
QUILLMERE_TEST(harness::tests, json_strings_escape_whatever_a_test_wrote) {
  struct Row {
    std::string_view raw;
    std::string_view json;
  };
  const std::array<Row, 13> rows{{
      {R"j(say "hi")j", R"j("say \"hi\"")j"},
      {R"j(C:\dir\)j", R"j("C:\\dir\\")j"},
      {"line\nnext\ttab", R"j("line\nnext\ttab")j"},
      {"\x1b[31mred", R"j("\\x1b[31mred")j"},  // safe_text's visible escape, its '\' escaped
      {"\r\b\f\x1f", R"j("\\x0d\\x08\\x0c\\x1f")j"},
      {std::string_view{"a\0b", 3}, R"j("a\\x00b")j"},
      {"del\x7f", R"j("del\\x7f")j"},
      {"C1 \xc2\x9b", R"j("C1 \\u009b")j"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff \xc0\xaf", "\"\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\xef\xbf\xbe\xef\xbf\xbf", R"j("\\ufffe\\uffff")j"},  // as the other reports show them
      {"", R"j("")j"},
  }};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.json);
    const TestDescription test = entry(row.raw);
    check_text(detail::json_test_started_line(test),
               R"j({"type":"test","event":"started","name":)j" + std::string{row.json} + "}\n");
  });
}

QUILLMERE_TEST(harness::tests, json_times_read_back_and_are_always_numbers) {
  struct Row {
    double seconds;
    std::string_view number;
  };
  constexpr double NAN_TIME = std::numeric_limits<double>::quiet_NaN();
  constexpr double INF_TIME = std::numeric_limits<double>::infinity();
  constexpr std::array<Row, 9> rows{{
      {10.0, "10"},
      {0.2, "0.2"},
      {1.0 / 3.0, "0.3333333333333333"},  // every digit a double holds
      {1e-7, "0.0000001"},                // no exponent
      {123456.789, "123456.789"},
      {0.0, "0"},
      {NAN_TIME, "0"},  // JSON has no NaN and no infinity
      {INF_TIME, "0"},
      {-INF_TIME, "0"},
  }};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.number);
    check_text(detail::json_test_slow_line(RAMP, row.seconds),
               R"j({"type":"test","event":"slow","name":"height::tests::ramp","seconds":)j" +
                   std::string{row.number} + "}\n");
  });
}

QUILLMERE_TEST(harness::tests, json_suite_lines_count_by_verdict) {
  using detail::Verdict;
  check_text(detail::json_run_started_line({"t", 3, false, std::nullopt}),
             R"j({"type":"suite","event":"started","test_count":3})j"
             "\n");
  // libtest counts the tests it reports, the ignored ones among them.
  check_text(detail::json_run_started_line({"t", 3, false, std::nullopt, 2}),
             R"j({"type":"suite","event":"started","test_count":5})j"
             "\n");
  check_text(
      detail::json_run_started_line({"t", 2, false, 18446744073709551615ULL}),
      R"j({"type":"suite","event":"started","test_count":2,"shuffle_seed":18446744073709551615})j"
      "\n");
  struct Row {
    std::string_view label;
    std::vector<Verdict> verdicts;
    std::optional<detail::Interruption> interruption;
    std::vector<std::string> errors;
    std::string_view line;  // without its '\n'
  };
  const std::vector<Row> rows{
      {"nothing failed",
       {Verdict::Passed, Verdict::Skipped, Verdict::Passed},
       std::nullopt,
       {},
       R"j({"type":"suite","event":"ok","passed":2,"failed":0,"ignored":1,"measured":0,"filtered_out":5,"interrupted":0,"not_run":0,"errors":0,"exec_time":1.5})j"},
      {"a test failed",
       {Verdict::Failed, Verdict::Passed},
       std::nullopt,
       {},
       R"j({"type":"suite","event":"failed","passed":1,"failed":1,"ignored":0,"measured":0,"filtered_out":5,"interrupted":0,"not_run":0,"errors":0,"exec_time":1.5})j"},
      {"stopped by --fail-fast",
       {Verdict::Failed, Verdict::NotRun, Verdict::Skipped, Verdict::NotRun},
       std::nullopt,
       {},
       R"j({"type":"suite","event":"failed","passed":0,"failed":1,"ignored":3,"measured":0,"filtered_out":5,"interrupted":0,"not_run":2,"errors":0,"exec_time":1.5})j"},
      {"interrupted while a test ran",
       {Verdict::Passed, Verdict::Interrupted, Verdict::NotRun, Verdict::NotRun},
       detail::Interruption{2, "SIGINT"},
       {},
       R"j({"type":"suite","event":"failed","passed":1,"failed":1,"ignored":2,"measured":0,"filtered_out":5,"interrupted":1,"not_run":2,"errors":0,"exec_time":1.5,"interrupted_by":"SIGINT"})j"},
      {"interrupted between tests",
       {Verdict::Passed, Verdict::NotRun},
       detail::Interruption{15, "SIGTERM"},
       {},
       R"j({"type":"suite","event":"failed","passed":1,"failed":0,"ignored":1,"measured":0,"filtered_out":5,"interrupted":0,"not_run":1,"errors":0,"exec_time":1.5,"interrupted_by":"SIGTERM"})j"},
      {"every test passed, a pattern matched nothing",
       {Verdict::Passed},
       std::nullopt,
       {"no test matches 'no::such::test'", "no test matches \"quoted\""},
       R"j({"type":"suite","event":"failed","passed":1,"failed":0,"ignored":0,"measured":0,"filtered_out":5,"interrupted":0,"not_run":0,"errors":2,"exec_time":1.5,)j"
       R"j("error_messages":["no test matches 'no::such::test'","no test matches \"quoted\""]})j"},
      {"the selection holds no test",
       {},
       std::nullopt,
       {"the selection holds no test"},
       R"j({"type":"suite","event":"failed","passed":0,"failed":0,"ignored":0,"measured":0,"filtered_out":5,"interrupted":0,"not_run":0,"errors":1,"exec_time":1.5,"error_messages":["the selection holds no test"]})j"},
      {"an empty share of a selection",
       {},
       std::nullopt,
       {},
       R"j({"type":"suite","event":"ok","passed":0,"failed":0,"ignored":0,"measured":0,"filtered_out":5,"interrupted":0,"not_run":0,"errors":0,"exec_time":1.5})j"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    const std::vector<detail::TestRecord> records = records_of(row.verdicts);
    const detail::Tally tally = tally_of(records, row.errors);
    constexpr std::size_t LEFT_OUT = 5;  // the table's tests that the selection left out
    const detail::RunSummary summary{records,    tally, records.size(), row.interruption,
                                     row.errors, 1.5,   LEFT_OUT};
    check_text(detail::json_run_finished_line(summary), std::string{row.line} + '\n');
  });
}

QUILLMERE_TEST(harness::tests, console_closing_lines_count_from_the_tally) {
  struct Row {
    std::string_view label;
    detail::Tally tally;
    std::string_view count_line;  // after "finished in 1.50 s\n", without its '\n'
  };
  const std::vector<Row> rows{
      {"all passed", {.passed = 2}, "2 passed, 0 failed"},
      {"every count",
       {.passed = 1,
        .failed = 2,
        .skipped = 3,
        .interrupted = 4,
        .not_run = 5,
        .flaky = 1,
        .retries_dropped = 1,
        .run_errors = 1},
       "1 passed, 2 failed, 3 skipped, 4 interrupted, 5 not run, 1 run error"},
      {"no test, two run errors", {.run_errors = 2}, "0 passed, 0 failed, 2 run errors"},
      {"not run after a failure", {.failed = 1, .not_run = 2}, "0 passed, 1 failed, 2 not run"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    check_text(detail::closing_lines(row.tally, 1.5),
               "finished in 1.50 s\n" + std::string{row.count_line} + '\n');
  });
  const detail::Tally interrupted{
      .passed = 1, .failed = 2, .skipped = 1, .interrupted = 1, .not_run = 3};
  check_text(detail::interruption_line(interrupted, 7, detail::Interruption{2, "SIGINT"}),
             "\ninterrupted by SIGINT: 3 of 7 selected tests finished\n");
  check_text(detail::interruption_line(interrupted, 7, std::nullopt), "");
}

// Two outputs into one file: what they hold reaches it at once when let go, in the order it was
// written across both, and nothing before.
QUILLMERE_TEST(harness::tests, held_writes_keep_their_order_across_outputs) {
  // A name of its own: another build's run of this test may share the folder.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("quillmere_held_writes_" + std::to_string(std::random_device{}())))
                               .string();
  auto opened = detail::open_report_file(path);
  check(std::holds_alternative<detail::ReportFile>(opened), "the file opens");
  detail::ReportFile file = std::get<detail::ReportFile>(std::move(opened));
  detail::ReportOutput lines{file.fd, "the lines"};
  detail::ReportOutput notes{file.fd, "the notes"};
  detail::HeldWrites held;
  lines.hold_in(&held);
  notes.hold_in(&held);
  lines.write("line 1\n");
  lines.write("line 2\n");
  notes.write("note A\n");
  lines.write("line 3\n");
  check_equal(detail::write_offset(file.fd), std::uint64_t{0}, "nothing written while held");
  held.write_all_held();
  lines.hold_in(nullptr);
  notes.write("note B\n");  // still held
  lines.write("line 4\n");  // written now
  held.write_all_held();
  check(!detail::publish_report_file(file).has_value(), "the file is put in place");
  std::ifstream written{path, std::ios::binary};
  const std::string text{std::istreambuf_iterator<char>{written}, {}};
  written.close();
  std::filesystem::remove(path);
  check_text(text, "line 1\nline 2\nnote A\nline 3\nline 4\nnote B\n");
}

// The console report's colour, by --color, where the report goes and the two variables.
QUILLMERE_TEST(harness::tests, colour_follows_the_choice_the_place_and_the_variables) {
  using detail::ColorChoice;
  constexpr bool IN_A_FILE = true;
  constexpr bool ON_A_TERMINAL = true;
  struct Row {
    std::string_view label;
    ColorChoice choice;
    detail::ColourSetting setting;  // regular file, terminal, CLICOLOR_FORCE, NO_COLOR
    bool colour;
  };
  const std::vector<Row> rows{
      {"always, in a file", ColorChoice::Always, {IN_A_FILE, false, nullptr, nullptr}, true},
      {"always, in a pipe, NO_COLOR set", ColorChoice::Always, {false, false, nullptr, "1"}, true},
      {"never, on a terminal", ColorChoice::Never, {false, ON_A_TERMINAL, nullptr, nullptr}, false},
      {"never, CLICOLOR_FORCE set",
       ColorChoice::Never,
       {false, ON_A_TERMINAL, "1", nullptr},
       false},
      {"auto, on a terminal", ColorChoice::Auto, {false, ON_A_TERMINAL, nullptr, nullptr}, true},
      {"auto, in a pipe", ColorChoice::Auto, {false, false, nullptr, nullptr}, false},
      {"auto, on a terminal, NO_COLOR set",
       ColorChoice::Auto,
       {false, ON_A_TERMINAL, nullptr, "1"},
       false},
      {"auto, on a terminal, NO_COLOR empty",
       ColorChoice::Auto,
       {false, ON_A_TERMINAL, nullptr, ""},
       true},
      {"auto, in a pipe, CLICOLOR_FORCE set",
       ColorChoice::Auto,
       {false, false, "1", nullptr},
       true},
      {"auto, in a pipe, CLICOLOR_FORCE=0", ColorChoice::Auto, {false, false, "0", nullptr}, false},
      {"auto, in a pipe, CLICOLOR_FORCE empty",
       ColorChoice::Auto,
       {false, false, "", nullptr},
       false},
      {"auto, on a terminal, CLICOLOR_FORCE=0",
       ColorChoice::Auto,
       {false, ON_A_TERMINAL, "0", nullptr},
       true},
      {"auto, CLICOLOR_FORCE over NO_COLOR", ColorChoice::Auto, {false, false, "1", "1"}, true},
      {"auto, in a file, CLICOLOR_FORCE set",
       ColorChoice::Auto,
       {IN_A_FILE, false, "1", nullptr},
       false},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    check(detail::uses_colour(row.choice, row.setting) == row.colour, "colour as the rules say");
  });
}

QUILLMERE_TEST(harness::tests, console_names_the_try_the_run_did_not_start) {
  using detail::Verdict;
  struct Row {
    std::string_view label;
    detail::TestRecord record;
    std::string_view block;
  };
  detail::TestRecord stopped =
      ran(Verdict::Failed, 0.5, {check_failure("expected 1, got 2", "", 7)});
  stopped.retry_dropped = "--fail-fast stopped the run after a failure";
  stopped.captured_stderr = "witness\n";
  detail::TestRecord interrupted =
      ran(Verdict::Failed, 0.5, {check_failure("expected 1, got 3", "", 7)});
  interrupted.earlier_tries = {{{check_failure("expected 1, got 2", "", 7)}, "", "", 0.25}};
  interrupted.retry_dropped = "the run was interrupted by SIGINT";
  const std::vector<Row> rows{
      {"after its first try", stopped,
       "test height::tests::ramp ... FAILED\n"
       "  height.cpp:7: expected 1, got 2\n"
       "  try again not run: --fail-fast stopped the run after a failure\n"
       "  captured stderr:\n"
       "    witness\n"},
      {"after its second try", interrupted,
       "test height::tests::ramp ... FAILED (2 tries)\n"
       "  try 1 of 2: height.cpp:7: expected 1, got 2\n"
       "  height.cpp:7: expected 1, got 3\n"
       "  try again not run: the run was interrupted by SIGINT\n"},
      {"with every try run", ran(Verdict::Failed, 0.5, {check_failure("expected 1, got 2", "", 7)}),
       "test height::tests::ramp ... FAILED\n"
       "  height.cpp:7: expected 1, got 2\n"},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    check_text(detail::verdict_block(row.record, detail::ConsoleStyle{}), row.block);
  });
}

QUILLMERE_TEST(harness::tests, junit_counts_from_the_tally_and_holds_the_run_errors) {
  using detail::Verdict;
  struct Row {
    std::string_view label;
    std::vector<detail::TestRecord> records;
    std::vector<std::string> errors;
    double seconds;
    std::string_view cases;  // between <testsuite ...> and </testsuite>
    std::string_view counts;
  };
  detail::TestRecord stopped =
      ran(Verdict::Failed, 0.5, {check_failure("expected 1, got 2", "", 7)});
  stopped.retry_dropped = "--fail-fast stopped the run after a failure";
  const std::vector<Row> rows{
      {"a test failed with a try left",
       {ran(Verdict::Passed, 0.25), stopped},
       {},
       2.5,
       "    <testcase classname=\"height::tests\" name=\"ramp\" file=\"t.cpp\" line=\"1\" "
       "time=\"0.250000\">\n"
       "    </testcase>\n"
       "    <testcase classname=\"height::tests\" name=\"ramp\" file=\"t.cpp\" line=\"1\" "
       "time=\"0.500000\">\n"
       "      <failure message=\"expected 1, got 2\" type=\"check\">height.cpp:7: expected 1, got "
       "2\n"
       "try again not run: --fail-fast stopped the run after a failure\n"
       "</failure>\n"
       "    </testcase>\n",
       "tests=\"2\" failures=\"1\" errors=\"0\" skipped=\"0\" time=\"2.500000\""},
      {"a timeout, a test not run and a run error",
       {ran(Verdict::Failed, 1.0,
            {failure_of_kind(detail::FailureKind::TimedOut, "TIMED OUT after 1 s")}),
        ran(Verdict::Interrupted, 0.5,
            {failure_of_kind(detail::FailureKind::Interrupted, "interrupted by SIGINT")}),
        detail::unrun_record(RAMP, Verdict::NotRun, "not run: the run was interrupted by SIGINT")},
       {"no test matches 'a<b'"},
       6.05,
       "    <testcase classname=\"height::tests\" name=\"ramp\" file=\"t.cpp\" line=\"1\" "
       "time=\"1.000000\">\n"
       "      <error message=\"TIMED OUT after 1 s\" type=\"timeout\">height.cpp:9: TIMED OUT "
       "after 1 s\n"
       "</error>\n"
       "    </testcase>\n"
       "    <testcase classname=\"height::tests\" name=\"ramp\" file=\"t.cpp\" line=\"1\" "
       "time=\"0.500000\">\n"
       "      <error message=\"interrupted by SIGINT\" type=\"interrupted\">height.cpp:9: "
       "interrupted by SIGINT\n"
       "</error>\n"
       "    </testcase>\n"
       "    <testcase classname=\"height::tests\" name=\"ramp\" file=\"t.cpp\" line=\"1\" "
       "time=\"0.000000\">\n"
       "      <skipped message=\"not run: the run was interrupted by SIGINT\"/>\n"
       "    </testcase>\n"
       "    <testcase classname=\"t\" name=\"run error 1\" time=\"0.000000\">\n"
       "      <error message=\"no test matches 'a&lt;b'\" type=\"run\">no test matches 'a&lt;b'\n"
       "</error>\n"
       "    </testcase>\n",
       "tests=\"4\" failures=\"0\" errors=\"3\" skipped=\"1\" time=\"6.050000\""},
      {"no test, two run errors",
       {},
       {"no test matches 'x'", "no test matches 'y'"},
       0.125,
       "    <testcase classname=\"t\" name=\"run error 1\" time=\"0.000000\">\n"
       "      <error message=\"no test matches 'x'\" type=\"run\">no test matches 'x'\n"
       "</error>\n"
       "    </testcase>\n"
       "    <testcase classname=\"t\" name=\"run error 2\" time=\"0.000000\">\n"
       "      <error message=\"no test matches 'y'\" type=\"run\">no test matches 'y'\n"
       "</error>\n"
       "    </testcase>\n",
       "tests=\"2\" failures=\"0\" errors=\"2\" skipped=\"0\" time=\"0.125000\""},
  };
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    const detail::Tally tally = tally_of(row.records, row.errors);
    const std::optional<detail::Interruption> interruption;
    const detail::RunSummary summary{row.records,  tally,      row.records.size(),
                                     interruption, row.errors, row.seconds};
    const std::string attributes = "name=\"t\" " + std::string{row.counts};
    check_text(detail::junit_document("t", summary),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " + attributes +
                   ">\n  <testsuite " + attributes + ">\n" + std::string{row.cases} +
                   "  </testsuite>\n</testsuites>\n");
  });
}

QUILLMERE_TEST(harness::tests, wire_events_round_trip_whole_and_in_pieces) {
  detail::TestResult result;
  result.checks_passed = 0x1'0000'0001ULL;
  result.failures.push_back(detail::Failure{detail::FailureKind::Check, "bits differ",
                                            "left\nright", "x.cpp", 77,
                                            FailedEquality{"a == b", 1, ~0ULL}});
  result.failures.push_back(
      detail::Failure{detail::FailureKind::StateLeft, "changed", "", "y.cpp", 3, std::nullopt});
  result.passed_checks = {"one", ""};
  result.failures_not_shown = 0x1'0000'0003ULL;
  result.passed_checks_not_shown = 9;
  const detail::CaptureEnds ends{0x1'0000'0002ULL, 5};
  const std::string stream =
      detail::encode_exiting("calling exit()") + detail::encode_finished(7, result, ends);
  std::string buffer;
  std::vector<detail::Event> events;
  for (const char byte : stream) {  // a byte at a time, as a pipe may deliver it
    buffer += byte;
    for (;;) {
      detail::Decoded decoded = detail::take_event(buffer);
      check(decoded.status != detail::Decoded::Status::Malformed, "no event is malformed");
      if (decoded.status == detail::Decoded::Status::Incomplete) {
        break;
      }
      events.push_back(std::move(decoded.event));
    }
  }
  check_equal(events.size(), 2, "two events");
  check(events[0].kind == detail::EventKind::Exiting && events[0].text == "calling exit()",
        "the exit note");
  const detail::TestResult& got = events[1].result;
  check(events[1].kind == detail::EventKind::Finished && events[1].index == 7, "finished 7");
  check_equal(got.checks_passed, result.checks_passed, "checks passed");
  check_equal(got.failures.size(), 2, "both failures");
  check_text(got.failures[0].details, "left\nright");
  check(got.failures[0].equality && got.failures[0].equality->right == ~0ULL &&
            got.failures[0].line == 77,
        "the equality and the line");
  check(got.failures[1].kind == detail::FailureKind::StateLeft, "the kind");
  check(got.passed_checks == result.passed_checks, "the passed checks");
  check_equal(got.failures_not_shown, result.failures_not_shown, "failures not shown");
  check_equal(got.passed_checks_not_shown, 9, "passed checks not shown");
  check_equal(events[1].capture_ends.stdout_end, ends.stdout_end, "where stdout ends");
  check_equal(events[1].capture_ends.stderr_end, ends.stderr_end, "where stderr ends");
  check(buffer.empty(), "nothing is left over");
}

// Bytes a test wrote into the pipe are told apart from events, whatever they are.
QUILLMERE_TEST(harness::tests, wire_refuses_what_the_worker_did_not_write) {
  struct Row {
    std::string_view label;
    std::string bytes;
  };
  const std::string finished = detail::encode_finished(3, detail::TestResult{}, {});
  const std::array<Row, 5> rows{{
      {"a finished event far too short", std::string{"F\x03\x00\x00\x00xyz", 8}},
      {"an unknown kind", std::string{"Q\x00\x00\x00\x00", 5}},
      {"a length past any event", std::string{"F\xff\xff\xff\xff", 5}},
      {"a clean end with a payload", std::string{"E\x01\x00\x00\x00z", 6}},
      {"a finished event with a byte too many",
       std::string{"F"} + char(finished[1] + 1) + finished.substr(2, 3) + finished.substr(5) + "!"},
  }};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(row.label);
    std::string buffer = row.bytes;
    check(detail::take_event(buffer).status == detail::Decoded::Status::Malformed,
          "the bytes are refused");
  });
}

std::string joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text.append(text.empty() ? "" : " ").append(argument);
  }
  return text;
}

QUILLMERE_TEST(harness::tests, command_line_refuses_what_it_cannot_use) {
  struct Row {
    std::vector<std::string> arguments;
    std::string_view error;  // empty: accepted
  };
  const std::vector<Row> rows{
      {{"-j", "2", "--timeout=0.5", "--slow", "0", "-r", "junit", "-o", "f.xml", "name"}, ""},
      {{"--order", "rand", "--rng-seed", "5"}, ""},
      {{"-f", "/dev/null"}, "unknown option '-f' (see --help)"},
      {{"--timeout"}, "the option --timeout needs a value"},
      {{"--timeout", "-1"}, "invalid value '-1' for --timeout: seconds from 0 (none) to 1e6"},
      {{"--timeout", "nan"}, "invalid value 'nan' for --timeout"},
      {{"--slow=1e7"}, "invalid value '1e7' for --slow: seconds from 0 (no notice) to 1e6"},
      {{"-j", "0"}, "invalid value '0' for --jobs"},
      {{"-j", "2x"}, "invalid value '2x' for --jobs"},
      {{"-j", "257"}, "invalid value '257' for --jobs: a whole number from 1 to 256"},
      {{"--in-process", "-j", "2"}, "the run without workers (--in-process) takes one test"},
      {{"--in-process", "--isolate", "test"},
       "the run without workers (--in-process) runs every test in one process: no --isolate test"},
      {{"--isolate", "process"}, "invalid value 'process' for --isolate: worker or test"},
      {{"--rng-seed", "3"}, "--rng-seed goes with --order rand"},
      {{"--order=rand", "--rng-seed", "-3"}, "invalid value '-3' for --rng-seed: a whole number"},
      {{"--order", "shuffled"}, "invalid value 'shuffled' for --order: decl, lex or rand"},
      {{"-s=1"}, "the option -s takes no value"},
      {{"--help=yes"}, "the option --help takes no value"},
      {{"-w", "Everything"}, "invalid value 'Everything' for --warn: NoAssertions"},
      {{"-v", "loud"}, "invalid value 'loud' for --verbosity: quiet, normal or high"},
      {{"-r", "xml"}, "invalid value 'xml' for --reporter: console, junit or json"},
      {{"--color", "sometimes"}, "invalid value 'sometimes' for --color: auto, always or never"},
      {{"--retries", "101"}, "invalid value '101' for --retries: a whole number from 0 to 100"},
      {{"--retries=-1"}, "invalid value '-1' for --retries"},
      {{"--partition", "count:0/3"}, "invalid value 'count:0/3' for --partition: count:K/N or"},
      {{"--partition", "count:4/3"}, "invalid value 'count:4/3' for --partition"},
      {{"--partition", "hash:1/0"}, "invalid value 'hash:1/0' for --partition"},
      {{"--partition", "round:1/2"}, "invalid value 'round:1/2' for --partition"},
      {{"--partition", "count:1"}, "invalid value 'count:1' for --partition"},
      {{"--partition", "count/1:2"}, "invalid value 'count/1:2' for --partition"},
      {{"--partition", "count:1/2/3"}, "invalid value 'count:1/2/3' for --partition"},
      {{"-o="}, "invalid value '' for --out: a file name"},
  };
  for_each_case(rows, [](const Row& row) {
    const auto result = parsed(row.arguments);
    const auto* error = std::get_if<std::string>(&result);
    QUILLMERE_CAPTURE(joined(row.arguments));
    check_text(error != nullptr ? error->substr(0, row.error.size()) : "", row.error);
  });
}

QUILLMERE_TEST(harness::tests, command_line_sets_the_field_each_option_names) {
  using detail::Options;
  struct Row {
    std::vector<std::string> arguments;
    Options expected;
  };
  const std::vector<Row> rows{
      {{}, Options{}},
      {{"name", "--", "-l"}, Options{.patterns = {"name", "-l"}}},
      {{"-"}, Options{.patterns = {"-"}}},
      {{"-h"}, Options{.help = true}},
      {{"-?"}, Options{.help = true}},
      {{"--help"}, Options{.help = true}},
      {{"-l"}, Options{.list_tests = true}},
      {{"--list-tests"}, Options{.list_tests = true}},
      {{"--list-test-names-only"}, Options{.list_names_only = true}},
      {{"-v", "quiet"}, Options{.verbosity = detail::Verbosity::Quiet}},
      {{"--verbosity=high"}, Options{.verbosity = detail::Verbosity::High}},
      {{"-v", "high", "-v", "normal"}, Options{.verbosity = detail::Verbosity::Normal}},
      {{"-r", "junit"}, Options{.report_format = detail::ReportFormat::JUnit}},
      {{"--reporter=junit", "-r", "console"},
       Options{.report_format = detail::ReportFormat::Console}},
      {{"-o", "f.xml"}, Options{.output_file = "f.xml"}},
      {{"--out=a=b"}, Options{.output_file = "a=b"}},
      {{"--order", "rand"}, Options{.order = detail::RunOrder::Random}},
      {{"--order=rand", "--order", "lex"}, Options{.order = detail::RunOrder::Table}},
      {{"--order=rand", "--order=decl"}, Options{.order = detail::RunOrder::Table}},
      {{"--order=rand", "--rng-seed", "18446744073709551615"},
       Options{.order = detail::RunOrder::Random, .seed = 18446744073709551615ULL}},
      {{"-s"}, Options{.show_passing_checks = true}},
      {{"--success"}, Options{.show_passing_checks = true}},
      {{"-w", "NoAssertions"}, Options{.require_checks = true}},
      {{"--warn=NoAssertions"}, Options{.require_checks = true}},
      {{"--ignored"}, Options{.ignored = detail::IgnoredEntries::Only}},
      {{"--include-ignored"}, Options{.ignored = detail::IgnoredEntries::Include}},
      {{"--exact"}, Options{.plain_terms = detail::PlainTerms::WholeName}},
      {{"--timeout=5"}, Options{.timeout_seconds = 5.0}},
      {{"--timeout", "0"}, Options{.timeout_seconds = 0.0}},
      {{"--slow", "0.25"}, Options{.slow_seconds = 0.25}},
      {{"-j", "256"}, Options{.jobs = 256}},
      {{"-j", "256", "--jobs=3"}, Options{.jobs = 3}},
      {{"--show-output"}, Options{.show_output = true}},
      {{"--nocapture"}, Options{.no_capture = true}},
      {{"--in-process"}, Options{.in_process = true}},
      {{"--isolate", "test"}, Options{.isolation = detail::Isolation::Test}},
      {{"--isolate=worker"}, Options{.isolation = detail::Isolation::Worker}},
      {{"-r", "json"}, Options{.report_format = detail::ReportFormat::Json}},
      {{"--color", "never"}, Options{.color = detail::ColorChoice::Never}},
      {{"--color=always"}, Options{.color = detail::ColorChoice::Always}},
      {{"--report-time"}, Options{.report_time = true}},
      {{"--fail-fast"}, Options{.fail_fast = true}},
      {{"--retries", "100"}, Options{.retries = 100}},
      {{"--partition", "count:1/1"},
       Options{.partition = detail::Partition{detail::Partition::Kind::Count, 1, 1}}},
      {{"--partition=hash:3/5"},
       Options{.partition = detail::Partition{detail::Partition::Kind::Hash, 3, 5}}},
  };
  for_each_case(rows, [](const Row& row) {
    const auto result = parsed(row.arguments);
    QUILLMERE_CAPTURE(joined(row.arguments));
    const auto* error = std::get_if<std::string>(&result);
    check_text(error != nullptr ? *error : "", "");
    check(std::get<Options>(result) == row.expected, "the options are the expected ones");
  });
}

std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

QUILLMERE_TEST(harness::tests, help_lists_each_option_once_with_its_default) {
  constexpr std::string_view OPTION_LINES = R"(
  -l, --list-tests          list the selected tests (with -v high, each at file:line:column)
  --list-test-names-only    list the selected names alone, one a line
  -r, --reporter NAME       console (the default), junit (JUnit XML) or json (a JSON
                            object a line as the run goes), to -o or to stdout; the
                            console report then beside it (in the file's place: stdout,
                            or stderr when the other goes to stdout)
  -o, --out FILE            where the report goes
  --json-extra-events       JSON: also the events libtest lacks (a slow test's note),
                            which a reader that knows only libtest's refuses
  --order decl|lex|rand     table order (decl and lex alike) or shuffled
  --rng-seed N              the shuffle's seed (without one a fresh seed is printed)
  -s, --success             show every passing check
  -w, --warn NoAssertions   a test that runs no check fails
  --ignored                 run only the entries marked ignored
  --include-ignored         run the entries marked ignored too
  --exact                   a pattern's terms without a wildcard match whole names only
  --timeout SECONDS         fail a test that runs longer (default 60; 0: no limit)
  --slow SECONDS            note on stderr a test that runs longer (default 10; 0: never)
  -j, --jobs N              run N tests at once, each worker one at a time (default 1)
  --isolate worker|test     worker (the default): each worker runs test after test; test:
                            each test in a fresh worker, so that nothing one test leaves
                            in its process reaches the next
  --show-output             show the captured output of passing tests too
  --nocapture               let tests write straight to the run's stdout and stderr
  --fail-fast               start no test after one has failed; the rest are not run
  --retries N               run a failed test again, each time in a fresh worker, up to N
                            times: one that then passes is FLAKY and passes the run
  --partition SHARE         count:K/N or hash:K/N: run the K-th of N shares of the
                            selection, every N-th test from the K-th or those whose name
                            hashes to K (also from TEST_SHARD_INDEX and TEST_TOTAL_SHARDS,
                            or GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS, counted from 0)
  --in-process              run every test in this process, without workers (for a
                            debugger): a crash, an exit or a hang ends the run; no capture,
                            no timeouts
  --report-time             show each test's time beside its verdict (so does -v high)
  --color WHEN              colour the verdicts: auto (the default: on a terminal, unless
                            NO_COLOR is set or CLICOLOR_FORCE forces it; never in a file),
                            always (in a file too) or never
  -v, --verbosity LEVEL     quiet (only failures and the closing line), normal or high
  -h, --help                this text
)";
  const std::string help = detail::help_text("program");
  std::vector<std::string_view> lines;
  for (std::size_t start = 1; start < OPTION_LINES.size();) {
    const std::size_t end = OPTION_LINES.find('\n', start);
    lines.push_back(OPTION_LINES.substr(start, end - start));
    start = end + 1;
  }
  for_each_case(lines, [&help](std::string_view line) {
    QUILLMERE_CAPTURE(line);
    std::string whole_line = "\n";
    whole_line.append(line).append("\n");
    check_equal(occurrences(help, whole_line), 1, "the help shows the line once");
  });
  check_equal(occurrences(help, "\nOptions:" + std::string{OPTION_LINES} + "\nExit status:"), 1,
              "the options are the help's whole list, in this order");
}

QUILLMERE_TEST(harness::tests, shortest_decimal_round_trips_in_fewest_digits) {
  struct Row {
    float value;
    std::string_view text;
  };
  constexpr std::array<Row, 16> rows{{
      {62.0F, "62"},              // a whole number has no point
      {39.999996F, "39.999996"},  // one step below 40
      {1.1071488F, "1.1071488"},  // atanf(2)
      {0.7853982F, "0.7853982"},  // atanf(1)
      {0.1F, "0.1"},
      {1e-5F, "1e-5"},  // exponents without + and leading zeros
      {1e7F, "1e7"},
      {12345678.0F, "12345678"},
      {1e-45F, "1e-45"},                // the least subnormal
      {3.4028235e38F, "3.4028235e38"},  // the greatest float
      {-0.0F, "-0"},
      {-2.5F, "-2.5"},
      {INF, "inf"},
      {-INF, "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
  }};
  for_each_case(rows, [](const Row& row) {
    QUILLMERE_CAPTURE(std::bit_cast<std::uint32_t>(row.value));
    check_text(shortest_decimal(row.value), row.text);
  });
}

QUILLMERE_TEST(harness::tests, format_message_fills_placeholders_in_order) {
  check_text(format_message("planar ramp at ({}, {}): bilinear={} triangle={}",
                            {40.0F, 80.0F, 39.999996F, 80.0F}),
             "planar ramp at (40, 80): bilinear=39.999996 triangle=80");
  check_text(format_message("expected π/4, got {}", {0.7853982F}), "expected π/4, got 0.7853982");
  check_text(format_message("{} and {}", {1.0F}), "1 and {}");  // extra placeholders stay
  check_text(format_message("no value", {1.0F, 2.0F}), "no value");
}

QUILLMERE_TEST(harness::tests, captured_names_each_expression) {
  const std::uint16_t key = 0xA9B4;
  check_text(captured("c.x, f(a, b), key, flag", 1.5F, 7, key, true),
             "c.x = 1.5, f(a, b) = 7, key = 43444, flag = true");
  check_text(captured("name", std::string_view{"row"}), "name = \"row\"");
  check_text(captured("delta", -3), "delta = -3");
}

QUILLMERE_TEST(harness::tests, failed_checks_report_what_decides_them) {
  const CheckFailure near =
      failure_of([] { check_near(0.7853982F, 0.8F, 1e-4F, "expected π/4, got {}", {0.7853982F}); });
  check_text(near.message, "expected π/4, got 0.7853982");
  check_text(near.details.at(0),
             "obtained 0.7853982, expected 0.8, tolerance 1e-4, difference 0.014601827");

  const CheckFailure range =
      failure_of([] { check_in_range(41.0F, 9.999F, 40.001F, "z={} out of [10, 40]", {41.0F}); });
  check_text(range.message, "z=41 out of [10, 40]");
  check_text(
      range.details.at(0),
      "obtained 41, bounds [9.999, 40.001] (both included), 0.99900055 above the upper bound");

  const CheckFailure nan_range = failure_of(
      [] { check_in_range(std::numeric_limits<float>::quiet_NaN(), 0.0F, 1.0F, "{}", {0.0F}); });
  check_text(nan_range.details.at(0),
             "obtained NaN, bounds [0, 1] (both included), NaN lies in no range");

  const CheckFailure equal_bits = failure_of([] { check_bits_equal(25.0F, 25.000002F); });
  check_text(equal_bits.message, "bit patterns differ");
  check(equal_bits.equality.has_value() && equal_bits.equality->left == 0x41C80000U &&
            equal_bits.equality->right == 0x41C80001U,
        "the standard form carries both bit patterns");
  check_text(equal_bits.details.at(0), "left  25 (bits 1103626240, 0x41c80000)");
  check_text(equal_bits.details.at(1), "right 25.000002 (bits 1103626241, 0x41c80001)");

  const CheckFailure stated_bits = failure_of([] { check_bits(62.0F, 0x42780001U); });
  check_text(stated_bits.details.at(0), "obtained 62 (bits 1115160576, 0x42780000)");
  check_text(stated_bits.details.at(1), "expected 62.000004 (bits 1115160577, 0x42780001)");

  const CheckFailure plain =
      failure_of([] { check(false, "std::fabs(grid[3 * 9 + 4] - 62.0F) < 1e-5F"); });
  check_text(plain.message, "assertion failed: std::fabs(grid[3 * 9 + 4] - 62.0F) < 1e-5F");
}

QUILLMERE_TEST(harness::tests, failures_name_their_case_and_caller) {
  const SourcePosition caller = SourcePosition::current();
  CheckFailure failure;
  try {
    const CallSite site{caller};
    const CaseScope row{"row 3 of 9"};
    QUILLMERE_CAPTURE(0.5F);
    check(false, "inner");
  } catch (const CheckFailure& thrown) {
    failure = thrown;
  }
  check_text(failure.where.file != nullptr ? failure.where.file : "", caller.file);
  check_equal(failure.where.line, caller.line, "reported at the caller's line");
  check_text(failure.context.at(0), "case: row 3 of 9; 0.5F = 0.5");
  check(failure.context.at(1).rfind("checked in a helper at ", 0) == 0,
        "the helper's own line follows");
}

}  // namespace quillmere_test_harness::tests

// Defined in gtest_dialect_tests.cpp.
namespace quillmere_test_harness::tests {
extern const TestDescription gtest_dialect_is_asked_for_by_a_flag_or_a_variable_test;
extern const TestDescription gtest_filters_match_as_googletest_s_with_our_names_whole_test;
extern const TestDescription gtest_flags_read_variables_then_the_command_line_test;
extern const TestDescription gtest_plan_names_suites_and_disables_hidden_entries_test;
}  // namespace quillmere_test_harness::tests

// Defined in run_rules_tests.cpp.
namespace quillmere_test_harness::tests {
extern const TestDescription a_worker_s_end_names_why_its_test_failed_test;
extern const TestDescription a_worker_waits_when_it_holds_no_next_test_and_no_end_test;
extern const TestDescription command_line_wins_over_the_environment_test;
extern const TestDescription deadlines_pass_slow_then_timeout_test;
extern const TestDescription environment_reads_each_variable_for_its_purpose_test;
extern const TestDescription environment_refuses_what_it_cannot_use_test;
extern const TestDescription events_are_taken_only_where_the_worker_could_send_them_test;
extern const TestDescription handout_depth_is_the_queue_only_for_one_plain_worker_test;
extern const TestDescription handouts_follow_the_dispatch_rules_test;
extern const TestDescription ledger_decides_what_becomes_of_every_try_test;
extern const TestDescription ledger_keeps_the_first_stop_and_its_cause_test;
extern const TestDescription name_hash_is_64_bit_fnv_1a_test;
extern const TestDescription schedule_puts_tries_again_and_put_back_tests_first_test;
extern const TestDescription shard_status_file_is_touched_where_a_shard_is_read_test;
extern const TestDescription shard_variables_name_a_count_share_or_are_refused_test;
extern const TestDescription shares_take_entries_by_position_or_by_name_hash_test;
extern const TestDescription tally_counts_each_verdict_once_test;
}  // namespace quillmere_test_harness::tests

namespace quillmere_test_harness {

constexpr std::array HARNESS_TESTS {
  &tests::a_worker_s_end_names_why_its_test_failed_test,
      &tests::a_worker_waits_when_it_holds_no_next_test_and_no_end_test,
      &tests::bounds_keep_a_try_to_a_few_mib_test, &tests::captured_names_each_expression_test,
      &tests::captures_keep_what_reports_show_test,
      &tests::colour_follows_the_choice_the_place_and_the_variables_test,
      &tests::command_line_refuses_what_it_cannot_use_test,
      &tests::command_line_sets_the_field_each_option_names_test,
      &tests::command_line_wins_over_the_environment_test,
      &tests::console_closing_lines_count_from_the_tally_test,
      &tests::console_names_the_try_the_run_did_not_start_test,
      &tests::cut_texts_count_the_bytes_they_show_test,
      &tests::cut_texts_keep_the_limit_and_note_the_rest_test,
      &tests::deadlines_pass_slow_then_timeout_test,
      &tests::ends_of_a_worker_are_named_as_their_system_says_test,
      &tests::environment_reads_each_variable_for_its_purpose_test,
      &tests::environment_refuses_what_it_cannot_use_test,
      &tests::events_are_taken_only_where_the_worker_could_send_them_test,
#if !defined(_WIN32)
      &tests::executor_names_what_it_cannot_put_back_test,
#endif
      &tests::failed_checks_report_what_decides_them_test,
      &tests::failures_name_their_case_and_caller_test,
      &tests::format_message_fills_placeholders_in_order_test,
      &tests::gtest_dialect_is_asked_for_by_a_flag_or_a_variable_test,
      &tests::gtest_filters_match_as_googletest_s_with_our_names_whole_test,
      &tests::gtest_flags_read_variables_then_the_command_line_test,
      &tests::gtest_plan_names_suites_and_disables_hidden_entries_test,
      &tests::handout_depth_is_the_queue_only_for_one_plain_worker_test,
      &tests::handouts_follow_the_dispatch_rules_test,
      &tests::held_writes_keep_their_order_across_outputs_test,
      &tests::help_lists_each_option_once_with_its_default_test,
      &tests::json_finished_lines_carry_the_whole_record_test,
      &tests::json_strings_escape_whatever_a_test_wrote_test,
      &tests::json_suite_lines_count_by_verdict_test,
      &tests::json_times_read_back_and_are_always_numbers_test,
      &tests::junit_counts_from_the_tally_and_holds_the_run_errors_test,
      &tests::ledger_decides_what_becomes_of_every_try_test,
      &tests::ledger_keeps_the_first_stop_and_its_cause_test,
      &tests::leftover_processes_are_named_with_their_fate_test,
      &tests::name_hash_is_64_bit_fnv_1a_test, &tests::patterns_select_by_their_rules_test,
#if !defined(_WIN32)
      &tests::process_state_names_signals_and_limits_test,
      &tests::process_state_names_the_directory_and_timers_test,
#endif
      &tests::process_state_names_the_float_environment_test,
      &tests::process_state_names_variables_and_the_umask_test,
      &tests::records_hold_failure_texts_cut_to_the_limit_test,
      &tests::reports_say_how_many_failures_they_leave_out_test,
      &tests::returned_children_are_named_by_pid_test,
      &tests::safe_text_escapes_controls_and_bad_utf8_test,
      &tests::schedule_puts_tries_again_and_put_back_tests_first_test,
      &tests::shard_status_file_is_touched_where_a_shard_is_read_test,
      &tests::shard_variables_name_a_count_share_or_are_refused_test,
      &tests::shares_take_entries_by_position_or_by_name_hash_test,
      &tests::shortest_decimal_round_trips_in_fewest_digits_test,
#if defined(__linux__)
      &tests::strays_held_at_the_end_are_killed_with_their_groups_test,
#endif
      &tests::tally_counts_each_verdict_once_test,
      &tests::wire_events_round_trip_whole_and_in_pieces_test,
      &tests::wire_refuses_what_the_worker_did_not_write_test,
};
// Entries of another file are no constants here: harness.listing_matches_definitions checks
// that the table stands in ascending byte order.

}  // namespace quillmere_test_harness

int main(int argc, char** argv) {
  return quillmere_test_harness::run_tests(quillmere_test_harness::HARNESS_TESTS, argc, argv);
}
