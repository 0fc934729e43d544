// run_tests: the command line, the selection, then a listing or a supervised run, and the
// report and exit status from what the supervisor saw.

#include "command_line.hpp"
#include "console_report.hpp"
#include "in_process.hpp"
#include "io.hpp"
#include "junit_report.hpp"
#include "selection.hpp"
#include "supervisor.hpp"
#include "text_safety.hpp"

#include <quillmere_test_harness/harness.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillmere_test_harness {
namespace {

using namespace detail;

// A process started with fd 0, 1 or 2 closed would hand that number to the next file it
// opens, and the report would land in it: those get /dev/null first.
void open_missing_standard_descriptors() {
#if !defined(_WIN32)  // there the C runtime gives a closed stream no number
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        static_cast<void>(::dup2(opened, fd));
        static_cast<void>(::close(opened));
      }
    }
  }
#endif
}

// Ends the run: 0 returns to main; any other status ends the process here, so that nothing
// run at exit (a handler, a static destructor) can change it.
int finish(int status) {
  if (status == EXIT_ALL_PASSED) {
    return status;
  }
  static_cast<void>(std::fflush(nullptr));
  ::_exit(status);
}

void say_error(const std::string& message) {
  static_cast<void>(write_all(STDERR_FILENO, "error: " + safe_text(message) + '\n'));
}

std::string base_name(const char* path) {
  const std::string_view text = path != nullptr ? path : "tests";
  const std::size_t slash = text.find_last_of("/\\");
  return std::string{slash == std::string_view::npos ? text : text.substr(slash + 1)};
}

// The same order for a seed on every platform: our own generator and shuffle.
std::vector<std::size_t> shuffled(std::vector<std::size_t> order, std::uint64_t seed) {
  std::uint64_t state = seed;
  const auto next = [&state] {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
  };
  for (std::size_t k = order.size(); k > 1; --k) {
    std::swap(order[k - 1], order[static_cast<std::size_t>(next() % k)]);
  }
  return order;
}

std::string listing(std::span<const TestDescription* const> tests, const Selection& selection,
                    const Options& options) {
  std::string out;
  if (options.list_names_only) {
    for (const std::size_t index : selection.run) {
      out += std::string{tests[index]->name} + '\n';
    }
    return out;
  }
  out = options.patterns.empty() ? "All available test cases:\n" : "Matching test cases:\n";
  for (const std::size_t index : selection.run) {
    const TestDescription& test = *tests[index];
    out += "  " + std::string{test.name} + '\n';
    if (options.verbosity == Verbosity::High) {
      out += "    " + std::string{test.source_file} + ':' + std::to_string(test.start_line) + ':' +
             std::to_string(test.start_column) + '\n';
    }
  }
  const std::size_t n = selection.run.size();
  return out + '\n' + std::to_string(n) + (n == 1 ? " test case\n" : " test cases\n");
}

int open_output(const std::string& path, std::string& error) {
#if defined(_WIN32)
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0666);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
  if (fd < 0) {
    error = "cannot write the report to '" + path + "': " + std::strerror(errno);
  }
  return fd;
}

// Where the run's texts go, and whether every write reached its place.
class Outputs {
 public:
  Outputs(int console, int junit) : console_(console), junit_(junit) {}
  void console(std::string_view text) { write_to(console_, text, "the report"); }
  void junit(std::string_view text) { write_to(junit_, text, "the JUnit report"); }
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] int junit_fd() const { return junit_; }

 private:
  void write_to(int fd, std::string_view text, const char* what) {
    if (ok_ && !write_all(fd, text)) {
      say_error(std::string{what} + " could not be written: " + errno_text());
      ok_ = false;
    }
  }
  int console_;
  int junit_;
  bool ok_ = true;
};

}  // namespace

