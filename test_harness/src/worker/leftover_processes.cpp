#include "leftover_processes.hpp"

namespace quillmere_test_harness::detail {

std::string leftover_words(const std::vector<Leftover>& leftovers) {
  std::string words = "the test left " + std::to_string(leftovers.size()) +
                      (leftovers.size() == 1 ? " process" : " processes") + " running: ";
  for (std::size_t k = 0; k < leftovers.size(); ++k) {
    words += (k == 0 ? "pid " : ", pid ") + std::to_string(leftovers[k].pid) +
             (leftovers[k].killed ? " (killed)" : " (could not be killed)");
  }
  return words;
}

}  // namespace quillmere_test_harness::detail
