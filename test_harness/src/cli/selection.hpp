#pragma once

// Which entries of a table a run selects, by the patterns of the command line.
//
// A pattern is a list of alternatives separated by ',', each a list of terms separated by
// spaces that must all hold; a term is a name, possibly with '*' wildcards, and '~' before it
// excludes what it matches. An alternative of exclusions alone starts from every entry. '\'
// makes the next character plain. Names are matched case for case, whole.
//
// Entries marked ignored or build only are hidden: a wildcard never selects them and a plain
// name does (with --ignored or --include-ignored the ignored ones are visible). Build-only
// entries are never run: when selected they are reported as skipped. Hidden entries that a
// pattern would have selected, were they visible, are reported as skipped too.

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
                                                  IgnoredEntries ignored);

// `order` shuffled by `seed`: the same order for a seed on every platform.
std::vector<std::size_t> shuffled(std::vector<std::size_t> order, std::uint64_t seed);

// Why a hidden entry is skipped: its ignore reason, "ignored", or "built only: not run".
std::string skip_reason(const TestDescription& test);

}  // namespace quillmere_test_harness::detail
