/*
 * Turns the argument list into Options or an error message, and builds the help text. One table of
 * option rows, assembled once from three groups, drives both tasks. Each row holds its spellings
 * and either a flag setter or a value taker that reports what it wanted when it refuses a value.
 * parse_command_line takes values from "--name=value" or the next argument, then checks
 * combinations that single options cannot see. options_help lays the same rows out in two columns.
 */
#include "command_line.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

namespace quillmere_test_harness::detail {
namespace {

using Result = std::variant<Options, std::string>;

// from_chars must consume the whole text, so "1.5" gives 1.5 while "1.5s" is refused. Infinities,
// NaN, negative values and anything above 1e6 are refused as well.
std::optional<double> seconds_value(std::string_view text) {
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || !std::isfinite(value) || value < 0.0 || value > 1e6) {
    return std::nullopt;
  }
  return value;
}

// A minus sign on an unsigned type, or a value past Integer's range, makes from_chars report an
// error. Either way, and for empty text, the result is nullopt.
template <typename Integer>
std::optional<Integer> integer_value(std::string_view text) {
  Integer value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// The shortest text that reads back as the value: 60, not 60.000000.
std::string decimal(double value) {
  std::array<char, 32> digits{};
  const std::to_chars_result written =
      std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return {digits.data(), written.ptr};
}

// Empty when the option takes the value; otherwise what it wants instead, for the error text.
using Wanted = std::optional<std::string>;

template <typename Meaning>
struct Choice {
  // The exact, case-sensitive spelling accepted on the command line.
  std::string_view word;
  Meaning meaning;
};

constexpr std::array<Choice<Verbosity>, 3> VERBOSITY_WORDS{{
    {"quiet", Verbosity::Quiet},
    {"normal", Verbosity::Normal},
    {"high", Verbosity::High},
}};
constexpr std::array<Choice<ReportFormat>, 3> REPORT_FORMAT_WORDS{{
    {"console", ReportFormat::Console},
    {"junit", ReportFormat::JUnit},
    {"json", ReportFormat::Json},
}};
// The table stands in byte order: decl and lex are both its order.
constexpr std::array<Choice<RunOrder>, 3> ORDER_WORDS{{
    {"decl", RunOrder::Table},
    {"lex", RunOrder::Table},
    {"rand", RunOrder::Random},
}};
constexpr std::array<Choice<Isolation>, 2> ISOLATION_WORDS{{
    {"worker", Isolation::Worker},
    {"test", Isolation::Test},
}};
// Its single word stores true into require_checks.
constexpr std::array<Choice<bool>, 1> REQUIRE_CHECKS_WORDS{{{"NoAssertions", true}}};
constexpr std::array<Choice<ColorChoice>, 3> COLOR_WORDS{{
    {"auto", ColorChoice::Auto},
    {"always", ColorChoice::Always},
    {"never", ColorChoice::Never},
}};

// Sets the field to the meaning of the word given; when there is none, the words read as
// "a, b or c" say what was wanted.
template <auto FIELD, const auto& CHOICES>
Wanted take_word(Options& options, std::string_view value) {
  // Matching is exact and case-sensitive, with no abbreviations.
  const auto chosen = std::ranges::find(CHOICES, value, [](const auto& c) { return c.word; });
  if (chosen != CHOICES.end()) {
    options.*FIELD = chosen->meaning;
    return std::nullopt;
  }
  // Three words join as "quiet, normal or high", two as "worker or test", and one stands alone.
  std::string words;
  for (std::size_t k = 0; k < CHOICES.size(); ++k) {
    words += k == 0 ? "" : k + 1 == CHOICES.size() ? " or " : ", ";
    words += CHOICES[k].word;
  }
  return words;
}

// zero_means goes into the refusal, for example "seconds from 0 (none) to 1e6". The field is left
// unchanged when the value is refused.
Wanted take_seconds(double& field, std::string_view value, std::string_view zero_means) {
  const auto seconds = seconds_value(value);
  if (!seconds) {
    return "seconds from 0 (" + std::string{zero_means} + ") to 1e6";
  }
  field = *seconds;
  return std::nullopt;
}

Wanted take_output_file(Options& options, std::string_view value) {
  if (value.empty()) {
    return "a file name";
  }
  options.output_file = value;
  return std::nullopt;
}

// Any unsigned 64-bit value is accepted, 0 included.
Wanted take_seed(Options& options, std::string_view value) {
  const auto seed = integer_value<std::uint64_t>(value);
  if (!seed) {
    return "a whole number";
  }
  options.seed = *seed;
  return std::nullopt;
}

Wanted take_jobs(Options& options, std::string_view value) {
  const auto jobs = integer_value<unsigned>(value);
  // 0 and anything above MAX_JOBS are refused, because at least one worker must run.
  if (!jobs || *jobs == 0 || *jobs > MAX_JOBS) {
    return "a whole number from 1 to " + std::to_string(MAX_JOBS);
  }
  options.jobs = *jobs;
  return std::nullopt;
}

Wanted take_retries(Options& options, std::string_view value) {
  const auto retries = integer_value<unsigned>(value);
  // Unlike jobs, 0 is allowed here.
  if (!retries || *retries > MAX_RETRIES) {
    return "a whole number from 0 to " + std::to_string(MAX_RETRIES);
  }
  options.retries = *retries;
  return std::nullopt;
}

// "count:K/N" or "hash:K/N", 1 <= K <= N.
Wanted take_partition(Options& options, std::string_view value) {
  const auto wanted = [] { return Wanted{"count:K/N or hash:K/N, with K from 1 to N"}; };
  const std::size_t colon = value.find(':');
  const std::size_t slash = value.find('/');
  // The colon must come before the first slash, so "a/b:c" is refused.
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return wanted();
  }
  const std::string_view kind = value.substr(0, colon);
  // For "hash:2/4" this reads kind "hash", index 2 and total 4. "count:1/2/3" is refused because
  // "2/3" is not a whole number.
  const auto index = integer_value<unsigned>(value.substr(colon + 1, slash - colon - 1));
  const auto total = integer_value<unsigned>(value.substr(slash + 1));
  // A zero index, an index above the total, or any other kind is refused. So "count:0/3" and
  // "count:4/3" both fail.
  if ((kind != "count" && kind != "hash") || !index || !total || *index == 0 || *index > *total) {
    return wanted();
  }
  options.partition =
      Partition{kind == "count" ? Partition::Kind::Count : Partition::Kind::Hash, *index, *total};
  return std::nullopt;
}

using SetFlag = void (*)(Options&);
using TakeValue = Wanted (*)(Options&, std::string_view);

struct TakesValue {
  // Shown after the option's names in the help, as in "--jobs N".
  std::string_view placeholder;
  TakeValue take;
};

struct OptionRow {
  // As the help lists them; the last, the long name, is the one errors about the value use.
  std::vector<std::string_view> names;
  // SetFlag rows refuse a value; TakesValue rows require one.
  std::variant<SetFlag, TakesValue> use;
  std::vector<std::string> help_lines;
  // Spellings that are accepted but left out of the help, such as "-?" for help.
  std::vector<std::string_view> unlisted_names = {};
};

// What is listed, reported and selected, in the order the help lists them.
std::vector<OptionRow> listing_report_and_selection_rows() {
  // Help lines are std::string rather than views, so they can be built from the default constants
  // at run time.
  return {
      {{"-l", "--list-tests"},
       SetFlag{[](Options& o) { o.list_tests = true; }},
       {"list the selected tests (with -v high, each at file:line:column)"}},
      {{"--list-test-names-only"},
       SetFlag{[](Options& o) { o.list_names_only = true; }},
       {"list the selected names alone, one a line"}},
      {{"-r", "--reporter"},
       TakesValue{"NAME", take_word<&Options::report_format, REPORT_FORMAT_WORDS>},
       {"console (the default), junit (JUnit XML) or json (a JSON",
        "object a line as the run goes), to -o or to stdout; the",
        "console report then beside it (in the file's place: stdout,",
        "or stderr when the other goes to stdout)"}},
      {{"-o", "--out"}, TakesValue{"FILE", take_output_file}, {"where the report goes"}},
      {{"--json-extra-events"},
       SetFlag{[](Options& o) { o.json_events = JsonEvents::WithExtra; }},
       {"JSON: also the events libtest lacks (a slow test's note),",
        "which a reader that knows only libtest's refuses"}},
      {{"--order"},
       TakesValue{"decl|lex|rand", take_word<&Options::order, ORDER_WORDS>},
       {"table order (decl and lex alike) or shuffled"}},
      {{"--rng-seed"},
       TakesValue{"N", take_seed},
       {"the shuffle's seed (without one a fresh seed is printed)"}},
      {{"-s", "--success"},
       SetFlag{[](Options& o) { o.show_passing_checks = true; }},
       {"show every passing check"}},
      {{"-w", "--warn"},
       TakesValue{"NoAssertions", take_word<&Options::require_checks, REQUIRE_CHECKS_WORDS>},
       {"a test that runs no check fails"}},
      {{"--ignored"},
       SetFlag{[](Options& o) { o.ignored = IgnoredEntries::Only; }},
       {"run only the entries marked ignored"}},
      {{"--include-ignored"},
       SetFlag{[](Options& o) { o.ignored = IgnoredEntries::Include; }},
       {"run the entries marked ignored too"}},
      {{"--exact"},
       SetFlag{[](Options& o) { o.plain_terms = PlainTerms::WholeName; }},
       {"a pattern's terms without a wildcard match whole names only"}},
  };
}

// How the selected tests run, in the order the help lists them.
std::vector<OptionRow> running_rows() {
  return {
      {{"--timeout"},
       TakesValue{"SECONDS",
                  [](Options& o, std::string_view v) {
                    return take_seconds(o.timeout_seconds, v, "none");
                  }},
       {"fail a test that runs longer (default " + decimal(DEFAULT_TIMEOUT_SECONDS) +
        "; 0: no limit)"}},
      {{"--slow"},
       TakesValue{"SECONDS",
                  [](Options& o, std::string_view v) {
                    return take_seconds(o.slow_seconds, v, "no notice");
                  }},
       {"note on stderr a test that runs longer (default " + decimal(DEFAULT_SLOW_SECONDS) +
        "; 0: never)"}},
      {{"-j", "--jobs"},
       TakesValue{"N", take_jobs},
       {"run N tests at once, each worker one at a time (default " + std::to_string(DEFAULT_JOBS) +
        ")"}},
      {{"--isolate"},
       TakesValue{"worker|test", take_word<&Options::isolation, ISOLATION_WORDS>},
       {"worker (the default): each worker runs test after test; test:",
        "each test in a fresh worker, so that nothing one test leaves",
        "in its process reaches the next"}},
      {{"--show-output"},
       SetFlag{[](Options& o) { o.show_output = true; }},
       {"show the captured output of passing tests too"}},
      {{"--nocapture"},
       SetFlag{[](Options& o) { o.no_capture = true; }},
       {"let tests write straight to the run's stdout and stderr"}},
      {{"--fail-fast"},
       SetFlag{[](Options& o) { o.fail_fast = true; }},
       {"start no test after one has failed; the rest are not run"}},
      {{"--retries"},
       TakesValue{"N", take_retries},
       {"run a failed test again, each time in a fresh worker, up to N",
        "times: one that then passes is FLAKY and passes the run"}},
      {{"--partition"},
       TakesValue{"SHARE", take_partition},
       {"count:K/N or hash:K/N: run the K-th of N shares of the",
        "selection, every N-th test from the K-th or those whose name",
        "hashes to K (also from TEST_SHARD_INDEX and TEST_TOTAL_SHARDS,",
        "or GTEST_SHARD_INDEX and GTEST_TOTAL_SHARDS, counted from 0)"}},
      {{"--in-process"},
       SetFlag{[](Options& o) { o.in_process = true; }},
       {"run every test in this process, without workers (for a",
        "debugger): a crash, an exit or a hang ends the run; no capture,", "no timeouts"}},
  };
}

// How the console report looks, and the help itself, in the order the help lists them.
std::vector<OptionRow> console_rows() {
  return {
      {{"--report-time"},
       SetFlag{[](Options& o) { o.report_time = true; }},
       {"show each test's time beside its verdict (so does -v high)"}},
      {{"--color"},
       TakesValue{"WHEN", take_word<&Options::color, COLOR_WORDS>},
       {"colour the verdicts: auto (the default: on a terminal, unless",
        "NO_COLOR is set or CLICOLOR_FORCE forces it; never in a file),",
        "always (in a file too) or never"}},
      {{"-v", "--verbosity"},
       TakesValue{"LEVEL", take_word<&Options::verbosity, VERBOSITY_WORDS>},
       {"quiet (only failures and the closing line), normal or high"}},
      {{"-h", "--help"}, SetFlag{[](Options& o) { o.help = true; }}, {"this text"}, {"-?"}},
  };
}

// The parser and the help's list of options both read these rows, so neither can know an
// option the other lacks.
const std::vector<OptionRow>& option_rows() {
  // Built once, on the first call, by joining the three groups in help order: listing and
  // reporting, then running, then console.
  static const std::vector<OptionRow> rows = [] {
    std::vector<OptionRow> all = listing_report_and_selection_rows();
    for (std::vector<OptionRow> (*part)() : {running_rows, console_rows}) {
      std::vector<OptionRow> more = part();
      all.insert(all.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
    }
    return all;
  }();
  return rows;
}

const OptionRow* find_option(std::string_view name) {
  const auto& rows = option_rows();
  // The first row with an exact match wins; prefixes are not matched, so "--job" is unknown.
  const auto found = std::ranges::find_if(rows, [name](const OptionRow& row) {
    return std::ranges::find(row.names, name) != row.names.end() ||
           std::ranges::find(row.unlisted_names, name) != row.unlisted_names.end();
  });
  return found != rows.end() ? &*found : nullptr;
}

// Each row as "  -j, --jobs N" with its help lines beside it, all from one column; a label too
// wide for the column keeps two spaces before its help.
std::string options_help() {
  // Labels are padded to column 28, so "  -j, --jobs N" gets 14 spaces. A label of 30 characters
  // grows to 32 so that two spaces always separate it from the help.
  constexpr std::size_t HELP_COLUMN = 28;
  std::string text;
  for (const OptionRow& row : option_rows()) {
    std::string line = "  ";
    std::string_view separator;
    for (const std::string_view name : row.names) {
      line.append(separator).append(name);
      separator = ", ";
    }
    if (const auto* valued = std::get_if<TakesValue>(&row.use)) {
      line.append(" ").append(valued->placeholder);
    }
    line.resize(std::max(HELP_COLUMN, line.size() + 2), ' ');
    for (const std::string& help : row.help_lines) {
      // Only the first help line carries the label; later lines start with 28 spaces. A row with
      // no help lines writes nothing.
      text += line + help + '\n';
      line.assign(HELP_COLUMN, ' ');
    }
  }
  return text;
}

// Follows the program name directly, which is why it begins with a space.
constexpr std::string_view HELP_BEFORE_OPTIONS = R"( [options] [pattern ...]

Runs the table's tests, each in a worker process that the run supervises: a test that crashes,
ends its process or hangs fails alone, with its cause, and the others still run.

Patterns (several select their union, less what their exclusions take away):
  slope             the tests whose names hold it; with --exact, the test of that name
  'height::*'       * stands for any run of characters in a name matched whole
  'a*,b*'           either; a lone ',' or an empty pattern is an error
  'a* ~*b*'         the terms of one alternative must all hold: a* but not *b*
  '~noise::*'       alone, or an alternative of exclusions alone: taken away from what
                    the other patterns select, in any order, or from every test
  \                 makes the next character plain: 'a\*b', 'a\,b'
An entry marked ignored runs, without --ignored or --include-ignored, only when named in
full: a wildcard or a part of its name reports it skipped. One built only is never run.

Options:
)";

constexpr std::string_view HELP_AFTER_OPTIONS = R"(
Exit status: 0 when every selected test passed; 101 when one failed, when the command line
cannot be used, when a pattern matches no test or when a report cannot be written;
130, 143 or 129 when SIGINT, SIGTERM or SIGHUP stopped the run (on Windows: 130 for Ctrl-C,
149 for Ctrl-Break, 143 when the console closed).
)";

}  // namespace

