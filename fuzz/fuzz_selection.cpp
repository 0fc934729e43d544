// Fuzzes the selection of tests by the command line's patterns, on a small table with an entry
// of every hidden kind, a name that holds another, and names holding the characters patterns
// give a meaning to.
// Input: the patterns laid out as a program's argv strings are in memory: each ends with a NUL;
// bytes after the last NUL are one more pattern. Every input is selected six times: once for
// each way of treating ignored entries, with plain terms matching parts of names and (--exact)
// whole names.
// Properties, beyond running clean under the sanitizers:
//  - a refused pattern has a reason, a non-empty text, the same whatever the options;
//  - an accepted one selects indexes within the table, in table order, none twice and none both
//    run and skipped; never runs a build-only entry; with --ignored, only ignored ones; and runs
//    a hidden entry only when a pattern names it in full, without a wildcard;
//  - a model of selection.hpp's rules, written apart (its wildcard matcher works by dynamic
//    programming, and it subtracts the exclusions from a set it has built first), refuses the
//    same patterns and makes the same selection, unmatched alternatives and their texts
//    included;
//  - the ignored entries change what runs, not what is matched: --include-ignored runs all
//    that the default runs, and --ignored is --include-ignored cut to the ignored entries.

#include "selection.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

namespace harness = quillmere_test_harness;
namespace detail = quillmere_test_harness::detail;
using detail::IgnoredEntries;
using detail::PlainTerms;

void require(bool property) {
  if (!property) {
    std::abort();  // libFuzzer reports the input that broke a property
  }
}

harness::TestOutcome no_body() {
  return harness::TestOutcome::success();
}

enum class Hidden : std::uint8_t { No, Ignored, IgnoredWithReason, BuildOnly, BuildFailure };

constexpr harness::TestDescription entry(std::string_view name, Hidden hidden = Hidden::No) {
  return harness::TestDescription{
      .name = name,
      .ignored = hidden == Hidden::Ignored || hidden == Hidden::IgnoredWithReason,
      .ignore_reason = hidden == Hidden::IgnoredWithReason ? std::optional<std::string_view>{"slow"}
                                                           : std::nullopt,
      .source_file = "t.cpp",
      .start_line = 1,
      .start_column = 1,
      .end_line = 1,
      .end_column = 2,
      .expected_failure = harness::ExpectedFailure::none(),
      .build_failure_test = hidden == Hidden::BuildFailure,
      .build_only = hidden == Hidden::BuildOnly,
      .kind = harness::TestKind::Unit,
      .function = no_body};
}

constexpr std::array ENTRIES{
    entry("a::tests::one"),
    entry("a::tests::one_more"),  // holds a::tests::one
    entry("a::tests::ignored", Hidden::Ignored),
    entry("b::tests::odd,name"),
    entry("b::tests::star*name"),
    entry("b::tests::with space"),
    entry("b::tests::back\\slash"),
    entry("b::tests::~tilde"),
    entry("b::tests::built", Hidden::BuildOnly),
    entry("c::tests::slow", Hidden::IgnoredWithReason),
    entry("c::tests::must_not_build", Hidden::BuildFailure),
    entry("c::tests::ignored_*", Hidden::Ignored),
};

const std::vector<const harness::TestDescription*>& table() {
  static const std::vector<const harness::TestDescription*> pointers = [] {
    std::vector<const harness::TestDescription*> all;
    for (const harness::TestDescription& test : ENTRIES) {
      all.push_back(&test);
    }
    return all;
  }();
  return pointers;
}

bool is_build_only(const harness::TestDescription& test) {
  return test.build_only || test.build_failure_test;
}

// ---- The model: selection.hpp's rules, written apart from the harness ----

struct Symbol {
  char c;
  bool wildcard;
};

struct ModelTerm {
  bool excluded = false;
  std::vector<Symbol> symbols;
  std::string text;  // as an unmatched alternative shows it: escapes gone
  bool plain = true;
};
using ModelAlternative = std::vector<ModelTerm>;

// A character of a pattern; an escaped one is never special.
struct Character {
  char c;
  bool escaped;
};

bool special(Character character, char c) {
  return !character.escaped && character.c == c;
}

// Nothing when an escape ends the pattern.
std::optional<std::vector<Character>> unescaped(std::string_view pattern) {
  std::vector<Character> characters;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] != '\\') {
      characters.push_back({pattern[k], false});
    } else if (++k < pattern.size()) {
      characters.push_back({pattern[k], true});
    } else {
      return std::nullopt;
    }
  }
  return characters;
}

std::optional<ModelTerm> model_term(const std::vector<Character>& word) {
  ModelTerm term;
  std::size_t k = 0;
  if (special(word.front(), '~')) {
    term.excluded = true;
    k = 1;
  }
  if (k == word.size()) {
    return std::nullopt;  // a lone '~'
  }
  for (; k < word.size(); ++k) {
    const bool wildcard = special(word[k], '*');
    term.symbols.push_back({word[k].c, wildcard});
    term.text.push_back(word[k].c);
    term.plain = term.plain && !wildcard;
  }
  return term;
}

