#pragma once

// Texts that come from tests (messages, exception texts, captured output) may hold anything.
// Before they reach the terminal or the XML they are made safe: invalid UTF-8 becomes U+FFFD,
// and control characters other than newline and tab are written as visible escapes, so that no
// test can move the cursor, recolour the terminal or break the XML's well-formedness. And they
// are cut to a bound, so that no test can make a report too big to read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

// The most a report shows of one text from a test: a captured stream, a failure's message, its
// details.
inline constexpr std::size_t SHOWN_TEXT_LIMIT = std::size_t{1} << 20U;

// What stands for the `hidden` bytes past the limit: "\n[N more bytes not shown]\n".
std::string not_shown_note(std::uint64_t hidden);

// Cuts `text` to its first SHOWN_TEXT_LIMIT bytes followed by the note, when it is longer.
void cut_to_shown_limit(std::string& text);

// Valid UTF-8 with C0 controls (but '\n' and '\t'), DEL and C1 controls written as "\x1b" or
// "\u0085"; invalid sequences (overlong, surrogates, past U+10FFFF, cut short) as U+FFFD.
std::string safe_text(std::string_view text);

}  // namespace quillmere_test_harness::detail
