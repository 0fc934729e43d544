#pragma once

// The words of a ProcessState comparison: each part of the state adds what differs.

#include <string>
#include <utility>

namespace quillmere_test_harness::detail {

class StateChanges {
 public:
  void add(const std::string& change) { text_ += (text_.empty() ? "" : "; ") + change; }
  [[nodiscard]] bool empty() const { return text_.empty(); }
  // "rounding upward (was to nearest); umask 077 (was 022)".
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace quillmere_test_harness::detail
