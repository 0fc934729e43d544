#include "io.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace quillmere_test_harness::detail {

bool write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool read_exact(int fd, void* buffer, std::size_t size) noexcept {
  auto* bytes = static_cast<char*>(buffer);
  while (size != 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::string errno_text() {
  return errno != 0 ? std::strerror(errno) : "write error";
}

}  // namespace quillmere_test_harness::detail
