#include "dispatcher.hpp"

#include "conclusions.hpp"
#include "platform.hpp"
#include "schedule.hpp"
#include "verdicts.hpp"
#include "wire.hpp"
#include "worker_process.hpp"
#include "worker_slot.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <string>

namespace quillmere_test_harness::detail {
namespace {

// Why the test its worker was running failed, from how the worker ended.
Failure cause_of_end(const TestDescription& test, const WorkerSlot& slot, ExitStatus status,
                     double timeout_seconds) {
  std::string cause = describe(status);
  if (status.kind == ExitStatus::Kind::Exited && !slot.exiting_how.empty()) {
    cause += " by " + slot.exiting_how;
  }
  Failure failure = failure_at(test, FailureKind::ProcessEnded, cause);
  switch (slot.stopped) {
    case Stop::TimedOut:
      failure.kind = FailureKind::TimedOut;
      failure.message = "TIMED OUT after " + seconds_words(timeout_seconds);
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

// The time to the soonest deadline (--timeout, or --slow not yet noted) of a running test.
std::optional<std::chrono::milliseconds> next_deadline(const std::vector<WorkerSlot>& slots,
                                                       const DispatchRequest& options) {
  std::optional<double> soonest;
  for (const WorkerSlot& slot : slots) {
    if (!slot.process || !slot.running) {
      continue;
    }
    for (const double limit :
         {options.timeout_seconds, slot.slow_noted ? 0.0 : options.slow_seconds}) {
      if (limit > 0.0) {
        const double left = std::max(0.0, limit - slot.elapsed());
        soonest = std::min(soonest.value_or(left), left);
      }
    }
  }
  if (!soonest) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(*soonest * 1000.0) + 1);
}

// What a worker for `slot` starts with: its captures, and every descriptor of the run's that it
// must not hold (the other workers' pipes and captures, the reports' files).
WorkerLaunch launch_for(const WorkerSlot& slot, const std::vector<WorkerSlot>& slots,
                        const std::vector<WorkerProcess>& retired,
                        std::span<const TestDescription* const> tests,
                        const DispatchRequest& options) {
  WorkerLaunch launch{tests,
                      !options.capture ? nullptr : slot.capture_out(),
                      !options.capture ? nullptr : slot.capture_err(),
                      options.stdout_carries_report,
                      options.keep_passed_checks,
                      options.private_fds};
  std::vector<int>& close = launch.close_in_worker;
  for (const WorkerSlot& other : slots) {
    if (other.process) {
      const std::vector<int> fds = other.process->descriptors();
      close.insert(close.end(), fds.begin(), fds.end());
    }
    if (&other != &slot && other.capture_out() != nullptr) {
      close.push_back(other.capture_out()->descriptor());
      close.push_back(other.capture_err()->descriptor());
    }
  }
  for (const WorkerProcess& worker : retired) {
    const std::vector<int> fds = worker.descriptors();
    close.insert(close.end(), fds.begin(), fds.end());
  }
  return launch;
}

// The slots' workers, for waiting on; none where a slot has none.
std::vector<const WorkerProcess*> workers_of(const std::vector<WorkerSlot>& slots) {
  std::vector<const WorkerProcess*> all;
  for (const WorkerSlot& slot : slots) {
    all.push_back(slot.process ? &*slot.process : nullptr);
  }
  return all;
}

// What an event from a slot's worker means, given the table index of the test it runs.
enum class Intake : std::uint8_t { Kept, TestRan, EndedAsAgreed, Refused };
Intake take_in(WorkerSlot& slot, Event& event, std::optional<std::size_t> running) {
  switch (event.kind) {
    case EventKind::Note:
      if (!running) {
        return Intake::Refused;
      }
      slot.notes.push_back(std::move(event.result.failures.front()));
      return Intake::Kept;
    case EventKind::Exiting:
      slot.exiting_how = std::move(event.text);
      return Intake::Kept;
    case EventKind::Finished:
      return running && event.index == *running ? Intake::TestRan : Intake::Refused;
    case EventKind::CleanEnd:
      return slot.finish_sent && slot.assigned.empty() ? Intake::EndedAsAgreed : Intake::Refused;
  }
  return Intake::Refused;
}

// The record of a test its worker ran to the end: the verdict, the failures the worker noted,
// the output up to where the worker says it ends.
TestRecord finished_record(const TestDescription& test, WorkerSlot& slot, Event event,
                           bool require_checks) {
  TestRecord record =
      judge_finished(test, std::move(event.result), std::move(slot.notes), require_checks);
  slot.take_output(record, event.capture_ends);
  return record;
}

// The record of the running test when its worker ended under it: its output is what the
// capture files hold past what was taken.
TestRecord ended_under(const TestDescription& test, WorkerSlot& slot, Failure cause) {
  TestRecord record = judge_ended(test, std::move(slot.notes), std::move(cause));
  slot.take_output(record, std::nullopt);
  return record;
}

bool has_worker(const WorkerSlot& slot) {
  return slot.process.has_value();
}

// Which limit the slot's running test has just passed.
enum class Deadline : std::uint8_t { None, Slow, Timeout };
Deadline deadline_passed(const WorkerSlot& slot, const DispatchRequest& options) {
  if (!slot.process || !slot.running) {
    return Deadline::None;
  }
  const double seconds = slot.elapsed();
  if (options.timeout_seconds > 0.0 && seconds >= options.timeout_seconds) {
    return Deadline::Timeout;
  }
  if (options.slow_seconds > 0.0 && !slot.slow_noted && seconds >= options.slow_seconds) {
    return Deadline::Slow;
  }
  return Deadline::None;
}

// Takes tests off the schedule for the slot's worker, up to `depth` sent and unfinished, and
// returns the commands that send them, with FINISH once it is to take no more. A worker that
// was told to finish takes nothing more: tests put back since then go to a fresh worker when it
// ends. A try again goes alone to a fresh worker; a run that is stopping starts nothing.
std::string take_commands(WorkerSlot& slot, Schedule& schedule,
                          const std::vector<std::size_t>& order, std::size_t depth, bool stopping) {
  std::string commands;
  const auto send = [&](std::size_t position) {
    slot.assigned.push_back(position);
    commands += encode_command(static_cast<std::uint32_t>(order[position]));
  };
  if (!stopping && !slot.finish_sent && slot.fresh && schedule.has_retry()) {
    send(schedule.take_retry());
    slot.finish_sent = true;
    return commands + encode_command(FINISH);
  }
  while (!stopping && !slot.finish_sent && slot.assigned.size() < depth &&
         schedule.has_first_tries()) {
    send(schedule.take());
  }
  slot.fresh = false;
  if ((stopping || !schedule.has_first_tries()) && !slot.finish_sent) {
    slot.finish_sent = true;
    commands += encode_command(FINISH);
  }
  return commands;
}

class Dispatcher {
 public:
  Dispatcher(std::span<const TestDescription* const> tests, const std::vector<std::size_t>& order,
             const DispatchRequest& options, TestEvents& events)
      : tests_(tests),
        order_(order),
        options_(options),
        events_(events),
        schedule_(order.size()),
        conclusions_(tests, order, options.retries, options.fail_fast, events),
        slots_(std::min<std::size_t>(options.jobs, order.size())) {}

  RunOutcome run() {
    for (WorkerSlot& slot : slots_) {
      if (spawn(slot)) {
        hand_out(slot);
      }
    }
    while (std::any_of(slots_.begin(), slots_.end(), has_worker)) {
      const Activity activity =
          wait_for_activity(workers_of(slots_), next_deadline(slots_, options_));
      if (activity.stop_signal) {
        stop_all(*activity.stop_signal);
        break;
      }
      on_activity(activity);
    }
    finish_unstarted(conclusions_.reason_unstarted());
    retired_.clear();
    return std::move(outcome_);
  }

 private:
  const TestDescription& test_at(std::size_t position) const { return *tests_[order_[position]]; }

  bool spawn(WorkerSlot& slot) {
    if (options_.capture && !slot.ready_captures()) {
      outcome_.errors.push_back("cannot make a file to capture a test's output: " + errno_text());
      return false;
    }
    const WorkerLaunch launch = launch_for(slot, slots_, retired_, tests_, options_);
    auto started = WorkerProcess::start(launch, signals_);
    if (auto* error = std::get_if<std::string>(&started)) {
      outcome_.errors.push_back(std::move(*error));
      return false;
    }
    slot.started(std::move(std::get<WorkerProcess>(started)));
    return true;
  }

  // Sends the worker what it may run next. One worker gets the whole queue at once, so that no
  // test waits for a round trip; several get two each, so that none sits idle between tests
  // while the others still have work to share.
  // With --fail-fast a worker holds one test at a time, so that none starts after a failure.
  void hand_out(WorkerSlot& slot) {
    const std::size_t depth = options_.fail_fast   ? 1
                              : options_.jobs == 1 ? std::numeric_limits<std::size_t>::max()
                                                   : 2;
    const std::string commands =
        take_commands(slot, schedule_, order_, depth, conclusions_.stopping());
    if (!slot.running && !slot.assigned.empty()) {
      begin_next(slot);
    }
    slot.process->send(commands);
  }

  void begin_next(WorkerSlot& slot) {
    slot.begin_test();
    events_.test_started(test_at(slot.assigned.front()));
  }

  // A test's try has ended in its slot's worker.
  void finish(std::size_t position, TestRecord record, const WorkerSlot& slot) {
    record.seconds = slot.elapsed();
    record.slow = slot.slow_noted;
    if (conclusions_.conclude(position, std::move(record))) {
      schedule_.retry(position);
    }
  }

  void on_activity(const Activity& activity) {
    for (std::size_t k = 0; k < slots_.size(); ++k) {
      if (slots_[k].process && activity.readable[k]) {
        read_from(slots_[k]);
      }
    }
    check_deadlines();
    if (activity.child_ended) {
      for (WorkerSlot& slot : slots_) {
        if (slot.process && !slot.exit) {
          reap_if_ended(slot);
        }
      }
    }
  }

  // Reads and handles what the worker wrote; at the end of its pipe, sees how it ended.
  void read_from(WorkerSlot& slot) {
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

  void handle_buffered(WorkerSlot& slot) {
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
  bool handle(WorkerSlot& slot, Event event) {
    const auto running = slot.running ? std::optional{order_[slot.assigned.front()]} : std::nullopt;
    switch (take_in(slot, event, running)) {
      case Intake::Kept:
        return true;
      case Intake::TestRan:
        test_ran(slot, std::move(event));
        return true;
      case Intake::EndedAsAgreed:
        // Stopped with whatever its tests left running, reaped in the end, so that the run
        // does not wait for its teardown.
        slot.process->kill_group();
        retired_.push_back(std::move(*slot.process));
        slot.process.reset();
        carry_on(slot);
        return true;
      case Intake::Refused:
        break;
    }
    return false;
  }

  void test_ran(WorkerSlot& slot, Event event) {
    const std::size_t position = slot.assigned.front();
    finish(position,
           finished_record(test_at(position), slot, std::move(event), options_.require_checks),
           slot);
    slot.running = false;
    slot.assigned.pop_front();
    if (!slot.assigned.empty()) {
      begin_next(slot);
    }
    hand_out(slot);
  }

  void reap_if_ended(WorkerSlot& slot) {
    slot.exit = slot.process->try_reap();
    if (!slot.exit) {
      return;
    }
    const std::uint64_t generation = slot.generation;
    // What it wrote before it ended counts: a test may have finished, or noted its failure.
    bool more = true;
    while (more && slot.process && slot.generation == generation) {
      const std::size_t before = slot.buffer.size();
      more = slot.process->read_into(slot.buffer) && slot.buffer.size() > before;
      handle_buffered(slot);
    }
    if (slot.process && slot.generation == generation) {
      worker_ended(slot, *slot.exit);
    }
  }

  void check_deadlines() {
    for (WorkerSlot& slot : slots_) {
      switch (deadline_passed(slot, options_)) {
        case Deadline::Timeout:
          end_worker(slot, Stop::TimedOut);
          break;
        case Deadline::Slow:
          slot.slow_noted = true;
          events_.test_slow(test_at(slot.assigned.front()), options_.slow_seconds);
          break;
        case Deadline::None:
          break;
      }
    }
  }

  // Stops the worker for `reason` (reaped already, or killed here) and judges what it ran.
  void end_worker(WorkerSlot& slot, Stop reason) {
    slot.stopped = reason;
    const ExitStatus status = slot.exit ? *slot.exit : slot.process->stop();
    worker_ended(slot, status);
  }

  void worker_ended(WorkerSlot& slot, ExitStatus status) {
    strays_.worker_lost();
    if (slot.running) {
      end_running_test(slot, cause_of_end(test_at(slot.assigned.front()), slot, status,
                                          options_.timeout_seconds));
    } else {
      outcome_.errors.push_back(std::string{slot.finish_sent ? "a worker ended after its last test"
                                                             : "a worker ended between tests"} +
                                " without its clean end: " + describe(status));
    }
    release(slot);
    carry_on(slot);
  }

  // The test the slot's worker ran when it ended fails with `cause`.
  void end_running_test(WorkerSlot& slot, Failure cause) {
    finish(slot.assigned.front(),
           ended_under(test_at(slot.assigned.front()), slot, std::move(cause)), slot);
    slot.assigned.pop_front();
    slot.running = false;
  }

  // The slot's worker is gone: the tests it was sent and did not start go back to the schedule.
  void release(WorkerSlot& slot) {
    schedule_.put_back(slot.assigned);
    slot.assigned.clear();
    slot.process.reset();
    slot.exit.reset();
  }

  // A fresh worker for the slot while tests remain and the run was not stopped.
  void carry_on(WorkerSlot& slot) {
    if (!schedule_.empty() && !outcome_.interruption && !conclusions_.stopping() && spawn(slot)) {
      hand_out(slot);
    }
  }

  void stop_all(int signo) {
    outcome_.interruption = Interruption{signo, signal_name(signo)};
    conclusions_.interrupted();
    const std::string by = "interrupted by " + outcome_.interruption->name;
    for (WorkerSlot& slot : slots_) {
      if (slot.process) {
        read_from(slot);  // tests that ended before the signal count
      }
      if (!slot.process) {
        continue;
      }
      static_cast<void>(slot.process->stop());
      strays_.worker_lost();
      if (slot.running) {
        end_running_test(slot,
                         failure_at(test_at(slot.assigned.front()), FailureKind::Interrupted, by));
      }
      release(slot);
    }
    finish_unstarted("not run: the run was " + by);
  }

  void finish_unstarted(const std::string& reason) {
    for (const std::size_t position : schedule_.drain()) {
      conclusions_.not_run(position, reason);
    }
  }

  std::span<const TestDescription* const> tests_;
  const std::vector<std::size_t>& order_;
  const DispatchRequest& options_;
  TestEvents& events_;
  StrayProcesses strays_;  // before the workers: it outlives them
  StopSignals signals_;
  Schedule schedule_;
  Conclusions conclusions_;
  std::vector<WorkerSlot> slots_;
  std::vector<WorkerProcess> retired_;  // ended as agreed, reaped when the run ends
  RunOutcome outcome_;
};

}  // namespace

RunOutcome dispatch(std::span<const TestDescription* const> tests,
                    const std::vector<std::size_t>& order, const DispatchRequest& options,
                    TestEvents& events) {
  if (order.empty()) {
    return {};
  }
  Dispatcher dispatcher{tests, order, options, events};
  return dispatcher.run();
}

}  // namespace quillmere_test_harness::detail
