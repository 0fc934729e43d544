#include "dispatcher.hpp"

#include "platform.hpp"
#include "verdicts.hpp"
#include "wire.hpp"
#include "worker_process.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <string>

namespace quillmere_test_harness::detail {
namespace {

using Clock = std::chrono::steady_clock;

std::string seconds_words(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return std::string{text} + " s";
}

// The tests still to hand out, as positions in the run's order: those sent to a worker that
// ended before it started them come first.
class Schedule {
 public:
  explicit Schedule(std::size_t count) : count_(count) {}
  [[nodiscard]] bool empty() const { return requeued_.empty() && next_ == count_; }
  std::size_t take() {
    if (requeued_.empty()) {
      return next_++;
    }
    const std::size_t position = requeued_.front();
    requeued_.pop_front();
    return position;
  }
  void put_back(const std::deque<std::size_t>& positions) {
    requeued_.insert(requeued_.begin(), positions.begin(), positions.end());
  }
  std::vector<std::size_t> drain() {
    std::vector<std::size_t> rest{requeued_.begin(), requeued_.end()};
    requeued_.clear();
    for (; next_ < count_; ++next_) {
      rest.push_back(next_);
    }
    return rest;
  }

 private:
  std::size_t count_;
  std::size_t next_ = 0;
  std::deque<std::size_t> requeued_;
};

// Why the dispatcher stopped a worker itself.
enum class Stop : std::uint8_t { None, TimedOut, PipeClosed, Malformed };

// One place for a worker: the process of the moment, and the capture files it keeps across
// the workers it starts.
struct Slot {
  std::optional<WorkerProcess> process;
  std::uint64_t generation = 0;   // counts the processes started here
  std::optional<ExitStatus> exit;  // once reaped, while its last events are read
  std::optional<CaptureFile> out;
  std::optional<CaptureFile> err;
  CaptureEnds taken;  // how far the captures have been read
  std::string buffer;
  std::deque<std::size_t> assigned;  // positions sent; the front one runs when `running`
  bool running = false;
  Clock::time_point started;
  bool slow_noted = false;
  bool finish_sent = false;
  Stop stopped = Stop::None;
  std::vector<Failure> notes;
  std::string exiting_how;
};

class Dispatcher {
 public:
  Dispatcher(std::span<const TestDescription* const> tests, const std::vector<std::size_t>& order,
             const Options& options, const DispatchSetup& setup, TestEvents& events)
      : tests_(tests),
        order_(order),
        options_(options),
        setup_(setup),
        events_(events),
        schedule_(order.size()),
        slots_(std::min<std::size_t>(options.jobs, order.size())) {}

  RunOutcome run() {
    for (Slot& slot : slots_) {
      if (spawn(slot)) {
        hand_out(slot);
      }
    }
    while (std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.process.has_value(); })) {
      const Activity activity = wait_for_activity(workers(), next_deadline());
      if (activity.stop_signal) {
        stop_all(*activity.stop_signal);
        break;
      }
      on_activity(activity);
    }
    finish_unstarted("not run: no worker could run it");
    retired_.clear();
    return std::move(outcome_);
  }

 private:
  std::vector<const WorkerProcess*> workers() const {
    std::vector<const WorkerProcess*> all;
    for (const Slot& slot : slots_) {
      all.push_back(slot.process ? &*slot.process : nullptr);
    }
    return all;
  }

  const TestDescription& test_at(std::size_t position) const {
    return *tests_[order_[position]];
  }

  bool open_captures(Slot& slot) {
    if (!slot.out) {
      auto out = CaptureFile::create("test stdout");
      auto err = CaptureFile::create("test stderr");
      if (out && err) {
        slot.out.emplace(std::move(*out));
        slot.err.emplace(std::move(*err));
      }
    }
    if (!slot.out || !slot.err) {
      outcome_.errors.push_back("cannot make a file to capture a test's output: " +
                                errno_text());
      return false;
    }
    slot.out->reset();  // no worker writes to them now
    slot.err->reset();
    slot.taken = {};
    return true;
  }

