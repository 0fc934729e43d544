#pragma once

// One place for a worker in the dispatcher: the process of the moment, the tests it was sent,
// the one it runs and since when, and its capture files. The dispatcher decides; a slot only
// keeps its state.

#include "dispatch_rules.hpp"
#include "run_record.hpp"
#include "wire.hpp"
#include "worker_process.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

class WorkerSlot {
 public:
  using Clock = std::chrono::steady_clock;

  // New capture files for each worker: what a process its tests left writes to the old ones
  // is never read. False when they cannot be made.
  bool ready_captures() {
    out_.reset();
    err_.reset();
    auto out = CaptureFile::create("test stdout");
    auto err = CaptureFile::create("test stderr");
    if (!out || !err) {
      return false;
    }
    out_.emplace(std::move(*out));
    err_.emplace(std::move(*err));
    taken_ = {};
    return true;
  }
  // Process `pid`, which came to the run, was started by a test of this slot's worker: it is
  // in the worker's group or writes to its captures.
  [[nodiscard]] bool owns_stray(int pid) const {
    return process && (process->leads_group_of(pid) || (out_ && out_->held_by(pid)) ||
                       (err_ && err_->held_by(pid)));
  }
  [[nodiscard]] const CaptureFile* capture_out() const { return out_ ? &*out_ : nullptr; }
  [[nodiscard]] const CaptureFile* capture_err() const { return err_ ? &*err_ : nullptr; }

  // A fresh worker here: nothing sent, nothing running, nothing read.
  void started(WorkerProcess worker) {
    process.emplace(std::move(worker));
    ++generation;
    exit.reset();
    buffer.clear();
    assigned.clear();
    strays.clear();  // a worker that ended as agreed may have been given some: its tests are told
    running = false;
    finish_sent = false;
    fresh = true;
    stopped = Stop::None;
  }

  void begin_test() {
    running = true;
    started_at_ = Clock::now();
    slow_noted = false;
    notes.clear();
    exiting_how.clear();
  }
  [[nodiscard]] SlotPlan plan() const { return SlotPlan{assigned.size(), fresh, finish_sent}; }
  // The position of the test it runs, if one runs.
  [[nodiscard]] std::optional<std::size_t> running_position() const {
    return running ? std::optional{assigned.front()} : std::nullopt;
  }
  [[nodiscard]] double elapsed() const {
    return std::chrono::duration<double>(Clock::now() - started_at_).count();
  }

  // The running test's output into `record`: up to `ends`, or all there is when its worker
  // ended under it.
  void take_output(TestRecord& record, std::optional<CaptureEnds> ends) {
    if (!out_) {
      return;
    }
    record.captured_stdout =
        out_->take(taken_.stdout_end, ends ? std::optional{ends->stdout_end} : std::nullopt);
    record.captured_stderr =
        err_->take(taken_.stderr_end, ends ? std::optional{ends->stderr_end} : std::nullopt);
    if (ends) {
      taken_ = *ends;
    }
  }

  std::optional<WorkerProcess> process;
  std::uint64_t generation = 0;      // counts the processes started here
  std::optional<ExitStatus> exit;    // once reaped, while its last events are read
  std::string buffer;                // what it wrote that is not yet an event
  std::deque<std::size_t> assigned;  // positions sent; the front one runs when `running`
  bool running = false;
  bool slow_noted = false;
  bool finish_sent = false;
  bool fresh = false;         // nothing sent to its worker yet: it may take a try again
  bool claims_retry = false;  // finishing, so that its fresh successor takes a try again
  Stop stopped = Stop::None;
  std::vector<Failure> notes;    // failures it reported before it died
  std::vector<Leftover> strays;  // what its tests left that came to the run, killed
  std::string exiting_how;       // the test called exit() or quick_exit()

 private:
  Clock::time_point started_at_;
  std::optional<CaptureFile> out_;
  std::optional<CaptureFile> err_;
  CaptureEnds taken_;  // how far the captures have been read
};

}  // namespace quillmere_test_harness::detail
