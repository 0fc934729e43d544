/*
 * Reads GoogleTest-style flags from the command line and GTEST_ variables, and turns them, with
 * the test table, into a plan and per-repetition orders that follow GoogleTest's conventions.
 * asks_for_gtest_dialect decides whether the dialect applies, and parse_gtest_flags fills
 * GTestFlags. gtest_plan then builds suites and entries and settles filter, shard, output path and
 * colour. gtest_first_seed, gtest_next_seed and gtest_iteration give each repetition's order, and
 * gtest_listing prints the names the filter keeps. Plan entries are addressed by their position in
 * plan.entries, and each suite holds those positions.
 */
#include "gtest_dialect.hpp"

#include "platform.hpp"
#include "run_record.hpp"
#include "selection.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace quillmere_test_harness::detail {
namespace {

// The prefix both marks an argument as belonging to this dialect and is stripped off before the
// flag's name and value are split.
constexpr std::string_view FLAG_PREFIX = "--gtest_";
// Appended to each refusal and unknown-flag message so the reader knows where the dialect is
// described.
const std::string SEE_DOCS = " (docs/test-executable.md, the GoogleTest dialect)";

// The flags GoogleTest 1.12 reads from a variable when the command line does not set them, by
// their names: GTEST_ and the name in capitals. The shard variables, which both dialects read,
// are not among them; nor are those of the flags refused here.
constexpr std::array<std::string_view, 17> FLAGS_FROM_ENVIRONMENT{
    "also_run_disabled_tests",
    "break_on_failure",
    "brief",
    "catch_exceptions",
    "color",
    "death_test_style",
    "death_test_use_fork",
    "fail_fast",
    "filter",
    "output",
    "print_time",
    "print_utf8",
    "random_seed",
    "recreate_environments_when_repeating",
    "repeat",
    "shuffle",
    "stack_trace_depth",
};

// Only ASCII lower-case letters are raised; underscores and digits pass unchanged, so "fail_fast"
// gives "GTEST_FAIL_FAST".
std::string variable_of(std::string_view flag) {
  std::string name = "GTEST_";
  for (const char c : flag) {
    name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return name;
}

// A flag's value as GoogleTest reads it from the command line (--gtest_x, or --gtest_x=value)
// or from its variable.
struct Given {
  std::string_view name;
  // Absent when the argument has no '=', which booleans read as true and the integer and text
  // readers reject.
  std::optional<std::string_view> value;
  bool from_variable;
  std::string_view text;  // as written, for errors
};

// GoogleTest's booleans: a flag alone is true, a value is false when it begins with 0, f or F; a
// variable is false when it is "0".
bool boolean_of(const Given& given) {
  // Traced: "--gtest_shuffle" is true, "=false" and "=0" are false, "=no" and "=" are true, and a
  // variable set to "false" is true, since only "0" counts there.
  if (!given.value) {
    return true;
  }
  if (given.from_variable) {
    return *given.value != "0";
  }
  return given.value->empty() || !(given.value->front() == '0' || given.value->front() == 'f' ||
                                   given.value->front() == 'F');
}

// std::from_chars rejects a leading '+', a value outside 32 bits, and trailing text: "3x" stops
// before 'x', so stop != end and an error is returned.
std::variant<std::int32_t, std::string> integer_of(const Given& given) {
  if (!given.value) {
    return "the GoogleTest flag --gtest_" + std::string{given.name} + " needs a value (--gtest_" +
           std::string{given.name} + "=N)";
  }
  std::int32_t value = 0;
  const std::string_view text = *given.value;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || stop != end) {
    return (given.from_variable ? "the variable " + variable_of(given.name)
                                : "the flag --gtest_" + std::string{given.name}) +
           " is '" + std::string{text} + "', not a whole number of 32 bits";
  }
  return value;
}

// Both alternatives are strings, so the index, not the type, tells a value (0) from an error (1);
// an empty value after '=' is a value.
std::variant<std::string, std::string> text_of(const Given& given) {
  if (!given.value) {
    return std::variant<std::string, std::string>{
        std::in_place_index<1>, "the GoogleTest flag --gtest_" + std::string{given.name} +
                                    " needs a value (--gtest_" + std::string{given.name} + "=...)"};
  }
  return std::variant<std::string, std::string>{std::in_place_index<0>, std::string{*given.value}};
}

// Why a flag GoogleTest has is refused here, or nothing when it is taken.
std::optional<std::string> refusal(std::string_view name) {
  if (name == "throw_on_failure") {
    return "a failed check here never throws out of its test: it fails that test alone";
  }
  if (name == "stream_result_to") {
    return "results are not streamed to a socket: read the console or --gtest_output";
  }
  if (name == "flagfile") {
    return "flags are read from the command line and the environment only";
  }
  if (name == "internal_run_death_test" || name == "list_tests_in_xml") {
    return "it is GoogleTest's own";
  }
  // Nothing here means the name is not refused, and take_flag then reports it as unknown.
  return std::nullopt;
}

// Sets the flag `given` names; an error when it is not one of GoogleTest's, or is refused.
std::optional<std::string> take_flag(GTestFlags& flags, const Given& given) {
  const std::string_view name = given.name;
  // The field is written only on success, so a failed parse leaves the value a variable may
  // already have set.
  const auto set_integer = [&](std::int32_t& field) -> std::optional<std::string> {
    auto value = integer_of(given);
    if (auto* error = std::get_if<std::string>(&value)) {
      return std::move(*error);
    }
    field = std::get<std::int32_t>(value);
    return std::nullopt;
  };
  const auto set_text = [&](std::string& field) -> std::optional<std::string> {
    auto value = text_of(given);
    if (value.index() == 1) {
      return std::get<1>(std::move(value));
    }
    field = std::get<0>(std::move(value));
    return std::nullopt;
  };
  if (name == "filter") {
    return set_text(flags.filter);
  }
  if (name == "output") {
    return set_text(flags.output);
  }
  if (name == "color") {
    return set_text(flags.color);
  }
  if (name == "random_seed") {
    return set_integer(flags.random_seed);
  }
  if (name == "repeat") {
    return set_integer(flags.repeat);
  }
  // Each name maps to a pointer to a bool member, so one loop sets whichever field matches; an
  // entry with a null pointer is skipped by the check below.
  const std::array<std::pair<std::string_view, bool GTestFlags::*>, 9> booleans{{
      {"also_run_disabled_tests", &GTestFlags::also_run_disabled},
      {"list_tests", &GTestFlags::list_tests},
      {"shuffle", &GTestFlags::shuffle},
      {"fail_fast", &GTestFlags::fail_fast},
      {"brief", &GTestFlags::brief},
      {"print_time", &GTestFlags::print_time},
      {"recreate_environments_when_repeating", &GTestFlags::recreate_environments},
      {"break_on_failure", &GTestFlags::break_on_failure},
      {"", nullptr},
  }};
  for (const auto& [flag, field] : booleans) {
    if (field != nullptr && name == flag) {
      flags.*field = boolean_of(given);
      return std::nullopt;
    }
  }
  // Taken, and without effect here: exceptions are always caught and reported, and the rest
  // concern what this harness does not have (death tests, stack traces, a choice of encoding).
  if (name == "catch_exceptions" || name == "print_utf8" || name == "death_test_use_fork") {
    return std::nullopt;
  }
  // Parsed and discarded: a missing value is still an error, though the text has no effect.
  if (name == "death_test_style") {
    std::string ignored;
    return set_text(ignored);
  }
  if (name == "stack_trace_depth") {
    std::int32_t ignored = 0;
    return set_integer(ignored);
  }
  // Consulted only after every accepted name has been tried, so refusal's names get a reason and
  // all others fall through to unknown.
  if (const auto why = refusal(name)) {
    return "the GoogleTest flag --gtest_" + std::string{name} + " is not supported here: " + *why +
           SEE_DOCS;
  }
  // given.text is the whole argument or the variable's name, so the message shows what the user
  // wrote.
  return "unknown GoogleTest flag '" + std::string{given.text} + "'" + SEE_DOCS;
}

// GoogleTest's glob: '*' any run of characters, '?' any one (https://research.swtch.com/glob).
bool glob_matches(std::string_view name, std::string_view pattern) {
  // Backtracking match: on '*' it records the star's position and the name position just after it;
  // on a mismatch it returns to the star with one more character consumed. Traced for name "ab",
  // pattern "*b": the star sets next_n=1, 'b' fails against 'a', retry from n=1, the star sets
  // next_n=2, 'b' matches, true.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t next_p = 0;
  std::size_t next_n = 0;
  while (p < pattern.size() || n < name.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      if (c == '*') {
        next_p = p;
        next_n = n + 1;
        ++p;
        continue;
      }
      if (n < name.size() && (c == '?' || c == name[n])) {
        ++p;
        ++n;
        continue;
      }
    }
    // next_n is 0 until a star has been seen, so a mismatch with no star fails; it beyond
    // name.size() means the star has already swallowed the whole name.
    if (0 < next_n && next_n <= name.size()) {
      p = next_p;
      n = next_n;
      continue;
    }
    return false;
  }
  return true;
}

