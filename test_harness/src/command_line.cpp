/*
 * Turns the executable's arguments into Options, or into the text of the first problem, using a
 * table of option names built once. Each table entry says whether the option takes a value and how
 * that value is checked and stored. parse_command_line walks the arguments once, then checks
 * combinations that single options cannot. help_text is the matching usage text.
 */
#include "command_line.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace quillmere_test_harness::detail {
namespace {

using Result = std::variant<Options, std::string>;

std::optional<double> seconds_value(std::string_view text) {
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Empty text fails in from_chars. NaN, infinities, negatives and anything above one million
  // seconds are refused.
  if (error != std::errc{} || stop != end || !std::isfinite(value) || value < 0.0 || value > 1e6) {
    return std::nullopt;
  }
  return value;
}

template <typename Integer>
std::optional<Integer> integer_value(std::string_view text) {
  Integer value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The empty check is explicit, so "" is never read as zero.
  if (error != std::errc{} || stop != end || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// What an option does with its value; returns an error text, empty when the value is good.
using Apply = std::function<std::string(Options&, std::string_view)>;

struct OptionSpec {
  bool takes_value;
  Apply apply;
};

std::string invalid(std::string_view option, std::string_view value, std::string_view wanted) {
  return "invalid value '" + std::string{value} + "' for " + std::string{option} + ": " +
         std::string{wanted};
}

// A function-local static is built once, on first use. std::less<> lets find take a string_view
// without building a std::string.
const std::map<std::string, OptionSpec, std::less<>>& option_table() {
  static const std::map<std::string, OptionSpec, std::less<>> table = [] {
    std::map<std::string, OptionSpec, std::less<>> options;
    const auto flag = [&](std::initializer_list<const char*> names, void (*set)(Options&)) {
      for (const char* name : names) {
        // Each name gets a lambda that captures the plain setter and reports no error.
        options.emplace(name, OptionSpec{false, [set](Options& o, std::string_view) {
                                           set(o);
                                           return std::string{};
                                         }});
      }
    };
    const auto valued = [&](std::initializer_list<const char*> names, const Apply& apply) {
      for (const char* name : names) {
        // emplace does not replace an existing key, so if a name were registered twice the first
        // registration would win.
        options.emplace(name, OptionSpec{true, apply});
      }
    };
    flag({"-h", "-?", "--help"}, [](Options& o) { o.help = true; });
    flag({"-l", "--list-tests"}, [](Options& o) { o.list_tests = true; });
    flag({"--list-test-names-only"}, [](Options& o) { o.list_names_only = true; });
    flag({"-s", "--success"}, [](Options& o) { o.show_passing_checks = true; });
    flag({"--ignored"}, [](Options& o) { o.ignored = IgnoredEntries::Only; });
    flag({"--include-ignored"}, [](Options& o) { o.ignored = IgnoredEntries::Include; });
    flag({"--show-output"}, [](Options& o) { o.show_output = true; });
    flag({"--nocapture"}, [](Options& o) { o.no_capture = true; });
    flag({"--in-process"}, [](Options& o) { o.in_process = true; });
    valued({"-v", "--verbosity"}, [](Options& o, std::string_view v) {
      if (v == "quiet") {
        o.verbosity = Verbosity::Quiet;
      } else if (v == "normal") {
        o.verbosity = Verbosity::Normal;
      } else if (v == "high") {
        o.verbosity = Verbosity::High;
      } else {
        return invalid("--verbosity", v, "quiet, normal or high");
      }
      return std::string{};
    });
    valued({"-r", "--reporter"}, [](Options& o, std::string_view v) {
      if (v == "console") {
        o.report_format = ReportFormat::Console;
      } else if (v == "junit") {
        o.report_format = ReportFormat::JUnit;
      } else {
        return invalid("--reporter", v, "console or junit");
      }
      return std::string{};
    });
    valued({"-o", "--out"}, [](Options& o, std::string_view v) {
      if (v.empty()) {
        return invalid("--out", v, "a file name");
      }
      o.output_file = v;
      return std::string{};
    });
    valued({"--order"}, [](Options& o, std::string_view v) {
      if (v == "decl" || v == "lex") {  // the table stands in byte order: both are its order
        o.order = RunOrder::Table;
      } else if (v == "rand") {
        o.order = RunOrder::Random;
      } else {
        return invalid("--order", v, "decl, lex or rand");
      }
      return std::string{};
    });
    valued({"--rng-seed"}, [](Options& o, std::string_view v) {
      const auto seed = integer_value<std::uint64_t>(v);
      if (!seed) {
        return invalid("--rng-seed", v, "a whole number");
      }
      o.seed = *seed;
      return std::string{};
    });
    valued({"-w", "--warn"}, [](Options& o, std::string_view v) {
      if (v != "NoAssertions") {
        return invalid("--warn", v, "NoAssertions");
      }
      o.require_checks = true;
      return std::string{};
    });
    // Binds one option name to an Options double field through a member pointer. The zero text
    // explains what 0 means in the error message.
    const auto seconds = [&](const char* name, double Options::*field, const char* zero) {
      valued({name}, [name, field, zero](Options& o, std::string_view v) {
        const auto value = seconds_value(v);
        if (!value) {
          return invalid(name, v, std::string{"seconds from 0 ("} + zero + ") to 1e6");
        }
        o.*field = *value;
        return std::string{};
      });
    };
    seconds("--timeout", &Options::timeout_seconds, "none");
    seconds("--slow", &Options::slow_seconds, "no notice");
    valued({"-j", "--jobs"}, [](Options& o, std::string_view v) {
      const auto jobs = integer_value<unsigned>(v);
      // Zero jobs and values above MAX_JOBS are refused, as well as anything that is not a whole
      // number.
      if (!jobs || *jobs == 0 || *jobs > MAX_JOBS) {
        return invalid("--jobs", v, "a whole number from 1 to 256");
      }
      o.jobs = *jobs;
      return std::string{};
    });
    return options;
  }();
  return table;
}

}  // namespace

// Arguments are read from the first element of the span onward. A later occurrence of an option
// overwrites an earlier one. Every pattern is kept as given, to be parsed by select_tests.
Result parse_command_line(std::span<char* const> arguments) {
  Options options;
  bool only_patterns = false;  // after "--"
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    // A null entry is read as "", which becomes a pattern; select_tests later refuses it as empty.
    const std::string_view argument = arguments[k] != nullptr ? arguments[k] : "";
    // Anything not starting with '-', and a lone "-", is a pattern. A pattern that starts with '-'
    // needs to come after "--".
    if (only_patterns || argument.empty() || argument.front() != '-' || argument == "-") {
      options.patterns.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      only_patterns = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string_view> value;
    // Split at the first '=', so "--out=a=b" writes to "a=b", and "-v=high" works as well. An
    // attached short value such as "-vhigh" is looked up whole and is unknown.
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    const auto found = option_table().find(name);
    if (found == option_table().end()) {
      return "unknown option '" + std::string{argument} + "' (see --help)";
    }
    const OptionSpec& option = found->second;
    // A flag given as "--help=x" is refused rather than having its value ignored.
    if (!option.takes_value && value) {
      return "the option " + std::string{name} + " takes no value";
    }
    if (option.takes_value && !value) {
      if (k + 1 >= arguments.size() || arguments[k + 1] == nullptr) {
        return "the option " + std::string{name} + " needs a value";
      }
      // The next argument is taken as the value even when it starts with '-': "-o -l" writes the
      // report to a file named "-l".
      value = arguments[++k];
    }
    // An empty value reaches apply only from "--name=", and --out, for one, refuses it.
    if (std::string error = option.apply(options, value.value_or("")); !error.empty()) {
      return error;
    }
  }
  // Checked after the loop so that the order of --rng-seed and --order does not matter.
  if (options.seed && options.order != RunOrder::Random) {
    return "--rng-seed goes with --order rand";
  }
#if defined(_WIN32)
  options.in_process = true;  // no fork: no workers
#endif
  // Comes after the Windows override so that any -j above 1 fails there as well.
  if (options.in_process && options.jobs > 1) {
    return "the run without workers (--in-process, and always on Windows) takes one test at a "
           "time: no -j above 1";
  }
  return options;
}

std::string help_text(std::string_view program) {
  const std::string name{program};
  // The program name is inserted as given; the rest is fixed text.
  return "usage: " + name + R"( [options] [pattern ...]

Runs the table's tests, each in a worker process that the run supervises: a test that crashes,
ends its process or hangs fails alone, with its cause, and the others still run.

Patterns (several select their union):
  name              the test of that full name (an entry marked ignored, too)
  'height::*'       * stands for any run of characters; wildcards select no ignored entry
  'a*,b*'           either; a lone ',' or an empty pattern is an error
  '~noise::*'       all but these; '~a* b*' (one argument) is b* but not a*
  \                 makes the next character plain: 'a\*b', 'a\,b'

Options:
  -l, --list-tests          list the selected tests (with -v high, each at file:line:column)
  --list-test-names-only    list the selected names alone, one a line
  -r, --reporter NAME       console (the default) or junit: JUnit XML, to -o or to stdout,
                            the console report then beside it (in the file's place: stdout,
                            or stderr when the XML goes to stdout)
  -o, --out FILE            where the report goes
  --order decl|lex|rand     table order (decl and lex alike) or shuffled
  --rng-seed N              the shuffle's seed (without one a fresh seed is printed)
  -s, --success             show every passing check
  -w, --warn NoAssertions   a test that runs no check fails
  --ignored                 run only the entries marked ignored
  --include-ignored         run the entries marked ignored too
  --timeout SECONDS         fail a test that runs longer (default 60; 0: no limit)
  --slow SECONDS            note on stderr a test that runs longer (default 10; 0: never)
  -j, --jobs N              run N tests at once, each worker one at a time (default 1)
  --show-output             show the captured output of passing tests too
  --nocapture               let tests write straight to the run's stdout and stderr
  --in-process              run every test in this process, without workers (for a
                            debugger): a crash, an exit or a hang ends the run; no capture,
                            no timeouts
  -v, --verbosity LEVEL     quiet (only failures and the closing line), normal or high
  -h, --help                this text

Exit status: 0 when every selected test passed; 101 when one failed, when the command line
cannot be used, when a pattern matches no test or when a report cannot be written;
130, 143 or 129 when SIGINT, SIGTERM or SIGHUP stopped the run.
)";
}

}  // namespace quillmere_test_harness::detail
