#include "returning_children.hpp"

namespace quillmere_test_harness::detail {

// No fork: no child comes back.
void watch_for_returning_children() noexcept {}
long calling_process() noexcept {
  return 0;
}
void end_if_a_returned_child(long /*caller*/) noexcept {}
std::vector<int> take_returned_children() {
  return {};
}

}  // namespace quillmere_test_harness::detail