// The ':'-separated patterns of `part`, "::" kept within a pattern.
std::vector<std::string> patterns_of(std::string_view part) {
  // Starting with one empty string makes an empty part yield one empty pattern, and a trailing ':'
  // adds another; "a::b:c" gives "a::b" and "c".
  std::vector<std::string> patterns(1);
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (part[k] != ':') {
      patterns.back() += part[k];
    } else if (k + 1 < part.size() && part[k + 1] == ':') {
      patterns.back() += "::";
      ++k;
    } else {
      patterns.emplace_back();
    }
  }
  return patterns;
}

bool any_matches(std::string_view part, std::string_view name) {
  return std::ranges::any_of(patterns_of(part),
                             [name](const std::string& p) { return glob_matches(name, p); });
}

// GoogleTest's generator: glibc rand(3)'s constants, modulo 2^31.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  // The state is reduced modulo 2^31 before the modulo by range; callers pass widths of at least
  // 2, so range is never zero.
  std::uint32_t generate(std::uint32_t range) {
    state_ = static_cast<std::uint32_t>((1103515245ULL * state_ + 12345U) % (1ULL << 31U));
    return state_ % range;
  }

 private:
  std::uint32_t state_;
};

// Fisher-Yates from the end of [begin, end), as GoogleTest's ShuffleRange.
template <typename T>
void shuffle_range(Random& random, std::size_t begin, std::size_t end, std::vector<T>& v) {
  // Each step picks one of the first width elements and swaps it into the last free slot; a range
  // of fewer than two elements is left as it is.
  for (std::size_t width = end - begin; width >= 2; --width) {
    const std::size_t last = begin + width - 1;
    const std::size_t selected = begin + random.generate(static_cast<std::uint32_t>(width));
    std::swap(v[selected], v[last]);
  }
}

