/*
 * Builds the failure words for the children a test forked that came back into the harness, naming
 * each pid; a pid of 0, which take_returned_children records past its slots, is shown as
 * "unknown".
 */
#include "returning_children.hpp"

namespace quillmere_test_harness::detail {

std::string returned_children_words(const std::vector<int>& pids) {
  std::string words = pids.size() == 1
                          ? "a child the test forked returned"
                          : std::to_string(pids.size()) + " children the test forked returned";
  words += " from the test into the harness, which ended ";
  words += pids.size() == 1 ? "it: " : "them: ";
  for (std::size_t k = 0; k < pids.size(); ++k) {
    words += (k == 0 ? "pid " : ", pid ") + (pids[k] != 0 ? std::to_string(pids[k]) : "unknown");
  }
  return words;
}

}  // namespace quillmere_test_harness::detail