// The pattern's alternatives, or nothing when it is refused.
std::optional<std::vector<ModelAlternative>> model_pattern(std::string_view pattern) {
  const auto characters = unescaped(pattern);
  if (!characters || characters->empty()) {
    return std::nullopt;
  }
  std::vector<ModelAlternative> alternatives(1);
  std::vector<Character> word;
  const auto end_word = [&] {
    if (word.empty()) {
      return true;
    }
    auto term = model_term(word);
    word.clear();
    if (term) {
      alternatives.back().push_back(std::move(*term));
    }
    return term.has_value();
  };
  for (const Character character : *characters) {
    const bool comma = special(character, ',');
    if (!comma && !special(character, ' ')) {
      word.push_back(character);
      continue;
    }
    if (!end_word() || (comma && alternatives.back().empty())) {
      return std::nullopt;
    }
    if (comma) {
      alternatives.emplace_back();
    }
  }
  if (!end_word() || alternatives.back().empty()) {
    return std::nullopt;
  }
  return alternatives;
}

// A plain term holds in any name that contains it (in the whole name with --exact); a term with
// a wildcard matches whole names: reach[j] says whether the symbols so far match the name's
// first j characters.
bool model_matches(const ModelTerm& term, std::string_view name, PlainTerms plain_terms) {
  if (term.plain) {
    return plain_terms == PlainTerms::WholeName ? term.text == name
                                                : name.find(term.text) != std::string_view::npos;
  }
  std::vector<char> reach(name.size() + 1, 0);
  reach[0] = 1;
  for (const Symbol& symbol : term.symbols) {
    if (symbol.wildcard) {
      for (std::size_t j = 1; j <= name.size(); ++j) {
        reach[j] = static_cast<char>(reach[j] | reach[j - 1]);
      }
    } else {
      for (std::size_t j = name.size(); j >= 1; --j) {
        reach[j] = static_cast<char>(reach[j - 1] & (name[j - 1] == symbol.c ? 1 : 0));
      }
      reach[0] = 0;
    }
  }
  return reach[name.size()] != 0;
}

bool only_exclusions(const ModelAlternative& alternative) {
  return std::ranges::all_of(alternative, [](const ModelTerm& term) { return term.excluded; });
}

std::string alternative_text(const ModelAlternative& alternative) {
  std::string text;
  for (const ModelTerm& term : alternative) {
    text += text.empty() ? "" : " ";
    text += term.excluded ? "~" : "";
    text += term.text;
  }
  return text;
}

struct Model {
  std::vector<ModelAlternative> alternatives;  // every pattern's, in turn
};

// Nothing when a pattern is refused.
std::optional<Model> model_of(const std::vector<std::string>& patterns) {
  Model model;
  for (const std::string& pattern : patterns) {
    auto parsed = model_pattern(pattern);
    if (!parsed) {
      return std::nullopt;
    }
    model.alternatives.insert(model.alternatives.end(), parsed->begin(), parsed->end());
  }
  return model;
}

// An entry as the model sees it: which alternatives match it (an including one when all its
// terms hold, one of exclusions alone when any of them names it), whether an including one
// names it in full, and whether one of exclusions alone takes it away.
struct Seen {
  std::vector<char> matched;
  bool included = false;
  bool named_in_full = false;
  bool subtracted = false;
};

Seen seen(const Model& model, std::string_view name, PlainTerms plain_terms) {
  Seen entry;
  for (const ModelAlternative& alternative : model.alternatives) {
    bool all_hold = true;
    bool any_names = false;
    bool in_full = false;
    for (const ModelTerm& term : alternative) {
      const bool hit = model_matches(term, name, plain_terms);
      all_hold = all_hold && hit != term.excluded;
      any_names = any_names || hit;
      in_full = in_full || (!term.excluded && term.plain && term.text == name);
    }
    const bool subtracts = only_exclusions(alternative);
    const bool matched = subtracts ? any_names : all_hold;
    entry.matched.push_back(matched ? 1 : 0);
    entry.subtracted = entry.subtracted || (subtracts && matched);
    entry.included = entry.included || (!subtracts && matched);
    entry.named_in_full = entry.named_in_full || (!subtracts && matched && in_full);
  }
  if (std::ranges::all_of(model.alternatives, only_exclusions)) {
    entry.included = true;  // no alternative includes: every entry, less the exclusions
  }
  return entry;
}

