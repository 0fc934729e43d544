#pragma once

// The listing of the selected tests: "All available test cases:" (or "Matching test cases:"),
// each name, with -v high its file:line:column, then the count; or the bare names alone.

#include "command_line.hpp"
#include "selection.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <span>
#include <string>

namespace quillmere_test_harness::detail {

std::string listing(std::span<const TestDescription* const> tests, const Selection& selection,
                    const Options& options);

}  // namespace quillmere_test_harness::detail
