// The GoogleTest dialect's rules apart from any run: when a command line is in the dialect, how
// its flags and variables are read, what its filter selects, and how the plan names a table.
// What the dialect prints and writes is checked against GoogleTest itself (the
// harness.gtest_as_googletest.* tests) and approved (approved/gtest_*.txt).

#include "gtest_dialect.hpp"
#include "platform.hpp"

#include "check_text.hpp"
#include "table_entry.hpp"

#include <quillmere_test_harness/checks.hpp>
#include <quillmere_test_harness/registry_test.hpp>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::tests {
namespace {

std::vector<char*> flag_argv(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  return argv;
}

std::string flag_words(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text.append(text.empty() ? "" : " ").append(argument);
  }
  return text;
}

// Sets a variable for as long as it lives, then puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* const old = std::getenv(name_.c_str())) {
      old_ = old;
    }
    detail::set_environment_variable(
        name_, value != nullptr ? std::optional<std::string>{value} : std::nullopt);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { detail::set_environment_variable(name_, old_); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Unsets every GTEST_ variable the run was started with, for as long as it lives.
class NoGoogleTestVariables {
 public:
  NoGoogleTestVariables() {
    std::vector<std::string> names;
    char** const entries = detail::environment_entries();
    for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text{*entry};
      if (text.starts_with("GTEST_")) {
        names.emplace_back(text.substr(0, text.find('=')));
      }
    }
    for (std::string& name : names) {
      unset_.push_back(std::make_unique<ScopedVariable>(std::move(name), nullptr));
    }
  }

 private:
  std::vector<std::unique_ptr<ScopedVariable>> unset_;
};

}  // namespace

QUILLMERE_TEST(harness::tests, gtest_dialect_is_asked_for_by_a_flag_or_a_variable) {
  const NoGoogleTestVariables clean;
  struct Row {
    std::vector<std::string> arguments;
    const char* variable;  // GTEST_BRIEF's value, or none
    bool dialect;
  };
  const std::vector<Row> rows{
      {{}, nullptr, false},
      {{"--gtest_list_tests"}, nullptr, true},
      {{"slope", "--gtest_filter=*"}, nullptr, true},  // then refused: mixed
      {{"--gtest-filter=*"}, nullptr, false},          // ours, and unknown there
      {{"-gtest_filter=*"}, nullptr, false},
      {{}, "1", true},                 // a bare run steered by a GoogleTest variable
      {{"--exact", "x"}, "1", false},  // beside our options the variables are not read
  };
  const ScopedVariable shard_index{"GTEST_SHARD_INDEX", "0"};  // both dialects read the shards
  for_each_case(rows, [](const Row& row) {
    const ScopedVariable brief{"GTEST_BRIEF", row.variable};
    std::vector<std::string> arguments = row.arguments;
    QUILLMERE_CAPTURE(flag_words(row.arguments), row.variable != nullptr);
    check(detail::asks_for_gtest_dialect(flag_argv(arguments)) == row.dialect,
          "the dialect is the one the command line and the environment ask for");
  });
}

