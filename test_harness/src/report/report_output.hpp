#pragma once

// Where a report's text goes: a descriptor, and whether every write reached it. The first
// write that fails is said on stderr, nothing more is written there, and the run then ends
// with a failure status. Writes may be held and let go together (HeldWrites).

#include "error_line.hpp"
#include "platform.hpp"

#include <quillmere_test_harness/exit_status.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

class HeldWrites;

class ReportOutput {
 public:
  // A best-effort output (notes) never fails the run.
  enum class Need : std::uint8_t { Required, BestEffort };
  ReportOutput(int fd, std::string what, Need need = Need::Required)
      : fd_(fd), what_(std::move(what)), need_(need) {}
  // Written now, or kept in the HeldWrites that holds this output's writes.
  void write(std::string_view text);
  [[nodiscard]] bool ok() const { return ok_; }
  void hold_in(HeldWrites* held) { held_ = held; }

 private:
  friend class HeldWrites;
  void write_now(std::string_view text) {
    if (ok_ && !write_all(fd_, text) && need_ == Need::Required) {
      say_error(what_ + " could not be written: " + errno_text());
      ok_ = false;
    }
  }

  int fd_;
  std::string what_;
  Need need_;
  bool ok_ = true;
  HeldWrites* held_ = nullptr;
};

// The writes of several outputs, kept in the order they were made until the run lets them go:
// while workers run the tests, one write a wake of the dispatcher, where each test's line took
// its own. What goes to stdout and to stderr keeps its order.
class HeldWrites {
 public:
  void hold(ReportOutput& output, std::string_view text) {
    if (held_.empty() || held_.back().output != &output) {
      held_.push_back(Held{&output, std::string{}});
    }
    held_.back().text += text;
  }
  void write_all_held() {
    for (Held& held : held_) {
      held.output->write_now(held.text);
    }
    held_.clear();
  }

 private:
  struct Held {
    ReportOutput* output;
    std::string text;
  };
  std::vector<Held> held_;
};

inline void ReportOutput::write(std::string_view text) {
  if (held_ != nullptr) {
    held_->hold(*this, text);
  } else {
    write_now(text);
  }
}

}  // namespace quillmere_test_harness::detail