bool is_death_test_suite(std::string_view name) {
  // Matches a suite name ending in DeathTest, or containing "DeathTest/".
  return any_matches("*DeathTest:*DeathTest/*", name);
}

// GoogleTest's shard, from GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX: its index, or -1 when the
// run is not sharded; or why the variables cannot be used.
std::variant<std::int32_t, std::string> shard_index(std::string& total_text) {
  const char* const total = std::getenv("GTEST_TOTAL_SHARDS");
  const char* const index = std::getenv("GTEST_SHARD_INDEX");
  // The status file is opened for append, which creates it if absent, and closed at once; a
  // failure to open is ignored. This happens even when the run is not sharded.
  if (const char* const status = std::getenv("GTEST_SHARD_STATUS_FILE")) {
    if (std::FILE* const file = std::fopen(status, "a")) {  // touched: sharding is understood
      static_cast<void>(std::fclose(file));
    }
  }
  // Neither variable set means no sharding; only one set reaches the check below with a missing
  // number and is refused.
  if (total == nullptr && index == nullptr) {
    return -1;
  }
  const auto number = [](const char* text) -> std::optional<std::int32_t> {
    if (text == nullptr) {
      return std::nullopt;
    }
    std::int32_t value = 0;
    const std::string_view view{text};
    const auto [stop, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (view.empty() || error != std::errc{} || stop != view.data() + view.size()) {
      return std::nullopt;
    }
    return value;
  };
  const auto total_value = number(total);
  const auto index_value = number(index);
  // Requires 0 <= index < total, which also forces total to be at least 1; total 3 with index 3 is
  // refused.
  if (!total_value || !index_value || *index_value < 0 || *index_value >= *total_value) {
    return std::string{"GTEST_SHARD_INDEX='"} + (index != nullptr ? index : "") +
           "' and GTEST_TOTAL_SHARDS='" + (total != nullptr ? total : "") +
           "' do not name a shard: a whole number from 0 below a total above 0";
  }
  // A single shard behaves as no sharding, and total_text stays untouched.
  if (*total_value == 1) {
    return -1;
  }
  // The total's text is handed back through total_text, where gtest_plan turns it into a number
  // again for each entry.
  total_text = total;
  return *index_value;
}

// Where --gtest_output's file goes, as GoogleTest 1.12 names it.
std::variant<std::pair<GTestFormat, std::string>, std::string> output_of(std::string_view flag,
                                                                         std::string_view program) {
  if (flag.empty()) {
    return std::pair{GTestFormat::None, std::string{}};
  }
  // The format word is whatever precedes the first ':'; "xml" alone or "xml:" names
  // test_detail.xml.
  const std::size_t colon = flag.find(':');
  const std::string_view format_word = flag.substr(0, colon);
  GTestFormat format = GTestFormat::None;
  if (format_word == "xml") {
    format = GTestFormat::Xml;
  } else if (format_word == "json") {
    format = GTestFormat::Json;
  } else {
    return "--gtest_output='" + std::string{flag} + "': the format is xml or json, as in " +
           "xml:report.xml or json:reports/";
  }
  const std::string extension = '.' + std::string{format_word};
  if (colon == std::string_view::npos || colon + 1 == flag.size()) {
    return std::pair{format, "test_detail" + extension};
  }
  std::string path{flag.substr(colon + 1)};
  // The path is non-empty here, since an empty remainder after ':' returned above.
  const char last = path.back();
#if defined(_WIN32)
  const bool directory = last == '\\' || last == '/';
#else
  const bool directory = last == '/';
#endif
  if (!directory) {
    return std::pair{format, std::move(path)};
  }
  // A directory: PROGRAM.xml, or PROGRAM_1.xml, PROGRAM_2.xml... when that exists.
  for (unsigned number = 0;; ++number) {
    std::string candidate =
        path + std::string{program} + (number == 0 ? "" : '_' + std::to_string(number)) + extension;
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) {
      return std::pair{format, std::move(candidate)};
    }
  }
}

}  // namespace

