#pragma once

// A table entry for the harness's tests of its own pieces: a name and what hides it, the rest
// fixed, its function passing.

#include <quillmere_test_harness/test_description.hpp>

#include <optional>
#include <string_view>

namespace quillmere_test_harness::tests {

inline TestOutcome passing_function() {
  return TestOutcome::success();
}

constexpr TestDescription table_entry(std::string_view name, bool ignored = false,
                                      bool build_only = false) {
  return TestDescription{.name = name,
                         .ignored = ignored,
                         .ignore_reason = std::nullopt,
                         .source_file = "t.cpp",
                         .start_line = 1,
                         .start_column = 1,
                         .end_line = 1,
                         .end_column = 2,
                         .expected_failure = ExpectedFailure::none(),
                         .build_failure_test = false,
                         .build_only = build_only,
                         .kind = TestKind::Unit,
                         .function = passing_function};
}

}  // namespace quillmere_test_harness::tests
