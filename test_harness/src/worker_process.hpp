#pragma once

// What the dispatcher needs of the operating system to keep workers: start one, talk to it, see
// it end and stop it; the files its output is captured in; the signals that stop a run. This
// is the dispatcher's only window on processes: worker_process_posix.cpp implements it with
// fork, pipes and poll.

#include "signal_names.hpp"
#include "worker.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <chrono>
#include <cstdint>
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
  int code;  // the exit status, or the signal's number
};

// "killed by SIGSEGV", "ended the process with status 3".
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

  [[nodiscard]] int descriptor() const { return fd_; }
  // The bytes from `begin` to `end` (to the end of the file when nothing): at most
  // SHOWN_TEXT_LIMIT, with a note of what was left out. What was read no longer takes memory.
  std::string take(std::uint64_t begin, std::optional<std::uint64_t> end);
  // Empties it; only while no worker writes to it.
  void reset();

 private:
  explicit CaptureFile(int fd) : fd_(fd) {}
  int fd_;
};

// The run's handling of the signals that stop it (SIGINT, SIGTERM, SIGHUP), of SIGCHLD and of
// SIGPIPE, for as long as it lives; what was there before comes back after. A stop signal
// ignored when the run started stays ignored, in the workers too.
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
// under init. Once a worker was lost, such strays are killed when this ends, without waiting for
// them; children the process had before are left alone. Elsewhere it does nothing.
class StrayProcesses {
 public:
  StrayProcesses();
  ~StrayProcesses();
  StrayProcesses(const StrayProcesses&) = delete;
  StrayProcesses& operator=(const StrayProcesses&) = delete;

  // A worker ended under a test, or was stopped: what its tests left may have come here. (One
  // that ended as agreed killed what each of its tests left.)
  void worker_lost() { worker_lost_ = true; }

 private:
  std::vector<int> before_;
  bool adopting_ = false;  // became the subreaper here, and stops being one in the end
  bool worker_lost_ = false;
};

struct WorkerLaunch {
  std::span<const TestDescription* const> tests;
  int capture_out;  // -1: no capture
  int capture_err;
  bool stdout_to_stderr;
  bool keep_passed_checks;
  std::vector<int> close_in_worker;  // the run's descriptors no worker may hold
};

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

  [[nodiscard]] std::vector<int> descriptors() const { return {commands_, events_}; }
  [[nodiscard]] int events_descriptor() const { return events_; }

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
  WorkerProcess(int pid, int commands, int events)
      : pid_(pid), commands_(commands), events_(events) {}
  void close_pipes();
  int pid_;
  int commands_;
  int events_;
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