bool asks_for_gtest_dialect(std::span<char* const> arguments) {
  // With any arguments, only they decide; the environment is consulted only when the command line
  // is empty.
  if (!arguments.empty()) {
    return std::ranges::any_of(arguments, [](const char* argument) {
      return argument != nullptr && std::string_view{argument}.starts_with(FLAG_PREFIX);
    });
  }
  char** const entries = environment_entries();
  for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text{*entry};
    if (!text.starts_with("GTEST_")) {
      continue;
    }
    // The variable's name is the entry's text before '='; only the listed flags count, not the
    // shard variables.
    const std::string_view variable = text.substr(0, text.find('='));
    for (const std::string_view flag : FLAGS_FROM_ENVIRONMENT) {
      if (variable == variable_of(flag)) {
        return true;
      }
    }
  }
  return false;
}

std::variant<GTestFlags, std::string> parse_gtest_flags(std::span<char* const> arguments) {
  GTestFlags flags;
  std::vector<std::string> variables;  // kept while their views are taken
  // Variables are read first and arguments second, so a flag on the command line overrides its
  // variable; a bad variable fails the parse even if the flag is also given.
  for (const std::string_view flag : FLAGS_FROM_ENVIRONMENT) {
    std::string variable = variable_of(flag);
    if (const char* const value = std::getenv(variable.c_str())) {
      if (auto error = take_flag(flags, Given{flag, std::string_view{value}, true, variable})) {
        return std::move(*error);
      }
    }
  }
  for (const char* const raw : arguments) {
    const std::string_view argument = raw != nullptr ? raw : "";
    // Every argument must carry the prefix: a pattern or option of the other dialect among them is
    // refused outright.
    if (!argument.starts_with(FLAG_PREFIX)) {
      std::string message{"'"};  // built up: GCC 12 warns falsely of "'" + std::string
      message.append(argument)
          .append("' is not a GoogleTest flag: with --gtest_ flags, every argument must be one; ")
          .append("our options and patterns go on a command line without them")
          .append(SEE_DOCS);
      return message;
    }
    const std::string_view rest = argument.substr(FLAG_PREFIX.size());
    // Only the first '=' splits, so "--gtest_filter=a=b" gives the value "a=b".
    const std::size_t equals = rest.find('=');
    const Given given{rest.substr(0, equals),
                      equals == std::string_view::npos
                          ? std::nullopt
                          : std::optional<std::string_view>{rest.substr(equals + 1)},
                      false, argument};
    if (auto error = take_flag(flags, given)) {
      return std::move(*error);
    }
  }
  return flags;
}

