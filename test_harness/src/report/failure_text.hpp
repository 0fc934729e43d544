#pragma once

// A try's failures as plain lines, each at its position ("file:line: message", then the
// equality and the details), and the count of those the bound left out: the text of a JUnit
// failure element, and what a JSON reader finds after a failed test's output.

#include "run_record.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

std::string failures_text(const std::vector<Failure>& failures, std::uint64_t not_shown);

}  // namespace quillmere_test_harness::detail
