/*
 * Parses the command line's patterns into alternatives of terms, then walks the table once. For
 * each entry it decides whether the entry runs, is reported skipped, or is left out, and it
 * records which alternatives took or excluded anything. parse_pattern splits one argument into
 * alternatives, and parse_patterns names each one and marks those made of exclusions alone. take
 * judges an including alternative against one entry, and matches tests one term against one name.
 * shuffled and skip_reason serve the run once the selection is made.
 */
#include "selection.hpp"

#include <algorithm>
#include <optional>

namespace quillmere_test_harness::detail {
namespace {

// One term: its text with escapes removed, and for each character whether it is a wildcard.
struct Term {
  bool excluded = false;
  std::string text;
  // Holds one flag per character of text, in step with it; only an unescaped '*' is true.
  std::vector<bool> wildcard;
  bool has_wildcard = false;
};

using Alternative = std::vector<Term>;

// The term's excluded flag is not looked at here; callers decide what a hit means.
bool matches(const Term& term, std::string_view name, PlainTerms plain_terms) {
  if (!term.has_wildcard) {
    // Without a wildcard, "slope" hits "height::slope_x" as a substring, but under WholeName only
    // the exact name.
    return plain_terms == PlainTerms::WholeName ? name == term.text
                                                : name.find(term.text) != std::string_view::npos;
  }
  // Greedy wildcard matching with one back-track point: linear for patterns like "a*b*c".
  std::size_t t = 0;
  std::size_t n = 0;
  std::optional<std::size_t> star;
  std::size_t star_name = 0;
  // A wildcard term is anchored at both ends. Trace "a*c" on "abc": 'a' matches; '*' is noted at
  // t=1 with n=1; 'c' misses 'b', so the star takes 'b' and n=2; 'c' matches; then t reaches 3,
  // the end, so it is a match.
  while (n < name.size()) {
    if (t < term.text.size() && term.wildcard[t]) {
      star = t++;
      star_name = n;
    } else if (t < term.text.size() && term.text[t] == name[n]) {
      ++t;
      ++n;
    } else if (star) {
      // Back-track: the last star swallows one more name character, and matching resumes just
      // after it.
      t = *star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest of the name.
  while (t < term.text.size() && term.wildcard[t]) {
    ++t;
  }
  return t == term.text.size();
}

std::variant<std::vector<Alternative>, std::string> parse_pattern(std::string_view pattern) {
  std::string quoted{"'"};
  quoted.append(pattern).push_back('\'');
  if (pattern.empty()) {
    // Refused before parsing, so an empty argument never reaches the loop.
    return "the pattern " + quoted + " is empty: it would select every test";
  }
  std::vector<Alternative> alternatives(1);
  Term term;
  bool term_started = false;
  // A term that was started but has no text held only the leading '~'.
  const auto end_term = [&]() -> std::optional<std::string> {
    if (term_started) {
      if (term.text.empty()) {
        return "the pattern " + quoted + " holds a lone '~'";
      }
      alternatives.back().push_back(std::move(term));
    }
    term = Term{};
    term_started = false;
    return std::nullopt;
  };
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const char c = pattern[k];
    // Spaces and commas both end a term. A comma opens a new alternative, but only when the
    // current one has a term, so ",a" and "a,,b" are refused.
    if (c == ',' || c == ' ') {
      if (auto error = end_term()) {
        return *error;
      }
      if (c == ',') {
        if (alternatives.back().empty()) {
          return "the pattern " + quoted + " holds an empty alternative";
        }
        alternatives.emplace_back();
      }
    } else if (c == '~' && !term_started) {
      term.excluded = true;
      term_started = true;
    } else if (c == '\\') {
      if (k + 1 == pattern.size()) {
        return "the pattern " + quoted + " ends in an escape";
      }
      term.text += pattern[++k];
      term.wildcard.push_back(false);
      term_started = true;
    } else {
      term.text += c;
      term.wildcard.push_back(c == '*');
      term.has_wildcard = term.has_wildcard || c == '*';
      term_started = true;
    }
  }
  if (auto error = end_term()) {
    return *error;
  }
  // Catches a trailing ',' and a pattern made only of spaces.
  if (alternatives.back().empty()) {
    return "the pattern " + quoted + " holds an empty alternative";
  }
  return alternatives;
}

// How an alternative that includes takes an entry: not at all, to run it, or as a hidden entry
// it would have taken were it visible (reported as skipped).
enum class Take : std::uint8_t { No, Yes, WouldIfVisible };

Take take(const Alternative& alternative, const TestDescription& test, bool hidden,
          PlainTerms plain_terms) {
  bool by_full_name = false;
  for (const Term& term : alternative) {
    const bool hit = matches(term, test.name, plain_terms);
    // Either an including term missed or an excluding term hit: the whole alternative declines the
    // entry.
    if (hit == term.excluded) {
      return Take::No;
    }
    // Only an including term with no wildcard whose text is the entire name counts as naming the
    // entry.
    by_full_name = by_full_name || (!term.excluded && !term.has_wildcard && term.text == test.name);
  }
  // A hidden entry is taken to run only when some term names it in full; otherwise it is merely
  // reported skipped.
  return !hidden || by_full_name ? Take::Yes : Take::WouldIfVisible;
}

// One alternative of the command line: as an unmatched one is shown, its terms, and whether
// they are exclusions alone, which subtract from the whole selection.
struct NamedAlternative {
  std::string text;
  Alternative terms;
  bool subtracts = false;
};

// Rebuilt from the parsed terms, so escapes are not restored: 'a\*b' is reported as 'a*b'.
std::string alternative_text(const Alternative& alternative) {
  std::string text;
  for (const Term& term : alternative) {
    if (!text.empty()) {
      text.push_back(' ');
    }
    if (term.excluded) {
      text.push_back('~');
    }
    text.append(term.text);
  }
  return text;
}

std::variant<std::vector<NamedAlternative>, std::string> parse_patterns(
    const std::vector<std::string>& patterns) {
  std::vector<NamedAlternative> parsed;
  for (const std::string& pattern : patterns) {
    auto alternatives = parse_pattern(pattern);
    if (auto* error = std::get_if<std::string>(&alternatives)) {
      return std::move(*error);
    }
    for (Alternative& alternative : std::get<std::vector<Alternative>>(alternatives)) {
      // An alternative of exclusions alone is marked here so select_tests subtracts it from the
      // union instead of intersecting within it.
      const bool subtracts =
          std::ranges::all_of(alternative, [](const Term& term) { return term.excluded; });
      std::string text = alternative_text(alternative);
      parsed.push_back(NamedAlternative{std::move(text), std::move(alternative), subtracts});
    }
  }
  return parsed;
}

bool is_build_only(const TestDescription& test) {
  return test.build_only || test.build_failure_test;
}

}  // namespace

// Build-only status outranks any ignore reason.
std::string skip_reason(const TestDescription& test) {
  if (is_build_only(test)) {
    return "built only: not run";
  }
  return test.ignore_reason ? std::string{*test.ignore_reason} : "ignored";
}

std::variant<Selection, std::string> select_tests(std::span<const TestDescription* const> tests,
                                                  const std::vector<std::string>& patterns,
                                                  IgnoredEntries ignored, PlainTerms plain_terms) {
  auto parsed = parse_patterns(patterns);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    return std::move(*error);
  }
  const std::vector<NamedAlternative>& alternatives =
      std::get<std::vector<NamedAlternative>>(parsed);
  // With no patterns there are no alternatives, so every visible entry runs and every hidden one
  // is reported skipped.
  const bool any_includes = !std::ranges::all_of(alternatives, &NamedAlternative::subtracts);