bool gtest_filter_selects(std::string_view filter, std::string_view name) {
  // Text before the first '-' holds positive patterns and text after it negative ones; an empty
  // positive part means "*". With "Foo.*-Foo.Bar", Foo.Baz is selected and Foo.Bar is not.
  const std::size_t dash = filter.find('-');
  if (dash == std::string_view::npos) {
    return any_matches(filter, name);
  }
  const std::string_view positive = filter.substr(0, dash);
  return any_matches(positive.empty() ? "*" : positive, name) &&
         !any_matches(filter.substr(dash + 1), name);
}

std::variant<GTestPlan, std::string> gtest_plan(std::span<const TestDescription* const> tests,
                                                const GTestFlags& flags, std::string_view program) {
  GTestPlan plan;
  plan.filter = flags.filter;
  plan.also_run_disabled = flags.also_run_disabled;
  plan.shuffle = flags.shuffle;
  plan.fail_fast = flags.fail_fast;
  plan.brief = flags.brief;
  plan.print_time = flags.print_time;
  plan.repeat = flags.repeat;
  // A negative repeat count also sets recreate_environments.
  plan.recreate_environments = flags.recreate_environments || flags.repeat < 0;

  // plan.total_shards is filled only when the run is sharded.
  auto shard = shard_index(plan.total_shards);
  if (auto* error = std::get_if<std::string>(&shard)) {
    return std::move(*error);
  }
  plan.shard_index = std::get<std::int32_t>(shard);
  auto output = output_of(flags.output, program);
  if (auto* error = std::get_if<std::string>(&output)) {
    return std::move(*error);
  }
  std::tie(plan.output_format, plan.output_path) =
      std::get<std::pair<GTestFormat, std::string>>(std::move(output));

  // The suites in order of first appearance, those named *DeathTest before the others, as
  // GoogleTest registers them.
  std::size_t death_suites = 0;
  for (const TestDescription* test : tests) {
    const std::string suite{group_of(test->name)};
    auto found = std::ranges::find(plan.suites, suite, &GTestSuite::name);
    if (found == plan.suites.end()) {
      const bool death = is_death_test_suite(suite);
      // Death-test suites are inserted after the earlier death suites and every other suite is
      // appended, so table order A, XDeathTest, B becomes XDeathTest, A, B.
      found = plan.suites.insert(
          plan.suites.begin() +
              static_cast<std::ptrdiff_t>(death ? death_suites : plan.suites.size()),
          GTestSuite{suite, {}});
      death_suites += death ? 1 : 0;
    }
    std::string name{function_of(test->name)};
    // Ignored and build-only tests get the DISABLED_ prefix unless they already have it, and start
    // out disabled.
    const bool marked = test->ignored || test->build_only;
    if (marked && !name.starts_with("DISABLED_")) {
      name = "DISABLED_" + name;
    }
    // The suite records the entry's future position before the entry is pushed, so the two agree.
    found->entries.push_back(plan.entries.size());
    plan.entries.push_back(GTestEntry{test, 0, std::move(name), marked, false, false, false, {}});
  }
  // Filter and shard in the suites' order, as GoogleTest counts a shard's tests.
  std::int32_t runnable = 0;
  // A second pass in suite order, because a shard is assigned by counting runnable tests in that
  // order, not in table order.
  for (std::size_t s = 0; s < plan.suites.size(); ++s) {
    const GTestSuite& suite = plan.suites[s];
    for (const std::size_t e : suite.entries) {
      GTestEntry& entry = plan.entries[e];
      entry.suite = s;
      // An entry is also disabled when its suite or its own name starts with DISABLED_ or has a
      // "/DISABLED_" part.
      entry.disabled = entry.disabled || any_matches("DISABLED_*:*/DISABLED_*", suite.name) ||
                       any_matches("DISABLED_*:*/DISABLED_*", entry.name);
      entry.matches_filter = gtest_filter_selects(flags.filter, suite.name + '.' + entry.name);
      const bool is_runnable = (flags.also_run_disabled || !entry.disabled) && entry.matches_filter;
      const std::int32_t total = plan.shard_index < 0 ? 1 : std::atoi(plan.total_shards.c_str());
      // The shard is the count of runnable entries before this one, modulo the total: with two
      // shards and index 1, the 1st, 3rd… runnable entries belong here. Non-runnable entries do
      // not advance the count.
      entry.in_another_shard = plan.shard_index >= 0 && runnable % total != plan.shard_index;
      runnable += is_runnable ? 1 : 0;
      entry.should_run = is_runnable && !entry.in_another_shard;
      // A build-only entry that would run carries the reason it is skipped.
      if (entry.should_run && entry.test->build_only) {
        entry.skip_reason = skip_reason(*entry.test);
      }
    }
  }
  // Colour as GoogleTest decides it: yes, true, t or 1 colour; auto colours a terminal whose TERM
  // takes colour; anything else leaves the text plain.
  const auto lower = [](std::string text) {
    // ASCII-only lowering, so "Auto" and "YES" compare as "auto" and "yes".
    for (char& c : text) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return text;
  };
  const std::string color = lower(flags.color);
  if (color == "auto") {
#if defined(_WIN32)
    plan.color = is_terminal(STANDARD_OUTPUT);
#else
    const char* const term = std::getenv("TERM");
    constexpr std::array<std::string_view, 11> COLOUR_TERMS{
        "xterm",         "xterm-color",     "xterm-256color",
        "screen",        "screen-256color", "tmux",
        "tmux-256color", "rxvt-unicode",    "rxvt-unicode-256color",
        "linux",         "cygwin"};
    // TERM must be one of the listed names and standard output a terminal; an unset TERM leaves
    // the text plain.
    plan.color = term != nullptr && std::ranges::find(COLOUR_TERMS, term) != COLOUR_TERMS.end() &&
                 is_terminal(STANDARD_OUTPUT);
#endif
  } else {
    // yes, true and t are compared after lowering; "1" is compared against the flag as given.
    plan.color = color == "yes" || color == "true" || color == "t" || flags.color == "1";
  }
  return plan;
}