int run_tests(std::span<const TestDescription* const> tests, int argc, char** argv) {
  open_missing_standard_descriptors();
  const std::string program = base_name(argc > 0 ? argv[0] : nullptr);
  const std::span<char* const> arguments{argv + (argc > 0 ? 1 : 0),
                                         static_cast<std::size_t>(argc > 1 ? argc - 1 : 0)};
  auto parsed = parse_command_line(arguments);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    say_error(*error);
    return finish(EXIT_FAILURE_STATUS);
  }
  Options& options = std::get<Options>(parsed);
  if (options.help) {
    if (!write_all(STDOUT_FILENO, help_text(program))) {
      say_error("the help text could not be written: " + errno_text());
      return finish(EXIT_FAILURE_STATUS);
    }
    return finish(EXIT_ALL_PASSED);
  }
  auto selected = select_tests(tests, options.patterns, options.ignored);
  if (const auto* error = std::get_if<std::string>(&selected)) {
    say_error(*error);
    return finish(EXIT_FAILURE_STATUS);
  }
  const Selection& selection = std::get<Selection>(selected);
  bool ok = true;
  for (const std::string& pattern : selection.unmatched) {
    say_error("no test matches '" + pattern + "'");
    ok = false;
  }

  if (options.list_tests || options.list_names_only) {
    if (!write_all(STDOUT_FILENO, listing(tests, selection, options))) {
      say_error("the listing could not be written: " + errno_text());
      ok = false;
    }
    return finish(ok ? EXIT_ALL_PASSED : EXIT_FAILURE_STATUS);
  }

  // The console report goes to stdout, or to -o; beside a JUnit report it goes to stdout when
  // the XML goes to -o, and to stderr when the XML goes to stdout.
  int console_fd = STDOUT_FILENO;
  int junit_fd = -1;
  std::vector<int> private_fds;
  if (!options.output_file.empty()) {
    std::string error;
    const int fd = open_output(options.output_file, error);
    if (fd < 0) {
      say_error(error);
      return finish(EXIT_FAILURE_STATUS);
    }
    private_fds.push_back(fd);
    (options.report_format == ReportFormat::JUnit ? junit_fd : console_fd) = fd;
  } else if (options.report_format == ReportFormat::JUnit) {
    junit_fd = STDOUT_FILENO;
    console_fd = STDERR_FILENO;
  }
  // Without workers nothing stands between a test and stdout: when the XML goes there, it goes
  // to a copy of stdout, and stdout itself to stderr for the run.
  const bool in_process = options.in_process;  // always on Windows (command_line.cpp)
  if (in_process && junit_fd == STDOUT_FILENO) {
    junit_fd = ::dup(STDOUT_FILENO);
    if (junit_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      say_error("stdout could not be set apart for the JUnit report: " + errno_text());
      return finish(EXIT_FAILURE_STATUS);
    }
    private_fds.push_back(junit_fd);
  }
  Outputs outputs{console_fd, junit_fd};
  if (in_process) {
    outputs.console(IN_PROCESS_NOTICE);
  }

  std::vector<std::size_t> order = selection.run;
  if (options.order == RunOrder::Random) {
    const std::uint64_t seed = options.seed.value_or((std::random_device{}() | 1U));
    order = shuffled(std::move(order), seed);
    if (!options.seed) {
      outputs.console("shuffled with seed " + std::to_string(seed) +
                      "; replay this order with --order rand --rng-seed " + std::to_string(seed) +
                      '\n');
    }
  }

  const ConsoleSettings console{options.show_passing_checks, options.show_output};
  SupervisorCallbacks callbacks;
  callbacks.test_ended = [&](const TestRecord& record) {
    outputs.console(verdict_block(record, console));
  };
  callbacks.notice = [](const std::string& text) {
    static_cast<void>(write_all(STDERR_FILENO, "note: " + safe_text(text) + '\n'));
  };
#if defined(_WIN32)
  SupervisedRun run = run_in_process(tests, order, options, callbacks);
#else
  SupervisedRun run =
      in_process ? run_in_process(tests, order, options, callbacks)
                 : supervise(tests, order, options,
                             SupervisorSetup{junit_fd == STDOUT_FILENO, private_fds}, callbacks);
#endif

  // Hidden entries the selection would have run: reported as skipped, in table order.
  std::vector<TestRecord> records = std::move(run.records);
  for (const std::size_t index : selection.skipped) {
    TestRecord skipped = unrun_record(*tests[index], Verdict::Skipped, skip_reason(*tests[index]));
    outputs.console(verdict_block(skipped, console));
    records.push_back(std::move(skipped));
  }
  std::stable_sort(records.begin(), records.end(), [&](const TestRecord& a, const TestRecord& b) {
    return a.test->name < b.test->name;
  });

  const Counts counts = count(records);
  std::string closing;
#if !defined(_WIN32)  // only the supervisor stops on a signal
  if (run.interrupted_by != 0) {
    const std::size_t finished = counts.passed + counts.failed;
    closing += "\ninterrupted by " + signal_text(run.interrupted_by) + ": " +
               std::to_string(finished) + " of " + std::to_string(order.size()) +
               " selected tests finished\n";
  }
#endif
  closing += failure_list(records) + closing_line(counts);
  outputs.console(closing);
  if (junit_fd >= 0) {
    outputs.junit(junit_document(program, records));
  }
  for (const std::string& error : run.errors) {
    say_error(error);
  }
  if (records.empty() && selection.unmatched.empty()) {
    say_error("the selection holds no test");
    ok = false;
  }
  for (const int fd : private_fds) {
    static_cast<void>(::close(fd));
  }
  if (run.interrupted_by != 0) {
    return finish(128 + run.interrupted_by);
  }
  const bool passed = ok && outputs.ok() && run.errors.empty() && counts.failed == 0;
  return finish(passed ? EXIT_ALL_PASSED : EXIT_FAILURE_STATUS);
}

}  // namespace quillmere_test_harness