  bool spawn(Slot& slot) {
    if (!options_.no_capture && !open_captures(slot)) {
      return false;
    }
    WorkerLaunch launch{tests_,
                        slot.out && !options_.no_capture ? slot.out->descriptor() : -1,
                        slot.err && !options_.no_capture ? slot.err->descriptor() : -1,
                        setup_.stdout_carries_report,
                        options_.show_passing_checks,
                        setup_.private_fds};
    for (const Slot& other : slots_) {
      if (other.process) {
        const std::vector<int> fds = other.process->descriptors();
        launch.close_in_worker.insert(launch.close_in_worker.end(), fds.begin(), fds.end());
      }
      if (&other != &slot && other.out) {
        launch.close_in_worker.push_back(other.out->descriptor());
        launch.close_in_worker.push_back(other.err->descriptor());
      }
    }
    auto started = WorkerProcess::start(launch, signals_);
    if (auto* error = std::get_if<std::string>(&started)) {
      outcome_.errors.push_back(std::move(*error));
      return false;
    }
    slot.process.emplace(std::move(std::get<WorkerProcess>(started)));
    ++slot.generation;
    slot.exit.reset();
    slot.buffer.clear();
    slot.assigned.clear();
    slot.running = false;
    slot.finish_sent = false;
    slot.stopped = Stop::None;
    return true;
  }

  // Sends the worker what it may run next. One worker gets the whole queue at once, so that no
  // test waits for a round trip; several get two each, so that none sits idle between tests
  // while the others still have work to share.
  void hand_out(Slot& slot) {
    const std::size_t depth = options_.jobs == 1 ? std::numeric_limits<std::size_t>::max() : 2;
    std::string commands;
    // A worker that was told to finish takes nothing more: tests put back since then go to a
    // fresh worker when it ends.
    while (!slot.finish_sent && slot.assigned.size() < depth && !schedule_.empty()) {
      const std::size_t position = schedule_.take();
      slot.assigned.push_back(position);
      commands += encode_command(static_cast<std::uint32_t>(order_[position]));
    }
    if (!slot.running && !slot.assigned.empty()) {
      begin_next(slot);
    }
    if (schedule_.empty() && !slot.finish_sent) {
      slot.finish_sent = true;
      commands += encode_command(FINISH);
    }
    slot.process->send(commands);
  }

  void begin_next(Slot& slot) {
    slot.running = true;
    slot.started = Clock::now();
    slot.slow_noted = false;
    slot.notes.clear();
    slot.exiting_how.clear();
    events_.test_started(test_at(slot.assigned.front()));
  }

  double elapsed(const Slot& slot) const {
    return std::chrono::duration<double>(Clock::now() - slot.started).count();
  }

  void finish(TestRecord record, const Slot* slot) {
    if (slot != nullptr) {
      record.seconds = elapsed(*slot);
    }
    events_.test_finished(std::move(record));
  }