std::int32_t gtest_first_seed(std::int32_t random_seed_flag) {
  constexpr unsigned MAX_SEED = 99999;
  // A zero flag takes the current time in milliseconds; either value is reduced to 1..99999, so a
  // flag of 100000 gives 1 and 5 stays 5.
  const auto raw =
      random_seed_flag == 0
          ? static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count())
          : static_cast<unsigned>(random_seed_flag);
  return static_cast<std::int32_t>((raw - 1U) % MAX_SEED + 1U);
}

std::int32_t gtest_next_seed(std::int32_t seed) {
  // Seeds step by one and wrap from 99999 back to 1, staying in gtest_first_seed's range.
  return seed + 1 > 99999 ? 1 : seed + 1;
}

GTestIteration gtest_iteration(const GTestPlan& plan, std::int64_t number, std::int32_t seed) {
  GTestIteration iteration;
  iteration.number = number;
  iteration.seed = seed;
  // Without shuffling, suites keep the plan's order and entries the suite's order.
  std::vector<std::size_t> suite_order(plan.suites.size());
  for (std::size_t s = 0; s < suite_order.size(); ++s) {
    suite_order[s] = s;
  }
  std::vector<std::vector<std::size_t>> entries(plan.suites.size());
  for (std::size_t s = 0; s < plan.suites.size(); ++s) {
    entries[s] = plan.suites[s].entries;
  }
  const bool any_to_run = std::ranges::any_of(plan.entries, &GTestEntry::should_run);
  // One generator, seeded once, shuffles the death suites among themselves, then the other suites,
  // then each suite's entries; changing the order of these calls changes every order a seed gives.
  // Counting death suites works because gtest_plan placed them first.
  if (plan.shuffle && any_to_run) {
    Random random{static_cast<std::uint32_t>(seed)};
    const std::size_t death_suites = static_cast<std::size_t>(std::ranges::count_if(
        plan.suites, [](const GTestSuite& s) { return is_death_test_suite(s.name); }));
    shuffle_range(random, 0, death_suites, suite_order);
    shuffle_range(random, death_suites, suite_order.size(), suite_order);
    for (std::vector<std::size_t>& in_suite : entries) {
      shuffle_range(random, 0, in_suite.size(), in_suite);
    }
  }
  for (const std::size_t s : suite_order) {
    iteration.blocks.push_back(GTestIteration::Block{s, entries[s]});
  }
  return iteration;
}

// Each suite with a filter match appears once as its name and '.', then its matching entries
// indented two spaces; disabled entries and entries of other shards are listed too.
std::string gtest_listing(const GTestPlan& plan) {
  std::string out;
  for (const GTestSuite& suite : plan.suites) {
    bool named = false;
    for (const std::size_t e : suite.entries) {
      const GTestEntry& entry = plan.entries[e];
      if (!entry.matches_filter) {
        continue;
      }
      if (!named) {
        out += suite.name + ".\n";
        named = true;
      }
      out += "  " + entry.name + '\n';
    }
  }
  return out;
}

}  // namespace quillmere_test_harness::detail
