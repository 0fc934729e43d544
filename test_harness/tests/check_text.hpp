#pragma once

// The harness's own tests' check of a whole text, showing both texts when they differ.

#include <quillmere_test_harness/checks.hpp>

#include <string>
#include <string_view>

namespace quillmere_test_harness::tests {

inline void check_text(const std::string& got, std::string_view expected,
                       SourcePosition caller = SourcePosition::current()) {
  const CallSite site{caller};
  const CaseScope texts{"got \"" + got + "\", expected \"" + std::string{expected} + "\""};
  check(got == expected, "the text is the expected one");
}

}  // namespace quillmere_test_harness::tests