Result parse_command_line(std::span<char* const> arguments) {
  Options options;
  bool only_patterns = false;  // after "--"
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    // A null argument reads as empty and so becomes an empty pattern.
    const std::string_view argument = arguments[k] != nullptr ? arguments[k] : "";
    // Empty words, words not starting with '-', a lone "-", and everything after "--" are
    // patterns.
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
    // Splits at the first '=', so the value may hold further '=' signs. "-j=4" works as well as
    // "--jobs=4", and "--out=" passes an empty value.
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    // Short options are not grouped, so "-ls" is unknown.
    const OptionRow* const option = find_option(name);
    if (option == nullptr) {
      return "unknown option '" + std::string{argument} + "' (see --help)";
    }
    // A repeated option sets its field again, so the last one wins. For example, "--ignored
    // --include-ignored" includes the ignored entries.
    if (const auto* set = std::get_if<SetFlag>(&option->use)) {
      if (value) {
        return "the option " + std::string{name} + " takes no value";
      }
      (*set)(options);
      continue;
    }
    if (!value) {
      // The next argument is taken whatever it looks like, so "-o --help" writes the report to a
      // file named "--help".
      if (k + 1 >= arguments.size() || arguments[k + 1] == nullptr) {
        return "the option " + std::string{name} + " needs a value";
      }
      value = arguments[++k];
    }
    // The error names the row's last, long spelling even when the short one was typed. For
    // example, "-j 0" yields "invalid value '0' for --jobs: a whole number from 1 to " followed by
    // MAX_JOBS.
    if (const Wanted wanted = std::get<TakesValue>(option->use).take(options, *value)) {
      return "invalid value '" + std::string{*value} + "' for " +
             std::string{option->names.back()} + ": " + *wanted;
    }
  }
  // These rules run after every argument is read, so the order of the options does not matter to
  // them.
  if (options.seed && options.order != RunOrder::Random) {
    return "--rng-seed goes with --order rand";
  }
  if (options.in_process && options.jobs > 1) {
    return "the run without workers (--in-process) takes one test at a time: no -j above 1";
  }
  if (options.in_process && options.isolation == Isolation::Test) {
    return "the run without workers (--in-process) runs every test in one process: no --isolate "
           "test";
  }
  return options;
}

std::string help_text(std::string_view program) {
  // Puts together the usage line, the pattern guide, the options listed from the same rows the
  // parser uses, and the exit statuses.
  return "usage: " + std::string{program} + std::string{HELP_BEFORE_OPTIONS} + options_help() +
         std::string{HELP_AFTER_OPTIONS};
}

}  // namespace quillmere_test_harness::detail
