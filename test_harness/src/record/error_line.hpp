#pragma once

// The run's own errors on stderr, apart from any report.

#include "platform.hpp"
#include "text_safety.hpp"

#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

// "error: <message>" on stderr, made safe for the terminal.
inline void say_error(std::string_view message) {
  static_cast<void>(write_all(STANDARD_ERROR, "error: " + safe_text(message) + '\n'));
}

}  // namespace quillmere_test_harness::detail
