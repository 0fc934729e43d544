#pragma once

// The part of a capture file that one test wrote, read the same way on every system: from where
// the test before it stopped to where it ended (or the file's end), at most SHOWN_TEXT_LIMIT of
// it as reports show it, with a note of what was left out. Only the two worker_process files
// include this.

#include "text_safety.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere_test_harness::detail {

struct CaptureSlice {
  std::uint64_t begin = 0;
  std::uint64_t size = 0;  // 0: nothing to read
};

// The bytes from `begin` to `end` (nothing: to the end) of a file of `file_size` bytes.
inline CaptureSlice capture_slice(std::uint64_t begin, std::optional<std::uint64_t> end,
                                  std::uint64_t file_size) {
  const std::uint64_t stop = std::min(end.value_or(file_size), file_size);
  return stop <= begin ? CaptureSlice{} : CaptureSlice{begin, stop - begin};
}

// The slice's text by read_at(offset, destination, count), which returns the bytes it read (0
// or less when it can read no more).
template <typename ReadAt>
std::string read_capture_slice(CaptureSlice slice, ReadAt read_at) {
  std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(slice.size, SHOWN_TEXT_LIMIT)),
                   '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const auto n = read_at(slice.begin + got, text.data() + got, text.size() - got);
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  if (slice.size > got) {
    text += not_shown_note(slice.size - got);
  }
  // The limit holds for the safe text a report shows, which escapes make longer.
  cut_to_shown_limit(text);
  return text;
}

}  // namespace quillmere_test_harness::detail
