/*
 * Descriptor I/O that retries after EINTR. write_all loops until every byte is written and
 * read_exact until the asked count has arrived. read_capture reads a capture file by position,
 * from offset 0, up to 1 MiB. read_exact and read_capture are built only off Windows.
 */
#include "io.hpp"

#include <cerrno>
#include <cstring>

#include <algorithm>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmere_test_harness::detail {

bool write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
#if defined(_WIN32)
    // The C runtime's _write takes an unsigned count: a gigabyte at a time.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1U << 30U));
    const int written = ::_write(fd, text.data(), chunk);
#else
    const ssize_t written = ::write(fd, text.data(), text.size());
#endif
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // A short write drops only what went out, and the loop sends the rest: 10 bytes written of 25
    // leaves 15.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

#if !defined(_WIN32)  // the supervisor's and the worker's, which exist only where fork does
bool read_exact(int fd, void* buffer, std::size_t size) noexcept {
  auto* bytes = static_cast<char*>(buffer);
  while (size != 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A read of 0 bytes is the end of the file before `size` bytes arrived, so it fails just as an
    // error does.
    if (got <= 0) {
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string read_capture(int fd) {
  constexpr std::size_t LIMIT = std::size_t{1} << 20U;
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) {
    return {};
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  std::string text(std::min(size, LIMIT), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    // pread reads at an explicit offset, so the descriptor's own file position is neither used nor
    // moved.
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  // A 3 MiB file keeps 1048576 bytes and notes 2097152 more; a pread that stops early adds its
  // shortfall to the note.
  if (size > got) {
    text += "\n[" + std::to_string(size - got) + " more bytes not shown]\n";
  }
  return text;
}
#endif

std::string errno_text() {
  // errno is read when this is called, so it must be called before anything else can change it.
  return errno != 0 ? std::strerror(errno) : "write error";
}

}  // namespace quillmere_test_harness::detail