  void on_activity(const Activity& activity) {
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (slots_[k].process && activity.readable[k]) {
        read_from(slots_[k]);
      }
    }
    check_deadlines();
    if (activity.child_ended) {
      for (Slot& slot : slots_) {
        if (slot.process && !slot.exit) {
          reap_if_ended(slot);
        }
      }
    }
  }

  // Reads and handles what the worker wrote; at the end of its pipe, sees how it ended.
  void read_from(Slot& slot) {
    const std::uint64_t generation = slot.generation;
    const bool open = slot.process->read_into(slot.buffer);
    handle_buffered(slot);
    if (!open && slot.process && slot.generation == generation && !slot.exit) {
      if (auto status = slot.process->reap_within(std::chrono::milliseconds(200))) {
        worker_ended(slot, *status);  // it exited: its own status is the one reported
      } else {
        end_worker(slot, Stop::PipeClosed);  // it closed the pipe and lives on
      }
    }
  }

  void handle_buffered(Slot& slot) {
    const std::uint64_t generation = slot.generation;
    while (slot.process && slot.generation == generation) {
      Decoded decoded = take_event(slot.buffer);
      if (decoded.status == Decoded::Status::Incomplete) {
        return;
      }
      if (decoded.status == Decoded::Status::Malformed || !handle(slot, std::move(decoded.event))) {
        end_worker(slot, Stop::Malformed);
      }
    }
  }

  // Takes one event; false when the worker could not have sent it now.
  bool handle(Slot& slot, Event event) {
    switch (event.kind) {
      case EventKind::Note:
        if (slot.running) {
          slot.notes.push_back(std::move(event.result.failures.front()));
        }
        return slot.running;
      case EventKind::Exiting:
        slot.exiting_how = std::move(event.text);
        return true;
      case EventKind::Finished:
        if (slot.running && event.index == order_[slot.assigned.front()]) {
          test_ran(slot, std::move(event));
          return true;
        }
        return false;
      case EventKind::CleanEnd:
        if (slot.finish_sent && slot.assigned.empty()) {
          // Ended as agreed: stopped with whatever its tests left running, reaped in the end,
          // so that the run does not wait for its teardown.
          slot.process->kill_group();
          retired_.push_back(std::move(*slot.process));
          slot.process.reset();
          if (!schedule_.empty() && !outcome_.interruption && spawn(slot)) {
            hand_out(slot);
          }
          return true;
        }
        return false;
    }
    return false;
  }

  void test_ran(Slot& slot, Event event) {
    const std::size_t position = slot.assigned.front();
    TestRecord record =
        judge_finished(test_at(position), std::move(event.result), options_.require_checks);
    for (Failure& note : slot.notes) {
      record.failures.push_back(std::move(note));
      record.verdict = Verdict::Failed;
    }
    if (slot.out) {
      record.captured_stdout = slot.out->take(slot.taken.stdout_end, event.capture_ends.stdout_end);
      record.captured_stderr = slot.err->take(slot.taken.stderr_end, event.capture_ends.stderr_end);
      slot.taken = event.capture_ends;
    }
    finish(std::move(record), &slot);
    slot.running = false;
    slot.assigned.pop_front();
    if (!slot.assigned.empty()) {
      begin_next(slot);
    }
    hand_out(slot);
  }

  void reap_if_ended(Slot& slot) {
    slot.exit = slot.process->try_reap();
    if (!slot.exit) {
      return;
    }
    const std::uint64_t generation = slot.generation;
    // What it wrote before it ended counts: a test may have finished, or noted its failure.
    while (slot.process && slot.generation == generation) {
      const std::size_t before = slot.buffer.size();
      const bool open = slot.process->read_into(slot.buffer);
      const bool got_more = slot.buffer.size() > before;
      handle_buffered(slot);
      if (!open || !got_more) {
        break;
      }
    }
    if (slot.process && slot.generation == generation) {
      worker_ended(slot, *slot.exit);
    }
  }

  std::optional<std::chrono::milliseconds> next_deadline() const {
    std::optional<double> soonest;
    for (const Slot& slot : slots_) {
      if (!slot.process || !slot.running) {
        continue;
      }
      for (const double limit :
           {options_.timeout_seconds, slot.slow_noted ? 0.0 : options_.slow_seconds}) {
        if (limit > 0.0) {
          const double left = std::max(0.0, limit - elapsed(slot));
          soonest = std::min(soonest.value_or(left), left);
        }
      }
    }
    if (!soonest) {
      return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(*soonest * 1000.0) + 1);
  }

  void check_deadlines() {
    for (Slot& slot : slots_) {
      if (!slot.process || !slot.running) {
        continue;
      }
      const double seconds = elapsed(slot);
      if (options_.timeout_seconds > 0.0 && seconds >= options_.timeout_seconds) {
        end_worker(slot, Stop::TimedOut);
      } else if (options_.slow_seconds > 0.0 && !slot.slow_noted &&
                 seconds >= options_.slow_seconds) {
        slot.slow_noted = true;
        events_.test_slow(test_at(slot.assigned.front()), options_.slow_seconds);
      }
    }
  }

  // Stops the worker for `reason` (reaped already, or killed here) and judges what it ran.
  void end_worker(Slot& slot, Stop reason) {
    slot.stopped = reason;
    const ExitStatus status = slot.exit ? *slot.exit : slot.process->stop();
    worker_ended(slot, status);
  }

  Failure cause_of_end(Slot& slot, ExitStatus status) const {
    std::string cause = describe(status);
    if (status.kind == ExitStatus::Kind::Exited && !slot.exiting_how.empty()) {
      cause += " by " + slot.exiting_how;
    }
    Failure failure = failure_at(test_at(slot.assigned.front()), FailureKind::ProcessEnded, cause);
    switch (slot.stopped) {
      case Stop::TimedOut:
        failure.kind = FailureKind::TimedOut;
        failure.message = "TIMED OUT after " + seconds_words(options_.timeout_seconds);
        failure.details = "(its worker was killed; the run goes on)";
        break;
      case Stop::PipeClosed:
        failure.message = "closed the worker's pipe to the harness; the worker was stopped";
        break;
      case Stop::Malformed:
        failure.message = "wrote into the worker's pipe to the harness; the worker was stopped";
        break;
      case Stop::None:
        break;
    }
    return failure;
  }

  void worker_ended(Slot& slot, ExitStatus status) {
    if (slot.running) {
      Failure cause = cause_of_end(slot, status);
      finish(ended_record(slot, std::move(cause)), &slot);
      slot.assigned.pop_front();
      slot.running = false;
    } else {
      outcome_.errors.push_back(std::string{slot.finish_sent ? "a worker ended after its last test"
                                                             : "a worker ended between tests"} +
                                " without its clean end: " + describe(status));
    }
    schedule_.put_back(slot.assigned);
    slot.assigned.clear();
    slot.process.reset();
    slot.exit.reset();
    if (!schedule_.empty() && !outcome_.interruption && spawn(slot)) {
      hand_out(slot);
    }
  }

  // The record of the running test when its worker ended under it: its output is what the
  // capture files hold past what was taken.
  TestRecord ended_record(Slot& slot, Failure cause) {
    TestRecord record =
        judge_ended(test_at(slot.assigned.front()), std::move(slot.notes), std::move(cause));
    if (slot.out) {
      record.captured_stdout = slot.out->take(slot.taken.stdout_end, std::nullopt);
      record.captured_stderr = slot.err->take(slot.taken.stderr_end, std::nullopt);
    }
    return record;
  }

  void stop_all(int signo) {
    outcome_.interruption = Interruption{signo, signal_name(signo)};
    const std::string by = "interrupted by " + outcome_.interruption->name;
    for (Slot& slot : slots_) {
      if (slot.process) {
        read_from(slot);  // tests that ended before the signal count
      }
      if (!slot.process) {
        continue;
      }
      static_cast<void>(slot.process->stop());
      if (slot.running) {
        const std::size_t position = slot.assigned.front();
        finish(ended_record(slot, failure_at(test_at(position), FailureKind::Interrupted, by)),
               &slot);
        slot.assigned.pop_front();
        slot.running = false;
      }
      schedule_.put_back(slot.assigned);
      slot.assigned.clear();
      slot.process.reset();
    }
    finish_unstarted("not run: the run was " + by);
  }

  void finish_unstarted(const std::string& reason) {
    for (const std::size_t position : schedule_.drain()) {
      finish(unrun_record(test_at(position), Verdict::NotRun, reason), nullptr);
    }
  }

  std::span<const TestDescription* const> tests_;
  const std::vector<std::size_t>& order_;
  const Options& options_;
  const DispatchSetup& setup_;
  TestEvents& events_;
  StopSignals signals_;
  Schedule schedule_;
  std::vector<Slot> slots_;
  std::vector<WorkerProcess> retired_;  // ended as agreed, reaped when the run ends
  RunOutcome outcome_;
};

}  // namespace

RunOutcome dispatch(std::span<const TestDescription* const> tests,
                    const std::vector<std::size_t>& order, const Options& options,
                    const DispatchSetup& setup, TestEvents& events) {
  if (order.empty()) {
    return {};
  }
  Dispatcher dispatcher{tests, order, options, setup, events};
  return dispatcher.run();
}

}  // namespace quillmere_test_harness::detail
