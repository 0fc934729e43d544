#pragma once

// What the dispatcher needs of the operating system to keep workers: start one, talk to it, see
// it end and stop it; the files its output is captured in; the signals that stop a run. This
// is the dispatcher's only window on processes: worker_process_posix.cpp implements it with
// fork, pipes and poll; worker_process_windows.cpp with CreateProcessW, anonymous pipes, job
// objects and console control events.

#include "leftover_processes.hpp"
#include "signal_names.hpp"
#include "worker.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmere_test_harness::detail {

// How a worker process ended.
struct ExitStatus {
  enum class Kind : std::uint8_t { Exited, Signalled };
  Kind kind;
  int code;  // the exit status (on Windows the 32 bits of its exit code), or the signal's number
};

// "killed by SIGSEGV", "ended the process with status 3"; on Windows an exception's code by
// its name: "ended with exception 0xC0000005 (access violation)".
std::string describe(ExitStatus status);

// An anonymous file a worker's fd 1 or 2 points at. The worker only writes (each test where the
// one before it stopped); the dispatcher alone reads it, by offset, so what a test wrote before
// it died is still there.
class CaptureFile {
 public:
  // The file, or nothing (errno set).
  static std::optional<CaptureFile> create(const char* name);
  CaptureFile(CaptureFile&& other) noexcept;
  CaptureFile& operator=(CaptureFile&& other) = delete;
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;
  ~CaptureFile();

  // The descriptor a worker's fd 1 or 2 is pointed at (POSIX); -1 on Windows, where a worker
  // inherits only the handles it is given.
  [[nodiscard]] int descriptor() const;
  // The bytes from `begin` to `end` (to the end of the file when nothing): at most
  // SHOWN_TEXT_LIMIT, with a note of what was left out. What was read no longer takes memory.
  std::string take(std::uint64_t begin, std::optional<std::uint64_t> end);
  // Whether process `pid`'s fd 1 or 2 is this file (Linux).
  [[nodiscard]] bool held_by(int pid) const;

 private:
#if defined(_WIN32)
  friend class WorkerProcess;
  CaptureFile(void* writer, void* reader) : writer_(writer), reader_(reader) {}
  void* writer_;  // the worker's stdout or stderr; its file pointer is the worker's
  void* reader_;  // the dispatcher's own handle, with a file pointer of its own
#else
  explicit CaptureFile(int fd) : fd_(fd) {}
  int fd_;
#endif
};

// The run's handling of the signals that stop it (SIGINT, SIGTERM, SIGHUP), of SIGCHLD and of
// SIGPIPE, for as long as it lives; what was there before comes back after. A stop signal
// ignored when the run started stays ignored, in the workers too. On Windows: the console's
// Ctrl-C and Ctrl-Break (SIGINT and SIGBREAK) and its closing (SIGTERM); workers ignore them.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // In a fresh worker: the dispositions the run started with.
  void restore_in_worker() const;
};

// On Linux the run is the subreaper of its workers' orphans: what a test started that left its
// worker's group (setsid) comes back to the run when the worker dies, instead of running on
// under init. They are killed as each worker is lost, and once a worker was lost, those left
// are killed when this ends, without waiting for them; children the process had before are
// left alone. Elsewhere it does nothing.
class StrayProcesses {
 public:
  StrayProcesses();
  ~StrayProcesses();
  StrayProcesses(const StrayProcesses&) = delete;
  StrayProcesses& operator=(const StrayProcesses&) = delete;

  // A worker ended under a test, or was stopped: what its tests left may have come here. (One
  // that ended as agreed killed what each of its tests left.)
  void worker_lost() { worker_lost_ = true; }

  // Kills the strays held now (the run's children that are none of `workers`), and those
  // killing them hands the run, after LEFTOVER_GRACE_MS for those ending by themselves; `look`
  // sees each when it is first found, before it is killed. Returns those that were still
  // running, and those a worker's end killed.
  std::vector<Leftover> end_strays(std::span<const int> workers,
                                   const std::function<void(int)>& look);

