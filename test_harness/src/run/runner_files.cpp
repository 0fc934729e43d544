/*
 * Creates and removes the marker files a test runner checks after the run; only making the
 * premature-exit file reports a failure.
 */
#include "runner_files.hpp"

#include "platform.hpp"

#include <cstdio>

namespace quillmere_test_harness::detail {

void touch_shard_status_file(const std::string& path) {
  // Mode "a" creates a missing file without truncating an existing one, and a failure to open it
  // is ignored.
  if (std::FILE* const file = std::fopen(path.c_str(), "a")) {
    static_cast<void>(std::fclose(file));
  }
}

std::optional<std::string> make_premature_exit_file(const std::string& path) {
  std::FILE* const file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    return "cannot make TEST_PREMATURE_EXIT_FILE '" + path + "': " + errno_text();
  }
  static_cast<void>(std::fclose(file));
  return std::nullopt;
}

void remove_premature_exit_file(const std::string& path) {
  if (!path.empty()) {
    static_cast<void>(std::remove(path.c_str()));
  }
}

}  // namespace quillmere_test_harness::detail
