#pragma once

// The files a build system's test runner looks at after the run (test_environment.hpp).

#include <optional>
#include <string>

namespace quillmere_test_harness::detail {

// Touched, as the runner asks, to say that the run took its share; nothing when it cannot be.
void touch_shard_status_file(const std::string& path);

// Made as the run starts its tests; nothing, or why it cannot be made.
std::optional<std::string> make_premature_exit_file(const std::string& path);

// Removed (when named) as the run ends with its verdicts: a runner that still finds it knows
// the run died.
void remove_premature_exit_file(const std::string& path);

}  // namespace quillmere_test_harness::detail