 private:
  bool kill_strays(std::span<const int> pids, std::vector<Leftover>& ended);

  std::vector<int> before_;
  std::vector<int> unkillable_;  // SIGKILL refused: not tried again
  bool adopting_ = false;        // became the subreaper here, and stops being one in the end
  bool worker_lost_ = false;
};

// The process group of `pid`, a zombie's too (POSIX); -1 when unknown.
int process_group_of(int pid);

struct WorkerLaunch {
  std::span<const TestDescription* const> tests;
  const CaptureFile* capture_out;  // null: no capture
  const CaptureFile* capture_err;
  bool stdout_to_stderr;
  bool keep_passed_checks;
  std::vector<int> close_in_worker;  // the run's descriptors no forked worker may hold
};

struct Activity;
class EventPipe;

// One worker process and the dispatcher's ends of its two pipes.
class WorkerProcess {
 public:
  // The started worker, or why it could not start.
  static std::variant<WorkerProcess, std::string> start(const WorkerLaunch& launch,
                                                        const StopSignals& signals);
  WorkerProcess(WorkerProcess&& other) noexcept;
  WorkerProcess& operator=(WorkerProcess&& other) = delete;
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  // Kills what is left of it; reaps it if it is already gone (one still ending is left to
  // init, so that the run does not wait for its teardown).
  ~WorkerProcess();

  // Its pipes' descriptors, for the workers started after it to close (none on Windows).
  [[nodiscard]] std::vector<int> descriptors() const;
  [[nodiscard]] int id() const;
  // Process `pid` is in its process group (POSIX): a test of its started it.
  [[nodiscard]] bool leads_group_of(int pid) const {
    return id() > 0 && process_group_of(pid) == id();
  }

  void send(std::string_view bytes);
  // Appends what the worker has written to `buffer` (a bounded amount: call again while the
  // pipe is readable); false at the end of the pipe.
  bool read_into(std::string& buffer);
  // Its status if it has ended. Its pipe stays open: what it wrote before can still be read.
  std::optional<ExitStatus> try_reap();
  // Its status once it ends, waiting up to `patience` (its pipe closes a moment before).
  std::optional<ExitStatus> reap_within(std::chrono::milliseconds patience);
  // Kills it with everything it started, and waits for it.
  ExitStatus stop();
  // Kills what its tests left running in its group.
  void kill_group();

 private:
  friend Activity wait_for_activity(std::span<const WorkerProcess* const> workers,
                                    std::optional<std::chrono::milliseconds> timeout);
#if defined(_WIN32)
  WorkerProcess(void* process, void* job, void* commands, std::shared_ptr<EventPipe> events);
  void* process_;
  void* job_;  // the worker and all it starts; null when the system refused to make one
  void* commands_;
  std::shared_ptr<EventPipe> events_;  // read on a thread of its own: shared with it
  void* exit_wait_ = nullptr;          // wakes the dispatcher when the worker ends
  void* exit_wake_ = nullptr;          // the event it sets
#else
  WorkerProcess(int pid, int commands, int events)
      : pid_(pid), commands_(commands), events_(events) {}
  void close_pipes();
  int pid_;
  int commands_;
  int events_;
#endif
  bool reaped_ = false;
};

// What woke the dispatcher.
struct Activity {
  std::optional<int> stop_signal;  // the first stop signal that arrived
  bool child_ended = false;        // SIGCHLD: some worker may be reaped
  std::vector<bool> readable;      // per entry of `workers`: its pipe has something
};

// Waits for a worker's pipe, a signal, or `timeout` (forever when nothing). Null entries
// stand for slots without a worker.
Activity wait_for_activity(std::span<const WorkerProcess* const> workers,
                           std::optional<std::chrono::milliseconds> timeout);

}  // namespace quillmere_test_harness::detail
