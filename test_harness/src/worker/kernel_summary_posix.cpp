#include "kernel_summary.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#if defined(__linux__)
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace quillmere_test_harness::detail {

#if defined(__linux__)
namespace {

// A /proc file kept open and read again from its start: one call a read. It names the process
// (and thread) that opened it, so a fork forgets it and another thread opens its own.
class ProcFile {
 public:
  explicit ProcFile(const char* path) : path_(path) {}

  // Its text, or nothing when it cannot be read.
  std::optional<std::string_view> read() noexcept {
    if (given_up_) {
      return std::nullopt;
    }
    if (fd_ < 0 || pthread_equal(opener_, ::pthread_self()) == 0) {
      reopen();
    }
    if (fd_ < 0) {
      given_up_ = true;  // no such file here
      return std::nullopt;
    }
    const ssize_t got = ::pread(fd_, text_.data(), text_.size(), 0);
    if (got <= 0 || static_cast<std::size_t>(got) == text_.size()) {
      give_up();
      return std::nullopt;
    }
    return std::string_view{text_.data(), static_cast<std::size_t>(got)};
  }

  // For the rest of the process the calls it stands for serve. The descriptor is left open: a
  // test may have closed it, and its number may be a file of the test's now.
  void give_up() noexcept {
    fd_ = -1;
    given_up_ = true;
  }

  // In a child just forked: the file names its parent.
  void forget() noexcept {
    if (fd_ >= 0) {
      static_cast<void>(::close(fd_));
      fd_ = -1;
    }
  }

 private:
  void reopen() noexcept {
    forget();
    fd_ = ::open(path_, O_RDONLY | O_CLOEXEC);
    opener_ = ::pthread_self();
  }

  const char* path_;
  int fd_ = -1;
  bool given_up_ = false;
  pthread_t opener_{};
  std::array<char, 8192> text_{};
};

ProcFile status_file{"/proc/thread-self/status"};
ProcFile limits_file{"/proc/self/limits"};

void forget_files() noexcept {
  status_file.forget();
  limits_file.forget();
}

// Registered at the first read: a child forked after it reads its own files.
bool files_forgotten_on_fork() noexcept {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, forget_files) == 0;
  return registered;
}

// The field after `key` at the start of a line: "SigIgn:\t0000000000001000".
std::optional<std::string_view> field(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.substr(0, key.size()) == key) {
      std::string_view value = line.substr(key.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      return value;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> number(std::string_view digits, unsigned base) {
  if (digits.empty() || digits.size() > 20) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : digits) {
    unsigned digit = base;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a') + 10U;
    }
    if (digit >= base) {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return value;
}

std::optional<std::uint64_t> hex_field(std::string_view text, std::string_view key) {
  const std::optional<std::string_view> value = field(text, key);
  return value ? number(*value, 16) : std::nullopt;
}

}  // namespace

std::optional<SignalSummary> read_signal_summary() noexcept {
  if (!files_forgotten_on_fork()) {
    return std::nullopt;
  }
  const std::optional<std::string_view> text = status_file.read();
  if (!text) {
    return std::nullopt;
  }
  const auto blocked = hex_field(*text, "SigBlk:");
  const auto ignored = hex_field(*text, "SigIgn:");
  const auto caught = hex_field(*text, "SigCgt:");
  const std::optional<std::string_view> umask = field(*text, "Umask:");
  const std::optional<std::uint64_t> mask = umask ? number(*umask, 8) : std::nullopt;
  if (!blocked || !ignored || !caught || !mask) {
    status_file.give_up();
    return std::nullopt;
  }
  return SignalSummary{*blocked, *ignored, *caught, static_cast<unsigned>(*mask)};
}

std::optional<LimitSummary> read_limit_summary() noexcept {
  if (!files_forgotten_on_fork()) {
    return std::nullopt;
  }
  const std::optional<std::string_view> text = limits_file.read();
  if (!text) {
    return std::nullopt;
  }
  // A heading, then a line a resource in the order of their numbers, the soft limit from
  // column 26: "Max open files            1024                 4096                 files".
  constexpr std::size_t SOFT_COLUMN = 26;
  std::array<std::string_view, 32> lines{};
  std::size_t count = 0;
  std::string_view rest = *text;
  rest.remove_prefix(std::min(rest.find('\n'), rest.size() - 1) + 1);
  while (!rest.empty() && count < lines.size()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    lines[count++] = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  LimitSummary soft{};
  for (std::size_t k = 0; k < LIMIT_NAMES.size(); ++k) {
    const auto resource = static_cast<std::size_t>(LIMIT_NAMES[k].resource);
    if (resource >= count || lines[resource].size() <= SOFT_COLUMN) {
      limits_file.give_up();
      return std::nullopt;
    }
    std::string_view value = lines[resource].substr(SOFT_COLUMN);
    value = value.substr(0, value.find(' '));
    if (value == "unlimited") {
      soft[k] = static_cast<std::uint64_t>(RLIM_INFINITY);
    } else if (const std::optional<std::uint64_t> limit = number(value, 10)) {
      soft[k] = *limit;
    } else {
      limits_file.give_up();
      return std::nullopt;
    }
  }
  return soft;
}

#else

std::optional<SignalSummary> read_signal_summary() noexcept {
  return std::nullopt;
}
std::optional<LimitSummary> read_limit_summary() noexcept {
  return std::nullopt;
}

#endif

}  // namespace quillmere_test_harness::detail
