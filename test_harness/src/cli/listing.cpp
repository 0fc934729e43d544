/*
 * Builds the text of --list-tests or --list-test-names-only from the run indexes of a selection,
 * in their order. Skipped entries are neither listed nor counted.
 */
#include "listing.hpp"

namespace quillmere_test_harness::detail {

std::string listing(std::span<const TestDescription* const> tests, const Selection& selection,
                    const Options& options) {
  std::string out;
  if (options.list_names_only) {
    for (const std::size_t index : selection.run) {
      out += std::string{tests[index]->name} + '\n';
    }
    return out;
  }
  // The heading depends only on whether any pattern was given, even when the patterns happen to
  // take every entry.
  out = options.patterns.empty() ? "All available test cases:\n" : "Matching test cases:\n";
  for (const std::size_t index : selection.run) {
    const TestDescription& test = *tests[index];
    out += "  " + std::string{test.name} + '\n';
    if (options.verbosity == Verbosity::High) {
      out += "    " + std::string{test.source_file} + ':' + std::to_string(test.start_line) + ':' +
             std::to_string(test.start_column) + '\n';
    }
  }
  const std::size_t n = selection.run.size();
  // The count is of listed entries: one gives "1 test case", any other number "test cases".
  return out + '\n' + std::to_string(n) + (n == 1 ? " test case\n" : " test cases\n");
}

}  // namespace quillmere_test_harness::detail
