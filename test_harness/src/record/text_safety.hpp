#pragma once

// Texts that come from tests (messages, exception texts, captured output) may hold anything.
// Before they reach the terminal or the XML they are made safe: invalid UTF-8 becomes U+FFFD,
// and every character that a terminal acts on or that XML 1.0 forbids (control characters
// other than newline and tab, DEL, C1 controls, and the non-characters U+FFFE and U+FFFF) is
// written as a visible escape, so that no test can move the cursor, recolour the terminal or
// break the XML's well-formedness; every report shows the same escapes. And they are cut to a
// bound, measured on the safe text a report shows, so that no test can make a report too big
// to read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

// The most a report shows of one text from a test: a captured stream, a failure's message, its
// details, its file, its equality's expression; in bytes of its safe text.
inline constexpr std::size_t SHOWN_TEXT_LIMIT = std::size_t{1} << 20U;

// The longest note not_shown_note() writes: "\n[" and 20 digits and " more bytes not shown]\n".
inline constexpr std::size_t NOT_SHOWN_NOTE_MAX = 45;

// What stands for the `hidden` bytes past the limit: "\n[N more bytes not shown]\n".
std::string not_shown_note(std::uint64_t hidden);

// The size of safe_text(text), without making it.
std::size_t shown_size(std::string_view text);

// Cuts `text` when its safe text is longer than `limit`: to its longest start whose safe text
// fits in `limit` (a character is kept whole or not at all), followed by the note of the bytes
// left out. A text this cut is left as it is by a second cut to the same or a larger limit; cut
// again to a smaller one, its note counts the bytes of both cuts.
void cut_to_shown_limit(std::string& text, std::size_t limit = SHOWN_TEXT_LIMIT);

// The same cut of a text of any size, copying only what it keeps.
std::string shown_part(std::string_view text, std::size_t limit = SHOWN_TEXT_LIMIT);

// The same cut of the texts `parts` one after another, copying only what it keeps.
std::string shown_join(std::span<const std::string_view> parts,
                       std::size_t limit = SHOWN_TEXT_LIMIT);

// Valid UTF-8 with C0 controls (but '\n' and '\t'), DEL, C1 controls and the non-characters
// U+FFFE and U+FFFF written as "\x1b", "\u0085" or "\ufffe"; invalid sequences (overlong,
// surrogates, past U+10FFFF, cut short) as U+FFFD. What it leaves is text that XML 1.0 allows.
std::string safe_text(std::string_view text);

}  // namespace quillmere_test_harness::detail
