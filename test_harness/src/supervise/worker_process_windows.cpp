#include "worker_process.hpp"

#include "capture_slice.hpp"
#include "handles_windows.hpp"
#include "leftover_processes.hpp"
#include "platform.hpp"
#include "worker.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <windows.h>

namespace quillmere_test_harness::detail {

namespace {

// Woken by every worker's reader, by a worker's end and by a console event.
HANDLE wake_event = nullptr;
// The first console event's signal (SIGINT, SIGBREAK, SIGTERM), or 0.
std::atomic<int> stop_signal{0};

BOOL WINAPI on_console_event(DWORD event) {
  int signo = SIGTERM;  // the console closes, or the user logs off, or the system shuts down
  if (event == CTRL_C_EVENT) {
    signo = SIGINT;
  } else if (event == CTRL_BREAK_EVENT) {
    signo = SIGBREAK;
  }
  int none = 0;
  stop_signal.compare_exchange_strong(none, signo);
  SetEvent(wake_event);
  if (signo == SIGTERM) {
    // The system ends the process once this returns: the run ends it first, its report written
    // (or the system does, after its few seconds' grace).
    Sleep(INFINITE);
  }
  return TRUE;
}

void CALLBACK on_worker_end(void* wake, BOOLEAN /*timed_out*/) {
  SetEvent(static_cast<HANDLE>(wake));
}

struct NamedCode {
  DWORD code;
  const char* name;
};
constexpr std::array<NamedCode, 12> EXCEPTION_NAMES{{
    {0xC0000005, "access violation"},
    {0xC00000FD, "stack overflow"},
    {0xC0000094, "integer division by zero"},
    {0xC0000095, "integer overflow"},
    {0x80000003, "breakpoint"},
    {0xC0000409, "stack buffer overrun / fast fail"},
    {0xC0000602, "fail fast"},
    {0xC000001D, "illegal instruction"},
    {0xC0000006, "in-page error"},
    {0xC000008E, "floating-point division by zero"},
    {0xC0000374, "heap corruption"},
    {0xC000013A, "Ctrl-C"},
}};

std::wstring handle_number(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle));
}

// This program's path, quoted for a command line (a path holds no quote on Windows).
std::wstring own_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The two pipes between the run and a worker; the worker inherits only its own ends.
struct WorkerPipes {
  HANDLE commands_read = nullptr;  // the worker's
  HANDLE commands_write = nullptr;
  HANDLE events_read = nullptr;
  HANDLE events_write = nullptr;  // the worker's

  void close_all() {
    for (HANDLE* handle : {&commands_read, &commands_write, &events_read, &events_write}) {
      close_handle(*handle);
    }
  }
};

std::variant<WorkerPipes, std::string> make_pipes() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  WorkerPipes pipes;
  if (!CreatePipe(&pipes.commands_read, &pipes.commands_write, &inheritable, 0) ||
      !CreatePipe(&pipes.events_read, &pipes.events_write, &inheritable, 0)) {
    const std::string error = "cannot make a pipe to a worker: " + last_error_text();
    pipes.close_all();
    return error;
  }
  SetHandleInformation(pipes.commands_write, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(pipes.events_read, HANDLE_FLAG_INHERIT, 0);
  return pipes;
}

struct StandardHandles {
  HANDLE null_input;   // the run closes it once the worker has started
  HANDLE capture_out;  // null: no capture
  HANDLE capture_err;
};

// The worker's stdin reads NUL; its stdout and stderr go to the capture files when there are
// any (`out_writer` null: none).
StandardHandles give_standard_handles(Inheritance& inheritance, STARTUPINFOW& startup,
                                      HANDLE out_writer, HANDLE err_writer, bool stdout_to_stderr) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  StandardHandles standard{};
  standard.null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = standard.null_input != INVALID_HANDLE_VALUE
                          ? inheritance.give(standard.null_input, false)
                          : nullptr;
  if (out_writer != nullptr) {
    standard.capture_out = inheritance.give(out_writer, false);
    standard.capture_err = inheritance.give(err_writer, false);
    startup.hStdOutput = standard.capture_out;
    startup.hStdError = standard.capture_err;
  } else {
    // Uncaptured, tests write where the run does (stderr when the report owns stdout).
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE output = stdout_to_stderr ? error : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritance.give(error, true);
    startup.hStdOutput = output == error ? startup.hStdError : inheritance.give(output, true);
  }
  return standard;
}