QUILLMERE_TEST(harness::tests, gtest_filters_match_as_googletest_s_with_our_names_whole) {
  struct Row {
    std::string_view filter;
    std::string_view name;
    bool selects;
  };
  constexpr std::array<Row, 20> ROWS{{
      {"*", "height::tests.slope_linear_ramp_45deg", true},
      {"height::tests.slope_linear_ramp_45deg", "height::tests.slope_linear_ramp_45deg", true},
      {"height::tests.slope", "height::tests.slope_linear_ramp_45deg", false},  // whole names
      {"height::tests.*", "height::tests.slope_linear_ramp_45deg", true},
      {"height::tests.*", "height::tests::deep.x", false},  // '.' is no ':'
      {"height::*", "height::tests::deep.x", true},
      {"*.slope_?inear*", "height::tests.slope_linear_ramp_45deg", true},
      {"*.slope_?inear*", "height::tests.slope_inear", false},
      {"a.x:b.y", "b.y", true},  // ':' separates, "::" does not
      {"a::b.x:c::d.y", "c::d.y", true},
      {"a::b.x:c::d.y", "b.x", false},
      {"", "a.x", false},  // GoogleTest: an empty filter matches only an empty name
      {"-", "a.x", true},  // an empty positive part before '-' is '*'
      {"-*.x", "a.x", false},
      {"-*.x", "a.y", true},
      {"a*-*.x:*.z", "a.y", true},
      {"a*-*.x:*.z", "a.z", false},
      {"a*-*.x-y", "a.x-y", false},  // the negative part is all after the first '-'
      {"*DISABLED_*", "s.DISABLED_t", true},
      {"a.x:", "a.x", true},
  }};
  for_each_case(ROWS, [](const Row& row) {
    QUILLMERE_CAPTURE(row.filter, row.name);
    check(detail::gtest_filter_selects(row.filter, row.name) == row.selects,
          "the filter selects as GoogleTest's does");
  });
}

QUILLMERE_TEST(harness::tests, gtest_flags_read_variables_then_the_command_line) {
  struct Row {
    std::vector<std::string> arguments;
    std::string_view filter_variable;  // empty: unset
    std::string_view expected;         // the fields, or the error's start
  };
  const auto fields = [](const detail::GTestFlags& f) {
    return "filter=" + f.filter + " output=" + f.output + " shuffle=" + std::to_string(f.shuffle) +
           " seed=" + std::to_string(f.random_seed) + " repeat=" + std::to_string(f.repeat) +
           " brief=" + std::to_string(f.brief) + " time=" + std::to_string(f.print_time) +
           " color=" + f.color + " list=" + std::to_string(f.list_tests);
  };
  const NoGoogleTestVariables clean;
  const std::vector<Row> rows{
      {{}, "", "filter=* output= shuffle=0 seed=0 repeat=1 brief=0 time=1 color=auto list=0"},
      {{"--gtest_shuffle", "--gtest_random_seed=7", "--gtest_repeat=-1"},
       "",
       "filter=* output= shuffle=1 seed=7 repeat=-1 brief=0 time=1 color=auto list=0"},
      // A flag's value is false when it begins with 0, f or F; anything else is true.
      {{"--gtest_brief=f", "--gtest_print_time=0", "--gtest_shuffle=yes"},
       "",
       "filter=* output= shuffle=1 seed=0 repeat=1 brief=0 time=0 color=auto list=0"},
      {{"--gtest_brief=False", "--gtest_shuffle=no"},
       "",
       "filter=* output= shuffle=1 seed=0 repeat=1 brief=0 time=1 color=auto list=0"},
      // The variable, then the flags, the later flag winning.
      {{"--gtest_color=no"},
       "a*",
       "filter=a* output= shuffle=0 seed=0 repeat=1 brief=0 time=1 color=no list=0"},
      {{"--gtest_filter=b*", "--gtest_filter=c*"},
       "a*",
       "filter=c* output= shuffle=0 seed=0 repeat=1 brief=0 time=1 color=auto list=0"},
      {{"--gtest_filter=", "--gtest_output=json:r/", "--gtest_list_tests"},
       "",
       "filter= output=json:r/ shuffle=0 seed=0 repeat=1 brief=0 time=1 color=auto list=1"},
      // Taken without effect.
      {{"--gtest_catch_exceptions=0", "--gtest_print_utf8", "--gtest_stack_trace_depth=3",
        "--gtest_death_test_style=fast"},
       "",
       "filter=* output= shuffle=0 seed=0 repeat=1 brief=0 time=1 color=auto list=0"},
      {{"--gtest_filter=*", "-j", "2"}, "", "'-j' is not a GoogleTest flag: with --gtest_ flags"},
      {{"--gtest_list_tests", "slope"}, "", "'slope' is not a GoogleTest flag"},
      {{"--gtest_filter"}, "", "the GoogleTest flag --gtest_filter needs a value"},
      {{"--gtest_repeat=2x"}, "", "the flag --gtest_repeat is '2x', not a whole number"},
      {{"--gtest_repeat=3000000000"}, "", "the flag --gtest_repeat is '3000000000'"},
      {{"--gtest_no_such_flag=1"}, "", "unknown GoogleTest flag '--gtest_no_such_flag=1'"},
      {{"--gtest_throw_on_failure"},
       "",
       "the GoogleTest flag --gtest_throw_on_failure is not supported here"},
      {{"--gtest_stream_result_to=localhost:5"},
       "",
       "the GoogleTest flag --gtest_stream_result_to is not supported here"},
  };
  for_each_case(rows, [&](const Row& row) {
    const ScopedVariable filter{"GTEST_FILTER", row.filter_variable.empty()
                                                    ? nullptr
                                                    : std::string{row.filter_variable}.c_str()};
    std::vector<std::string> arguments = row.arguments;
    QUILLMERE_CAPTURE(flag_words(row.arguments), row.filter_variable);
    const auto result = detail::parse_gtest_flags(flag_argv(arguments));
    const std::string got = std::holds_alternative<detail::GTestFlags>(result)
                                ? fields(std::get<detail::GTestFlags>(result))
                                : std::get<std::string>(result).substr(0, row.expected.size());
    check_text(got, row.expected);
  });
  // A variable's boolean is false only when it is "0".
  const ScopedVariable brief{"GTEST_BRIEF", "false"};
  const auto flags = detail::parse_gtest_flags({});
  check(std::get<detail::GTestFlags>(flags).brief, "GTEST_BRIEF=false is true, as in GoogleTest");
}

