/*
 * Joins a try's failures into plain lines: each failure's position and message, then its equality
 * and details, with the bound's not-shown count last. Unlike the console text, nothing here is
 * passed through safe_text, indented or shown in hex.
 */
#include "failure_text.hpp"

#include "report_bounds.hpp"

namespace quillmere_test_harness::detail {

std::string failures_text(const std::vector<Failure>& failures, std::uint64_t not_shown) {
  std::string text;
  for (const Failure& failure : failures) {
    text += failure.file + ':' + std::to_string(failure.line) + ": " + failure.message + '\n';
    if (failure.equality) {
      text += "failed equality: " + failure.equality->expression +
              "\nleft:  " + std::to_string(failure.equality->left) +
              "\nright: " + std::to_string(failure.equality->right) + '\n';
    }
    if (!failure.details.empty()) {
      text += failure.details + '\n';
    }
  }
  if (not_shown != 0) {
    text += not_shown_words(not_shown, "failures") + '\n';
  }
  return text;
}

}  // namespace quillmere_test_harness::detail
