#include "platform.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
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

std::int64_t read_some(int fd, void* buffer, std::size_t size) noexcept {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

void point_descriptor(int fd, int target) noexcept {
  static_cast<void>(::dup2(fd, target));
}

std::uint64_t write_offset(int fd) noexcept {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(at);
}

std::string errno_text() {
  return errno != 0 ? std::strerror(errno) : "write error";
}

void open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        static_cast<void>(::dup2(opened, fd));
        static_cast<void>(::close(opened));
      }
    }
  }
}

namespace {

std::string refused(const std::string& path, int error) {
  return "cannot write the report to '" + path + "': " + std::strerror(error);
}

// The file a path names, through a symbolic link, so that the link stays where it was.
std::string resolved(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    return path;
  }
  char* const target = ::realpath(path.c_str(), nullptr);
  if (target == nullptr) {
    return path;
  }
  std::string name{target};
  std::free(target);
  return name;
}

}  // namespace

std::variant<ReportFile, std::string> open_report_file(const std::string& path) {
  const std::string target = resolved(path);
  struct stat info {};
  const bool there = ::stat(target.c_str(), &info) == 0;
  if (there && !S_ISREG(info.st_mode)) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      return refused(path, errno);
    }
    return ReportFile{fd, target, {}};
  }
  const std::size_t slash = target.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary = target.substr(0, name_at) + '.' + target.substr(name_at) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return refused(path, errno);
  }
  // mkostemp makes the file for its owner alone: the report gets the mode the file it replaces
  // had, or the one a new file gets.
  const mode_t mode = there ? info.st_mode & 0777U : 0666U & ~file_creation_mask();
  static_cast<void>(::fchmod(fd, mode));
  static_cast<void>(::unlink(target.c_str()));
  return ReportFile{fd, target, std::move(temporary)};
}

std::optional<std::string> publish_report_file(ReportFile& file) {
  const bool closed = ::close(file.fd) == 0;
  file.fd = -1;
  if (file.temporary.empty()) {
    return closed ? std::nullopt : std::optional<std::string>{refused(file.path, errno)};
  }
  if (closed && ::rename(file.temporary.c_str(), file.path.c_str()) == 0) {
    file.temporary.clear();
    return std::nullopt;
  }
  const int error = errno;
  discard_report_file(file);
  return "the report could not be put at '" + file.path + "': " + std::strerror(error);
}

std::variant<int, std::string> set_stdout_apart() {
  const int copy = ::fcntl(STANDARD_OUTPUT, F_DUPFD_CLOEXEC, 3);
  if (copy < 0 || ::dup2(STANDARD_ERROR, STANDARD_OUTPUT) < 0) {
    return "stdout could not be set apart for the JUnit or JSON report: " + errno_text();
  }
  return copy;
}

void close_descriptor(int fd) noexcept {
  if (fd >= 0) {
    static_cast<void>(::close(fd));
  }
}

bool is_terminal(int fd) noexcept {
  return ::isatty(fd) == 1;
}

bool is_regular_file(int fd) noexcept {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// getcwd into a buffer rather than std::filesystem: the worker takes this after every test, and
// each page of code it runs for the first time after the fork costs it a page fault.
std::optional<std::string> working_directory() {
  std::array<char, 4096> path{};
  if (::getcwd(path.data(), path.size()) == nullptr) {
    return std::nullopt;
  }
  return std::string{path.data()};
}

void change_directory(const std::string& path) noexcept {
  static_cast<void>(::chdir(path.c_str()));
}

char** environment_entries() noexcept {
  return ::environ;
}

void set_environment_variable(const std::string& name,
                              const std::optional<std::string>& value) noexcept {
  if (value) {
    static_cast<void>(::setenv(name.c_str(), value->c_str(), 1));
  } else {
    static_cast<void>(::unsetenv(name.c_str()));
  }
}

unsigned file_creation_mask() noexcept {
  // umask() reads only by setting: the narrowest mask meanwhile, so that no file another
  // thread makes in that moment is open to all.
  const mode_t mask = ::umask(0777);
  static_cast<void>(::umask(mask));
  return static_cast<unsigned>(mask);
}

void set_file_creation_mask(unsigned mask) noexcept {
  static_cast<void>(::umask(static_cast<mode_t>(mask)));
}

void end_process(int status) noexcept {
  static_cast<void>(std::fflush(nullptr));
  ::_exit(status);
}

}  // namespace quillmere_test_harness::detail