QUILLMERE_TEST(harness::tests, gtest_plan_names_suites_and_disables_hidden_entries) {
  static constexpr std::array<TestDescription, 6> TABLE{
      table_entry("a::tests::one"),
      table_entry("a::tests::two_ignored", true),
      table_entry("b::deep::tests::built", false, true),
      table_entry("b::tests::DISABLED_named"),
      table_entry("c::FooDeathTest::dies"),
      table_entry("plain"),
  };
  const std::array<const TestDescription*, 6> tests{&TABLE[0], &TABLE[1], &TABLE[2],
                                                    &TABLE[3], &TABLE[4], &TABLE[5]};
  const NoGoogleTestVariables clean;
  detail::GTestFlags flags;
  flags.also_run_disabled = true;
  const auto planned = detail::gtest_plan(tests, flags, "program");
  const detail::GTestPlan& plan = std::get<detail::GTestPlan>(planned);
  // Death-test suites first, as GoogleTest registers them; a name without "::" has an empty
  // suite.
  check_text(detail::gtest_listing(plan),
             "c::FooDeathTest.\n  dies\na::tests.\n  one\n  DISABLED_two_ignored\n"
             "b::deep::tests.\n  DISABLED_built\nb::tests.\n  DISABLED_named\n.\n  plain\n");
  std::string entries;
  for (const detail::GTestEntry& entry : plan.entries) {
    entries += entry.name + (entry.disabled ? " disabled" : "") +
               (entry.should_run ? " runs" : "") +
               (entry.skip_reason.empty() ? "" : " skipped: " + entry.skip_reason) + '\n';
  }
  check_text(entries,
             "one runs\nDISABLED_two_ignored disabled runs\n"
             "DISABLED_built disabled runs skipped: built only: not run\n"
             "DISABLED_named disabled runs\ndies runs\nplain runs\n");
  flags.also_run_disabled = false;
  flags.output = "xml:reports/";
  const detail::GTestPlan without =
      std::get<detail::GTestPlan>(detail::gtest_plan(tests, flags, "program"));
  check_text(without.output_path, "reports/program.xml");
  std::size_t running = 0;
  for (const detail::GTestEntry& entry : without.entries) {
    running += entry.should_run ? 1 : 0;
  }
  check(running == 3, "without --gtest_also_run_disabled_tests the disabled entries do not run");
}

}  // namespace quillmere_test_harness::tests