  Selection selection;
  std::vector<bool> matched(alternatives.size(), false);
  for (std::size_t index = 0; index < tests.size(); ++index) {
    const TestDescription& test = *tests[index];
    // With --ignored, other entries are not looked at, so they can neither be selected nor mark an
    // alternative as matched.
    if (ignored == IgnoredEntries::Only && !test.ignored) {
      continue;
    }
    const bool hidden = is_build_only(test) || (test.ignored && ignored == IgnoredEntries::Skip);
    // When only subtracting alternatives exist, an entry starts out taken, as if everything were
    // selected.
    Take taken = any_includes ? Take::No : hidden ? Take::WouldIfVisible : Take::Yes;
    bool subtracted = false;
    // The loop keeps going after a subtraction so that every alternative's matched flag sees every
    // entry.
    for (std::size_t a = 0; a < alternatives.size(); ++a) {
      const NamedAlternative& alternative = alternatives[a];
      if (alternative.subtracts) {
        // Every term is an exclusion: the alternative takes away what any of them names.
        const bool hit = std::ranges::any_of(alternative.terms, [&](const Term& term) {
          return matches(term, test.name, plain_terms);
        });
        matched[a] = matched[a] || hit;
        subtracted = subtracted || hit;
        continue;
      }
      const Take here = take(alternative.terms, test, hidden, plain_terms);
      if (here != Take::No) {
        matched[a] = true;
        // Once one alternative takes the entry to run, a later WouldIfVisible cannot lower that.
        if (taken != Take::Yes) {
          taken = here;
        }
      }
    }
    if (subtracted || taken == Take::No) {
      continue;
    }
    // A build-only entry named in full still goes to skipped: such entries are never run.
    if (taken == Take::Yes && !is_build_only(test)) {
      selection.run.push_back(index);
    } else {
      selection.skipped.push_back(index);
    }
  }
  // Unmatched alternatives are reported in the order they were parsed across all patterns.
  for (std::size_t a = 0; a < alternatives.size(); ++a) {
    if (!matched[a]) {
      selection.unmatched.push_back(alternatives[a].text);
    }
  }
  return selection;
}

// Our own generator and shuffle: the standard library's distributions differ between
// implementations.
std::vector<std::size_t> shuffled(std::vector<std::size_t> order, std::uint64_t seed) {
  // A Fisher-Yates shuffle from the back: each slot k-1 swaps with one drawn from 0 to k-1. An
  // order of zero or one index comes back unchanged.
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

}  // namespace quillmere_test_harness::detail
