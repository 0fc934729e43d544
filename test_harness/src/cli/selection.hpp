#pragma once

// Which entries of a table a run selects, by the patterns of the command line.
//
// A pattern is a list of alternatives separated by ','; an alternative is a list of terms
// separated by spaces; a term is a name or a part of one, possibly with '*' wildcards, and '~'
// before it excludes what it matches. '\' makes the next character plain. A term with a
// wildcard matches whole names; one without matches any name that holds it, or with --exact
// only the name it is. Names are matched case for case.
//
// An alternative that includes selects the entries that all of its terms hold for: 'a* ~*b*' is
// a* but not *b*. An alternative of exclusions alone, whether it is an argument of its own or
// one alternative among others, subtracts every entry its terms match from the union of the
// alternatives that include, whatever the order of the arguments, or from every entry when no
// alternative includes: 'a*' '~*b*' and '~*b*' 'a*' are both a* but not *b*, and '~*b*' alone is
// every entry but *b*. An alternative that neither selects nor excludes an entry the run looks
// at (with --ignored, the ignored ones alone) is reported unmatched.
//
// Entries marked ignored or build only are hidden: a term selects one only by being its full
// name, without a wildcard (with --ignored or --include-ignored the ignored ones are visible).
// Build-only entries are never run: when selected they are reported as skipped. Hidden entries
// that a pattern would have selected, were they visible (by a wildcard or by a part of their
// name), are reported as skipped too.

#include "command_line.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quillmere_test_harness::detail {

struct Selection {
  std::vector<std::size_t> run;        // table indexes, in table order
  std::vector<std::size_t> skipped;    // table indexes, in table order
  std::vector<std::string> unmatched;  // alternatives that matched no entry at all
};

// The selection, or the reason a pattern cannot be used (an empty one, a lone ',' or '~', one
// that ends in an escape).
std::variant<Selection, std::string> select_tests(std::span<const TestDescription* const> tests,
                                                  const std::vector<std::string>& patterns,
                                                  IgnoredEntries ignored, PlainTerms plain_terms);

// `order` shuffled by `seed`: the same order for a seed on every platform.
std::vector<std::size_t> shuffled(std::vector<std::size_t> order, std::uint64_t seed);

// Why a hidden entry is skipped: its ignore reason, "ignored", or "built only: not run".
std::string skip_reason(const TestDescription& test);

}  // namespace quillmere_test_harness::detail
