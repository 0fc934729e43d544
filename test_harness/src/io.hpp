#pragma once

// Plain descriptor I/O for the harness: whole writes and reads that survive interruptions.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

// Writes all of `text`; false (errno set) when the descriptor refuses it.
bool write_all(int fd, std::string_view text) noexcept;

// Reads exactly `size` bytes; false at end of file or on an error. This and read_capture exist
// where fork does (not on Windows).
bool read_exact(int fd, void* buffer, std::size_t size) noexcept;

// What a test wrote to a capture file (from its start, at most 1 MiB, with a note of what was
// left out); empty for fd -1.
std::string read_capture(int fd);

// strerror(errno), or "write error" when errno says nothing.
std::string errno_text();

}  // namespace quillmere_test_harness::detail
