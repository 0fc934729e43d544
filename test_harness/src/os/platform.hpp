#pragma once

// What the run and its workers need of the operating system besides processes: whole writes and
// reads, descriptors pointed and their offsets, the report's files, the standard descriptors,
// the working directory, the environment and the file-creation mask, and the end of the
// process. One file per system implements it: platform_posix.cpp,
// platform_windows.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillmere_test_harness::detail {

inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// Writes all of `text`; false (errno set) when the descriptor refuses it.
bool write_all(int fd, std::string_view text) noexcept;

// One read of up to `size` bytes (again when a signal cuts it short): the bytes read, 0 at the
// end of the file, negative on an error.
std::int64_t read_some(int fd, void* buffer, std::size_t size) noexcept;

// Points descriptor `target` where `fd` points (dup2).
void point_descriptor(int fd, int target) noexcept;

// Where the writes to `fd` have reached, or 0 when it cannot be told.
std::uint64_t write_offset(int fd) noexcept;

// strerror(errno), or "write error" when errno says nothing.
std::string errno_text();

// A process started with fd 0, 1 or 2 closed would hand that number to the next file it
// opens, and the report would land in it: those get the null device first.
void open_missing_standard_descriptors();

// A report file that a killed run leaves whole or not at all: written to `temporary`, a new file
// beside `path` (".NAME.XXXXXX"), which publish_report_file() renames over `path`. A path that
// is there and is no regular file (a device, a pipe) is written in place: `temporary` is empty.
struct ReportFile {
  int fd = -1;
  std::string path;
  std::string temporary;
};

// The report file for `path`, with the file that stood there removed, so that a run killed
// before its end leaves no earlier run's report; or why it cannot be written.
std::variant<ReportFile, std::string> open_report_file(const std::string& path);

// Closes the file and puts it at its path: nothing, or why it is not there.
std::optional<std::string> publish_report_file(ReportFile& file);

// Closes the file and removes its temporary file, for a run that ends before its report.
void discard_report_file(ReportFile& file) noexcept;

// A copy of stdout for the report, with stdout itself pointed at stderr, so that nothing a test
// in this process writes can land in the report; or why not.
std::variant<int, std::string> set_stdout_apart();

void close_descriptor(int fd) noexcept;

#if defined(_WIN32)
// The system's words for the calling thread's last error (GetLastError), or "error N".
std::string last_error_text();
#endif

// A terminal, which may take colour; a regular file, which never does.
bool is_terminal(int fd) noexcept;
bool is_regular_file(int fd) noexcept;

// The working directory, or nothing when it cannot be named (removed, out of reach, too long).
std::optional<std::string> working_directory();
void change_directory(const std::string& path) noexcept;

// The C runtime's environment: "NAME=value" entries up to a null one (or null when it has none).
char** environment_entries() noexcept;
// Sets `name` to `value`, or removes it when nothing.
void set_environment_variable(const std::string& name,
                              const std::optional<std::string>& value) noexcept;

// The file-creation mask (umask), and setting it.
unsigned file_creation_mask() noexcept;
void set_file_creation_mask(unsigned mask) noexcept;

// Ends the process at once with `status`, after flushing the C streams: nothing run at exit
// (a handler, a static destructor) can change the status.
[[noreturn]] void end_process(int status) noexcept;

}  // namespace quillmere_test_harness::detail