struct WorkerJob {
  HANDLE handle;     // null: the worker runs without one
  std::uint64_t id;  // the number in its name; 0: it has no name
};

// The worker's job, made before the worker so that the worker can be told its name: it opens
// the job after each test to read its count of processes (whether the test left any), and holds
// no handle to it otherwise, so that the run's end, however it comes, closes the job and ends
// every process in it.
WorkerJob make_worker_job() {
  static std::atomic<std::uint32_t> jobs_made{0};
  const std::uint64_t id = (std::uint64_t{GetCurrentProcessId()} << 32U) | jobs_made.fetch_add(1);
  HANDLE job = CreateJobObjectW(nullptr, worker_job_name(id).c_str());
  const bool named = job != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  if (job != nullptr && !named) {
    close_handle(job);  // someone else's: the worker gets one without a name
    job = CreateJobObjectW(nullptr, nullptr);
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr &&
      !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    close_handle(job);
  }
  return WorkerJob{job, named ? id : 0};
}

// What the worker reads as it starts: its handles' numbers, its job's (0: none) and its flags.
std::wstring worker_command_line(const std::wstring& program, const WorkerPipes& pipes,
                                 const StandardHandles& standard, const WorkerJob& job,
                                 bool keep_passed_checks) {
  const unsigned flags = keep_passed_checks ? WORKER_KEEPS_PASSED_CHECKS : 0U;
  return L"\"" + program + L"\" " + std::wstring{WORKER_ARGUMENT.begin(), WORKER_ARGUMENT.end()} +
         L"=" + handle_number(pipes.commands_read) + L"," + handle_number(pipes.events_write) +
         L"," + handle_number(standard.capture_out) + L"," + handle_number(standard.capture_err) +
         L"," + std::to_wstring(job.handle != nullptr ? job.id : 0) + L"," + std::to_wstring(flags);
}

// Suspended until it is in its job, so that nothing it starts escapes the job; in a process
// group of its own, so that the console's Ctrl-C is the run's to handle. A start can fail for a
// moment (seen under wine: "Internal error", once in some thousand): a few tries.
std::variant<PROCESS_INFORMATION, std::string> create_suspended_worker(const std::wstring& program,
                                                                       std::wstring& command_line,
                                                                       STARTUPINFOEXW& startup) {
  PROCESS_INFORMATION started{};
  std::string error;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      Sleep(static_cast<DWORD>(50 * attempt));
    }
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &startup.StartupInfo, &started)) {
      return started;
    }
    error = last_error_text();
  }
  return error;
}

}  // namespace

std::string describe(ExitStatus status) {
  const auto code = static_cast<DWORD>(status.code);
  for (const NamedCode& named : EXCEPTION_NAMES) {
    if (named.code == code) {
      char number[16];
      std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
      return std::string{"ended with exception "} + number + " (" + named.name + ")";
    }
  }
  if (code >= 0xC0000000U) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
    return std::string{"ended with exception "} + number;
  }
  if (code == 3) {
    return "ended the process with status 3, as abort() does";
  }
  return "ended the process with status " + std::to_string(code);
}

// ---- CaptureFile ----------------------------------------------------------------------------

std::optional<CaptureFile> CaptureFile::create(const char* name) {
  static_cast<void>(name);
  std::wstring directory(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(directory.size()), directory.data());
  if (length == 0 || length > directory.size()) {
    return std::nullopt;
  }
  directory.resize(length);
  static std::atomic<unsigned> made{0};
  const std::wstring path = directory + L"quillmere-capture-" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(made.fetch_add(1)) + L".tmp";
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Deleted when the last handle closes: nothing is left behind, even by a killed run.
  HANDLE writer =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, &inheritable, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (writer == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (reader == INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
    return std::nullopt;
  }
  return CaptureFile{writer, reader};
}

CaptureFile::CaptureFile(CaptureFile&& other) noexcept
    : writer_(std::exchange(other.writer_, nullptr)),
      reader_(std::exchange(other.reader_, nullptr)) {}

CaptureFile::~CaptureFile() {
  close_handle(reader_);
  close_handle(writer_);
}

int CaptureFile::descriptor() const {
  return -1;
}

std::string CaptureFile::take(std::uint64_t begin, std::optional<std::uint64_t> end) {
  if (end && *end <= begin) {
    return {};  // most tests write nothing: no call to make
  }
  LARGE_INTEGER file_size{};
  if (!GetFileSizeEx(reader_, &file_size)) {
    return {};
  }
  const CaptureSlice slice = capture_slice(
      begin, end, static_cast<std::uint64_t>(std::max<LONGLONG>(file_size.QuadPart, 0)));
  if (slice.size == 0) {
    return {};
  }
  return read_capture_slice(slice, [&](std::uint64_t offset, char* to, std::size_t count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
    DWORD read = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30U));
    return ReadFile(reader_, to, want, &read, &at) ? static_cast<std::int64_t>(read)
                                                   : std::int64_t{-1};
  });
}

