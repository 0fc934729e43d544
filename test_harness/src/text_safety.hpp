#pragma once

// Texts that come from tests (messages, exception texts, captured output) may hold anything.
// Before they reach the terminal or the XML they are made safe: invalid UTF-8 becomes U+FFFD,
// and control characters other than newline and tab are written as visible escapes, so that no
// test can move the cursor, recolour the terminal or break the XML's well-formedness.

#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

// Valid UTF-8 with C0 controls (but '\n' and '\t'), DEL and C1 controls written as "\x1b" or
// "\u0085"; invalid sequences (overlong, surrogates, past U+10FFFF, cut short) as U+FFFD.
std::string safe_text(std::string_view text);

}  // namespace quillmere_test_harness::detail
