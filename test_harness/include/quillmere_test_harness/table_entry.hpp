#pragma once

// Entries for tables whose position is where the entry is written, not a named function:
// helper suites and the harness's own self-tests.

#include <quillmere_test_harness/test_description.hpp>

namespace quillmere_test_harness {

constexpr TestDescription unit_test(std::string_view name, TestFunction function,
                                    const char* file = __builtin_FILE(),
                                    int line = __builtin_LINE()) noexcept {
  const auto at = static_cast<std::uint64_t>(line);
  return TestDescription{.name = name,
                         .ignored = false,
                         .ignore_reason = std::nullopt,
                         .source_file = file,
                         .start_line = at,
                         .start_column = 1,
                         .end_line = at,
                         .end_column = 1,
                         .expected_failure = ExpectedFailure::none(),
                         .build_failure_test = false,
                         .build_only = false,
                         .kind = TestKind::Unit,
                         .function = function};
}

// True when the names stand in strictly ascending byte order (so they are also unique).
template <typename Table>
constexpr bool names_strictly_ascending(const Table& table) noexcept {
  for (std::size_t k = 1; k < table.size(); ++k) {
    if (!(table[k - 1]->name < table[k]->name)) {
      return false;
    }
  }
  return true;
}

}  // namespace quillmere_test_harness
