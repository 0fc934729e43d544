#pragma once

// Where a report's text goes: a descriptor, and whether every write reached it. The first
// write that fails is said on stderr, nothing more is written there, and the run then ends
// with a failure status.

#include "error_line.hpp"
#include "platform.hpp"

#include <quillmere_test_harness/exit_status.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere_test_harness::detail {

// Writes a listing or the help to stdout: EXIT_ALL_PASSED, or the failure status after saying
// why `what` could not be written.
inline int write_out(std::string_view text, std::string_view what) {
  if (write_all(STANDARD_OUTPUT, text)) {
    return EXIT_ALL_PASSED;
  }
  say_error(std::string{what} + " could not be written: " + errno_text());
  return EXIT_FAILURE_STATUS;
}

class ReportOutput {
 public:
  // A best-effort output (notes) never fails the run.
  enum class Need : std::uint8_t { Required, BestEffort };
  ReportOutput(int fd, std::string what, Need need = Need::Required)
      : fd_(fd), what_(std::move(what)), need_(need) {}
  void write(std::string_view text) {
    if (ok_ && !write_all(fd_, text) && need_ == Need::Required) {
      say_error(what_ + " could not be written: " + errno_text());
      ok_ = false;
    }
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  int fd_;
  std::string what_;
  Need need_;
  bool ok_ = true;
};

}  // namespace quillmere_test_harness::detail
