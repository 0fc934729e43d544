#pragma once

// The environment variables, taken cheaply enough to compare after every test: their entries in
// the C runtime's order, each ended by '\0', in one string. They are compared by name.

#include "state_changes.hpp"

#include <string>

namespace quillmere_test_harness::detail {

class EnvironmentState {
 public:
  static EnvironmentState current();

  // For each variable that differs in `now`: "environment variable NAME set to 'x' (was
  // unset)", "... unset (was 'x')" or "... set to 'y' (was 'x')".
  void describe_changes(const EnvironmentState& now, StateChanges& changes) const;

  // Sets back, or removes, each variable that differs in the process now.
  void restore() const;

  // Whether the C runtime's entries read as these, in order: no copy, no allocation.
  [[nodiscard]] bool unchanged_now() const;

 private:
  std::string entries_;
};

}  // namespace quillmere_test_harness::detail