// A worker's job object ends what its tests started: none holds a capture past its worker.
bool CaptureFile::held_by(int /*pid*/) const {
  return false;
}

// ---- StopSignals ----------------------------------------------------------------------------

StopSignals::StopSignals() {
  wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stop_signal = 0;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
  close_handle(wake_event);
}

void StopSignals::restore_in_worker() const {}  // a started program has its own

// ---- StrayProcesses -------------------------------------------------------------------------

// Each worker's job object kills what it started when the worker ends or the run does.
int process_group_of(int /*pid*/) {
  return -1;
}

StrayProcesses::StrayProcesses() = default;
StrayProcesses::~StrayProcesses() = default;
std::vector<Leftover> StrayProcesses::end_strays(std::span<const int> /*workers*/,
                                                 const std::function<void(int)>& /*look*/) {
  return {};
}

// ---- WorkerProcess --------------------------------------------------------------------------

WorkerProcess::WorkerProcess(void* process, void* job, void* commands,
                             std::shared_ptr<EventPipe> events)
    : process_(process), job_(job), commands_(commands), events_(std::move(events)) {
  HANDLE wake = duplicate(wake_event, false);
  if (wake != nullptr && !RegisterWaitForSingleObject(&exit_wait_, process_, on_worker_end, wake,
                                                      INFINITE, WT_EXECUTEONLYONCE)) {
    exit_wait_ = nullptr;
  }
  exit_wake_ = wake;
}

std::variant<WorkerProcess, std::string> WorkerProcess::start(const WorkerLaunch& launch,
                                                              const StopSignals& signals) {
  static_cast<void>(signals);
  auto made = make_pipes();
  if (auto* error = std::get_if<std::string>(&made)) {
    return std::move(*error);
  }
  WorkerPipes pipes = std::get<WorkerPipes>(made);
  Inheritance inheritance;
  inheritance.give(pipes.commands_read, false);
  inheritance.give(pipes.events_write, false);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  const bool captured = launch.capture_out != nullptr;
  StandardHandles standard = give_standard_handles(
      inheritance, startup.StartupInfo, captured ? launch.capture_out->writer_ : nullptr,
      captured ? launch.capture_err->writer_ : nullptr, launch.stdout_to_stderr);
  WorkerJob job = make_worker_job();
  startup.lpAttributeList = inheritance.attributes();
  if (startup.lpAttributeList == nullptr) {
    const std::string error = "cannot give a worker its handles alone: " + last_error_text();
    pipes.close_all();
    close_handle(standard.null_input);
    close_handle(job.handle);
    return error;
  }

  const std::wstring program = own_program();
  std::wstring command_line =
      worker_command_line(program, pipes, standard, job, launch.keep_passed_checks);
  static_cast<void>(std::fflush(nullptr));  // what the run wrote comes before what tests write
  auto created = create_suspended_worker(program, command_line, startup);
  close_handle(pipes.commands_read);
  close_handle(pipes.events_write);
  close_handle(standard.null_input);
  if (auto* error = std::get_if<std::string>(&created)) {
    close_handle(pipes.commands_write);
    close_handle(pipes.events_read);
    close_handle(job.handle);
    return "cannot start a worker: " + *error;
  }
  const PROCESS_INFORMATION started = std::get<PROCESS_INFORMATION>(created);
  if (job.handle != nullptr && !AssignProcessToJobObject(job.handle, started.hProcess)) {
    close_handle(job.handle);  // the worker runs without one: what it starts is not stopped with it
  }
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);

  auto events = std::make_shared<EventPipe>(pipes.events_read, duplicate(wake_event, false));
  try {
    std::thread{[events] { events->read_to_the_end(); }}.detach();
  } catch (const std::system_error& error) {
    TerminateProcess(started.hProcess, 1);
    close_handle(job.handle);
    CloseHandle(started.hProcess);
    close_handle(pipes.commands_write);
    return std::string{"cannot start a thread to read a worker's pipe: "} + error.what();
  }
  return WorkerProcess{started.hProcess, job.handle, pipes.commands_write, std::move(events)};
}

WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      job_(std::exchange(other.job_, nullptr)),
      commands_(std::exchange(other.commands_, nullptr)),
      events_(std::move(other.events_)),
      exit_wait_(std::exchange(other.exit_wait_, nullptr)),
      exit_wake_(std::exchange(other.exit_wake_, nullptr)),
      reaped_(std::exchange(other.reaped_, true)) {}

WorkerProcess::~WorkerProcess() {
  if (process_ != nullptr && !reaped_) {
    kill_group();
    TerminateProcess(process_, 1);
  }
  if (exit_wait_ != nullptr) {
    UnregisterWaitEx(exit_wait_, INVALID_HANDLE_VALUE);  // its callback has returned after this
  }
  close_handle(exit_wake_);
  close_handle(commands_);
  close_handle(job_);
  close_handle(process_);
}

std::vector<int> WorkerProcess::descriptors() const {
  return {};
}

int WorkerProcess::id() const {
  return static_cast<int>(GetProcessId(process_));
}

void WorkerProcess::send(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20U));
    if (!WriteFile(commands_, bytes.data(), chunk, &written, nullptr) || written == 0) {
      return;  // a worker that is gone is seen by its end, not here
    }
    bytes.remove_prefix(written);
  }
}

bool WorkerProcess::read_into(std::string& buffer) {
  return events_->take_into(buffer);
}

std::optional<ExitStatus> WorkerProcess::try_reap() {
  if (reaped_ || WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  reaped_ = true;
  kill_group();  // what the test left running goes too, and with it the last writer of the pipe
  events_->wait_for_end(1000);
  return ExitStatus{ExitStatus::Kind::Exited, static_cast<int>(code)};
}

std::optional<ExitStatus> WorkerProcess::reap_within(std::chrono::milliseconds patience) {
  WaitForSingleObject(process_, static_cast<DWORD>(std::clamp<std::int64_t>(
                                    patience.count(), 0, std::int64_t{3600000})));
  return try_reap();
}

ExitStatus WorkerProcess::stop() {
  kill_group();
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  reaped_ = true;
  events_->wait_for_end(1000);
  return ExitStatus{ExitStatus::Kind::Exited, static_cast<int>(code)};
}

void WorkerProcess::kill_group() {
  if (job_ != nullptr) {
    TerminateJobObject(job_, 1);
  }
}

// ---- Waiting --------------------------------------------------------------------------------

Activity wait_for_activity(std::span<const WorkerProcess* const> workers,
                           std::optional<std::chrono::milliseconds> timeout) {
  const auto look = [&] {
    Activity activity;
    if (const int signo = stop_signal.load(); signo != 0) {
      activity.stop_signal = signo;
    }
    for (const WorkerProcess* worker : workers) {
      const bool ended = worker != nullptr && !worker->reaped_ &&
                         WaitForSingleObject(worker->process_, 0) == WAIT_OBJECT_0;
      activity.child_ended = activity.child_ended || ended;
      activity.readable.push_back(worker != nullptr && worker->events_->has_news());
    }
    return activity;
  };
  const auto anything = [](const Activity& activity) {
    return activity.stop_signal || activity.child_ended ||
           std::find(activity.readable.begin(), activity.readable.end(), true) !=
               activity.readable.end();
  };
  if (Activity now = look(); anything(now)) {
    return now;
  }
  const DWORD wait =
      timeout
          ? static_cast<DWORD>(std::clamp<std::int64_t>(timeout->count(), 0, std::int64_t{3600000}))
          : INFINITE;
  WaitForSingleObject(wake_event, wait);
  ResetEvent(wake_event);  // before looking: what comes after wakes the next wait
  return look();
}

}  // namespace quillmere_test_harness::detail