detail::Selection model_select(const Model& model, IgnoredEntries ignored, PlainTerms plain_terms) {
  // First the union of what is included, and what each alternative matched; then the
  // exclusions taken away from it.
  std::vector<std::size_t> runs;
  std::vector<std::size_t> skips;
  std::vector<std::size_t> subtracted;
  std::vector<char> matched(model.alternatives.size(), 0);
  for (std::size_t index = 0; index < ENTRIES.size(); ++index) {
    const harness::TestDescription& test = ENTRIES[index];
    if (ignored == IgnoredEntries::Only && !test.ignored) {
      continue;
    }
    const Seen entry = seen(model, test.name, plain_terms);
    for (std::size_t a = 0; a < matched.size(); ++a) {
      matched[a] = static_cast<char>(matched[a] | entry.matched[a]);
    }
    if (entry.subtracted) {
      subtracted.push_back(index);
    }
    const bool hidden = is_build_only(test) || (test.ignored && ignored == IgnoredEntries::Skip);
    if (entry.included && (!hidden || entry.named_in_full) && !is_build_only(test)) {
      runs.push_back(index);
    } else if (entry.included) {
      skips.push_back(index);
    }
  }
  detail::Selection selection;
  std::ranges::set_difference(runs, subtracted, std::back_inserter(selection.run));
  std::ranges::set_difference(skips, subtracted, std::back_inserter(selection.skipped));
  for (std::size_t a = 0; a < model.alternatives.size(); ++a) {
    if (matched[a] == 0) {
      selection.unmatched.push_back(alternative_text(model.alternatives[a]));
    }
  }
  return selection;
}

// ---- The properties ----

std::vector<std::string> patterns_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> patterns;
  std::string current;
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] == 0) {
      patterns.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[k]));
    }
  }
  if (!current.empty()) {
    patterns.push_back(std::move(current));
  }
  return patterns;
}

void require_table_order(const std::vector<std::size_t>& indexes) {
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    require(indexes[k] < ENTRIES.size());
    require(k == 0 || indexes[k - 1] < indexes[k]);
  }
}

bool named_plainly(const Model& model, std::string_view name) {
  return std::ranges::any_of(model.alternatives, [name](const ModelAlternative& alternative) {
    return std::ranges::any_of(alternative, [name](const ModelTerm& term) {
      return !term.excluded && term.plain && term.text == name;
    });
  });
}

void check_selection(const detail::Selection& selection, const Model& model, IgnoredEntries ignored,
                     PlainTerms plain_terms) {
  require_table_order(selection.run);
  require_table_order(selection.skipped);
  for (const std::size_t index : selection.run) {
    const harness::TestDescription& test = ENTRIES[index];
    require(!std::ranges::binary_search(selection.skipped, index));
    require(!is_build_only(test));
    require(ignored != IgnoredEntries::Only || test.ignored);
    if (test.ignored && ignored == IgnoredEntries::Skip) {
      require(named_plainly(model, test.name));
    }
  }
  for (const std::size_t index : selection.skipped) {
    require(ignored != IgnoredEntries::Only || ENTRIES[index].ignored);
  }
  for (const std::string& unmatched : selection.unmatched) {
    require(!unmatched.empty());
  }
  const detail::Selection expected = model_select(model, ignored, plain_terms);
  require(expected.run == selection.run && expected.skipped == selection.skipped &&
          expected.unmatched == selection.unmatched);
}

std::vector<std::size_t> ignored_among(const std::vector<std::size_t>& indexes) {
  std::vector<std::size_t> kept;
  std::ranges::copy_if(indexes, std::back_inserter(kept),
                       [](std::size_t index) { return ENTRIES[index].ignored; });
  return kept;
}

std::vector<std::size_t> taken(const detail::Selection& selection) {
  std::vector<std::size_t> all = selection.run;
  all.insert(all.end(), selection.skipped.begin(), selection.skipped.end());
  std::ranges::sort(all);
  return all;
}

void check_across_modes(const detail::Selection& skip, const detail::Selection& only,
                        const detail::Selection& include) {
  require(std::ranges::includes(include.run, skip.run));
  require(taken(include) == taken(skip));
  require(only.run == ignored_among(include.run));
  require(only.skipped == ignored_among(include.skipped));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> patterns = patterns_of(data, size);
  const std::optional<Model> model = model_of(patterns);
  constexpr std::array MODES{IgnoredEntries::Skip, IgnoredEntries::Only, IgnoredEntries::Include};
  std::optional<std::string> refusal;
  bool accepted = false;
  for (const PlainTerms plain_terms : {PlainTerms::Substring, PlainTerms::WholeName}) {
    std::array<detail::Selection, MODES.size()> selections;
    for (std::size_t m = 0; m < MODES.size(); ++m) {
      auto result = detail::select_tests(table(), patterns, MODES[m], plain_terms);
      if (auto* error = std::get_if<std::string>(&result)) {
        require(!error->empty() && !accepted && (!refusal || refusal == *error));
        require(!model);
        refusal = std::move(*error);
        continue;
      }
      require(!refusal && model);
      accepted = true;
      selections[m] = std::move(std::get<detail::Selection>(result));
      check_selection(selections[m], *model, MODES[m], plain_terms);
    }
    if (!refusal) {
      check_across_modes(selections[0], selections[1], selections[2]);
    }
  }
  return 0;
}
