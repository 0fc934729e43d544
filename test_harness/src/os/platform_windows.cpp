/*
 * Windows versions of the harness's operating-system calls, built on the C runtime's descriptor
 * functions plus a few Win32 calls. A report file is written under a temporary name beside its
 * target and moved into place by publish_report_file. A target that is a device or other
 * non-regular file is written directly instead. discard_report_file abandons either kind. The rest
 * wrap stdout redirection, the working directory, the environment, the creation mask and exit.
 */
#include "platform.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifndef NOMINMAX
#define NOMINMAX  // std::min, not the macro
#endif
#include <windows.h>

namespace quillmere_test_harness::detail {

bool write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    // The C runtime's _write takes an unsigned count: a gigabyte at a time.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1U << 30U));
    const int written = ::_write(fd, text.data(), chunk);
    // A call interrupted by a signal is retried; any other failure returns false, leaving errno
    // for errno_text.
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

// Returns what _read gives: the bytes read, 0 at end of file or -1 on error; a request over a
// megabyte gets a short read.
std::int64_t read_some(int fd, void* buffer, std::size_t size) noexcept {
  // The C runtime's _read takes an unsigned count: a megabyte at a time.
  return ::_read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1U << 20U)));
}

void point_descriptor(int fd, int target) noexcept {
  static_cast<void>(::_dup2(fd, target));
}

std::uint64_t write_offset(int fd) noexcept {
  const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
  return at < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(at);
}

std::string errno_text() {
  return errno != 0 ? std::strerror(errno) : "write error";
}

// The C runtime gives a stream that was closed at start no number: nothing can land in it.
void open_missing_standard_descriptors() {}

std::string last_error_text() {
  const DWORD error = GetLastError();
  std::array<char, 512> text{};
  const DWORD size =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     text.data(), static_cast<DWORD>(text.size()), nullptr);
  std::string words{text.data(), size};
  // Strips the trailing period and CR LF that system messages carry: "Access is denied.\r\n"
  // becomes "Access is denied".
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "error " + std::to_string(error) : words;
}

namespace {

std::string refused(const std::string& path, int error) {
  return "cannot write the report to '" + path + "': " + std::strerror(error);
}

// The device a name no file has stands for (NUL, CON), open for writing; or -1.
int device_named(const std::string& path) {
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
  // A disk file is not a device, so it is closed and -1 sends the caller to the temporary-file
  // path.
  if (fd >= 0 && GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) == FILE_TYPE_DISK) {
    static_cast<void>(::_close(fd));
    return -1;
  }
  return fd;
}

}  // namespace

std::variant<ReportFile, std::string> open_report_file(const std::string& path) {
  struct _stat64 info {};
  const bool there = ::_stat64(path.c_str(), &info) == 0;
  // An existing non-regular target, such as a device or pipe, is opened and truncated in place,
  // with no temporary to rename.
  if (there && (info.st_mode & _S_IFMT) != _S_IFREG) {
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
      return refused(path, errno);
    }
    return ReportFile{fd, path, {}};
  }
  if (const int device = there ? -1 : device_named(path); device >= 0) {
    return ReportFile{device, path, {}};
  }
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  // Example: "out/report.xml" in process 4242 first tries "out/.report.xml.4242-0", then "-1" and
  // so on.
  const std::string stem = path.substr(0, name_at) + '.' + path.substr(name_at) + '.' +
                           std::to_string(::_getpid()) + '-';
  // A name an earlier run killed here left behind is passed over.
  constexpr int ATTEMPTS = 100;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    std::string temporary = stem + std::to_string(attempt);
    // _O_EXCL fails with EEXIST on a taken name rather than opening the file already there.
    const int fd =
        ::_open(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      // Any report already at `path` is removed now; a failed removal is ignored, as the later
      // move replaces it.
      static_cast<void>(::_unlink(path.c_str()));
      return ReportFile{fd, path, std::move(temporary)};
    }
    if (errno != EEXIST) {
      return refused(path, errno);
    }
  }
  return refused(path, EEXIST);
}

std::optional<std::string> publish_report_file(ReportFile& file) {
  // The descriptor counts as closed whatever _close returns, so a later discard does not close it
  // again.
  const bool closed = ::_close(file.fd) == 0;
  file.fd = -1;
  if (file.temporary.empty()) {
    return closed ? std::nullopt : std::optional<std::string>{refused(file.path, errno)};
  }
  if (!closed) {
    // Saved first, because the calls inside discard_report_file may change errno.
    const int error = errno;
    discard_report_file(file);
    return refused(file.path, error);
  }
  // Replaces any file at `path`; write-through makes the call return only once the move is on
  // disk.
  if (MoveFileExA(file.temporary.c_str(), file.path.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    // Taken before discard_report_file can overwrite the last-error value.
    std::string error = last_error_text();
    discard_report_file(file);
    return "the report could not be put at '" + file.path + "': " + error;
  }
  // Marks the report published, leaving a later discard nothing to delete.
  file.temporary.clear();
  return std::nullopt;
}

std::variant<int, std::string> set_stdout_apart() {
  // The copy keeps leading where stdout did, for the caller to write the report to and close.
  // STANDARD_OUTPUT itself then leads to stderr, keeping test output out of the report.
  const int copy = ::_dup(STANDARD_OUTPUT);
  if (copy < 0 || ::_dup2(STANDARD_ERROR, STANDARD_OUTPUT) < 0) {
    return "stdout could not be set apart for the JUnit or JSON report: " + errno_text();
  }
  return copy;
}

void close_descriptor(int fd) noexcept {
  if (fd >= 0) {
    static_cast<void>(::_close(fd));
  }
}

bool is_terminal(int fd) noexcept {
  return ::_isatty(fd) != 0;
}

bool is_regular_file(int fd) noexcept {
  struct _stat64 info {};
  return ::_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

std::optional<std::string> working_directory() {
  std::array<char, 4096> path{};
  if (::_getcwd(path.data(), static_cast<int>(path.size())) == nullptr) {
    return std::nullopt;
  }
  return std::string{path.data()};
}

void change_directory(const std::string& path) noexcept {
  static_cast<void>(::_chdir(path.c_str()));
}

char** environment_entries() noexcept {
  return _environ;
}

// The C runtime removes a variable set to nothing: it cannot hold an empty one.
void set_environment_variable(const std::string& name,
                              const std::optional<std::string>& value) noexcept {
  static_cast<void>(::_putenv_s(name.c_str(), value ? value->c_str() : ""));
}

unsigned file_creation_mask() noexcept {
  // _umask is read only by setting it, so a placeholder mask is set and the old one restored at
  // once.
  const int mask = ::_umask(_S_IWRITE);
  static_cast<void>(::_umask(mask));
  return static_cast<unsigned>(mask);
}

void set_file_creation_mask(unsigned mask) noexcept {
  static_cast<void>(::_umask(static_cast<int>(mask)));
}

void end_process(int status) noexcept {
  // _exit neither flushes C streams nor runs atexit handlers, so all output streams are flushed
  // first.
  static_cast<void>(std::fflush(nullptr));
  ::_exit(status);
}

}  // namespace quillmere_test_harness::detail
