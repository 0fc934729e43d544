#include "error_line.hpp"
#include "leftover_processes.hpp"
#include "platform.hpp"
#include "worker_system.hpp"

#include <quillmere_test_harness/exit_status.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

namespace quillmere_test_harness::detail {
namespace {

// A crash ends the worker at once with the exception's code as its status: no debugger, no
// error report, no dialog waits for someone to close it.
LONG WINAPI end_on_crash(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Console events are the run's: the worker goes on until the run stops it.
BOOL WINAPI ignore_console_event(DWORD /*event*/) {
  return TRUE;
}

// "=commands,events,stdout,stderr,job,flags": the six numbers, or nothing.
std::optional<std::array<std::uint64_t, 6>> worker_numbers(std::string_view text) {
  std::array<std::uint64_t, 6> numbers{};
  if (text.empty() || text.front() != '=') {
    return std::nullopt;
  }
  text.remove_prefix(1);
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), numbers[k]);
    if (error != std::errc{}) {
      return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (k + 1 < numbers.size()) {
      if (text.empty() || text.front() != ',') {
        return std::nullopt;
      }
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) {
    return std::nullopt;
  }
  return numbers;
}

HANDLE as_handle(std::uint64_t number) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
}

bool is_open(HANDLE handle) {
  DWORD flags = 0;
  return handle != nullptr && GetHandleInformation(handle, &flags) != 0;
}

// A C runtime descriptor of its own for an inherited handle, which nothing a test starts
// inherits; -1 when there is none.
int descriptor_for(HANDLE handle, int mode, bool copy) {
  if (copy && !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &handle, 0, FALSE,
                               DUPLICATE_SAME_ACCESS)) {
    return -1;
  }
  if (!copy) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }
  return ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), mode | _O_BINARY);
}

}  // namespace

void run_as_worker_if_asked(std::span<const TestDescription* const> tests,
                            std::span<char* const> arguments) {
  if (arguments.empty() || arguments.front() == nullptr) {
    return;
  }
  const std::string_view argument = arguments.front();
  if (argument.substr(0, WORKER_ARGUMENT.size()) != WORKER_ARGUMENT) {
    return;
  }
  const auto numbers = worker_numbers(argument.substr(WORKER_ARGUMENT.size()));
  const bool captured = numbers && (*numbers)[2] != 0;
  if (!numbers || !is_open(as_handle((*numbers)[0])) || !is_open(as_handle((*numbers)[1])) ||
      (captured && (!is_open(as_handle((*numbers)[2])) || !is_open(as_handle((*numbers)[3]))))) {
    say_error(std::string{WORKER_ARGUMENT} +
              " starts a worker of a run, which gives it its pipes: it is not for use by hand");
    end_process(EXIT_FAILURE_STATUS);
  }
  // The commands and events ends are the worker's alone; the captures are its stdout and
  // stderr too, and stay inheritable for what a test starts.
  const WorkerSetup setup{descriptor_for(as_handle((*numbers)[0]), _O_RDONLY, false),
                          descriptor_for(as_handle((*numbers)[1]), _O_WRONLY, false),
                          captured ? descriptor_for(as_handle((*numbers)[2]), _O_WRONLY, true) : -1,
                          captured ? descriptor_for(as_handle((*numbers)[3]), _O_WRONLY, true) : -1,
                          false,  // uncaptured, the dispatcher gave stdout the handle it is to have
                          ((*numbers)[5] & WORKER_KEEPS_PASSED_CHECKS) != 0};
  if ((*numbers)[4] != 0) {
    count_processes_by(worker_job_name((*numbers)[4]));
  }
  run_worker(tests, setup);
}

void prepare_worker_process(const WorkerSetup& /*setup*/) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(end_on_crash);
  ULONG reserve = 64 * 1024;  // room for the filter when the stack overflows
  SetThreadStackGuarantee(&reserve);
  SetConsoleCtrlHandler(ignore_console_event, TRUE);
#if defined(_UCRT) || defined(_MSC_VER)  // msvcrt, mingw-w64's default runtime, has no such call
  // abort() shows no message box and calls no error reporting.
  static_cast<void>(_set_abort_behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT));
#endif
  // A test's "\n" stays one byte in the capture; the run's own report makes the line ends.
  static_cast<void>(::_setmode(STANDARD_OUTPUT, _O_BINARY));
  static_cast<void>(::_setmode(STANDARD_ERROR, _O_BINARY));
}

bool is_the_worker() noexcept {
  return true;  // no fork: a test's children are programs of their own
}

}  // namespace quillmere_test_harness::detail
