#include "dispatcher.hpp"

#include "dispatch_rules.hpp"
#include "leftover_processes.hpp"
#include "platform.hpp"
#include "schedule.hpp"
#include "verdicts.hpp"
#include "wake_pacer.hpp"
#include "wire.hpp"
#include "worker_pool.hpp"
#include "worker_process.hpp"
#include "worker_slot.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace quillmere_test_harness::detail {
namespace {

// What the slot's worker left that came to the run fails the test it ran (an interrupted one
// stays interrupted).
void add_strays(const TestDescription& test, WorkerSlot& slot, TestRecord& record) {
  if (!slot.strays.empty()) {
    if (record.verdict == Verdict::Passed) {
      record.verdict = Verdict::Failed;
    }
    record.failures.push_back(failure_at(test, FailureKind::Leaked, leftover_words(slot.strays)));
    slot.strays.clear();
  }
}

// The record of a test its worker ran to the end: the verdict, the failures the worker noted,
// the output up to where the worker says it ends.
TestRecord finished_record(const TestDescription& test, WorkerSlot& slot, Event event,
                           bool require_checks) {
  TestRecord record =
      judge_finished(test, std::move(event.result), std::move(slot.notes), require_checks);
  slot.take_output(record, event.capture_ends);
  add_strays(test, slot, record);
  return record;
}

// The record of the running test when its worker ended under it: its output is what the
// capture files hold past what was taken.
TestRecord ended_under(const TestDescription& test, WorkerSlot& slot, Failure cause) {
  TestRecord record = judge_ended(test, std::move(slot.notes), std::move(cause));
  slot.take_output(record, std::nullopt);
  add_strays(test, slot, record);
  return record;
}

// The run's error when a worker ended with no test running.
std::string ended_between_tests(const WorkerSlot& slot, ExitStatus status) {
  return std::string{slot.finish_sent ? "a worker ended after its last test"
                                      : "a worker ended between tests"} +
         " without its clean end: " + describe(status);
}

// The slot's worker ends after the test it ran (by itself, or stopped here): what its tests
// left comes to the run, which kills it.
void end_after_test(WorkerPool& pool, WorkerSlot& slot) {
  slot.exit = slot.exit ? *slot.exit : slot.process->stop();
  pool.end_strays(slot);
}

// The slot takes what it is handed; the commands that send it.
std::string take_handout(WorkerSlot& slot, const Handout& handout, const Ledger& ledger) {
  std::string commands;
  for (const std::size_t position : handout.positions) {
    slot.assigned.push_back(position);
    commands += encode_command(static_cast<std::uint32_t>(ledger.table_index(position)));
  }
  if (handout.finish) {
    slot.finish_sent = true;
    commands += encode_command(FINISH);
  }
  slot.claims_retry = slot.claims_retry || handout.claims_retry;
  slot.fresh = false;
  return commands;
}

// A fresh worker in the slot; false, with the reason among `errors`, when none could start.
bool start_worker(WorkerPool& pool, WorkerSlot& slot, std::vector<std::string>& errors) {
  if (auto error = pool.spawn(slot)) {
    errors.push_back(std::move(*error));
    return false;
  }
  return true;
}

// The first test the slot holds starts.
void begin_next(WorkerSlot& slot, Ledger& ledger) {
  slot.begin_test();
  ledger.started(slot.assigned.front());
}

class Dispatcher {
 public:
  Dispatcher(std::span<const TestDescription* const> tests, const DispatchRequest& request,
             Ledger& ledger)
      : request_(request),
        limits_{request.timeout_seconds, request.slow_seconds},
        depth_(handout_depth(request.jobs, request.retries, request.fail_fast)),
        ledger_(ledger),
        schedule_(ledger.size()),
        pool_(std::min<std::size_t>(request.jobs, ledger.size()), tests, request),
        slots_(pool_.slots()) {}

  RunOutcome run() {
    for (WorkerSlot& slot : slots_) {
      if (start_worker(pool_, slot, outcome_.errors)) {
        hand_out(slot);
      }
    }
    while (pool_.any_worker()) {
      if (request_.before_waiting) {
        request_.before_waiting();
      }
      pacer_.before_wait(a_worker_waits());
      const Activity activity = pool_.wait(limits_);
      pacer_.woke(std::find(activity.readable.begin(), activity.readable.end(), true) !=
                  activity.readable.end());
      if (activity.stop_signal) {
        stop_all(*activity.stop_signal);
        break;
      }
      on_activity(activity);
    }
    ledger_.close("no worker could run it");
    return std::move(outcome_);
  }

 private:
  // Sends the worker what it may run next, and starts the first test it holds.
  void hand_out(WorkerSlot& slot) {
    const Handout handout = next_handout(slot.plan(), schedule_, depth_, ledger_.stopped(),
                                         pool_.unclaimed_retries(schedule_.retries_waiting()),
                                         request_.worker_per_test);
    const std::string commands = take_handout(slot, handout, ledger_);
    if (!slot.running && !slot.assigned.empty()) {
      begin_next(slot, ledger_);
    }
    slot.process->send(commands);
  }

  [[nodiscard]] bool a_worker_waits() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const WorkerSlot& slot) {
      return slot.process && worker_waits_for_its_next_test(slot.plan());
    });
  }

  // A test's try has ended in its slot's worker.
  void finish(std::size_t position, TestRecord record, const WorkerSlot& slot) {
    record.seconds = slot.elapsed();
    record.slow = slot.slow_noted;
    if (ledger_.conclude(position, std::move(record)) == Ledger::Next::TryAgain) {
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
      pool_.reap_retired();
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
    const std::optional<std::size_t> running = slot.running_position();
    const auto running_index =
        running ? std::optional{static_cast<std::uint32_t>(ledger_.table_index(*running))}
                : std::nullopt;
    switch (intake_of(event, running_index, slot.finish_sent, !slot.assigned.empty())) {
      case Intake::Note:
        slot.notes.push_back(std::move(event.result.failures.front()));
        return true;
      case Intake::Exiting:
        slot.exiting_how = std::move(event.text);
        return true;
      case Intake::TestRan:
        test_ran(slot, std::move(event));
        return true;
      case Intake::EndedAsAgreed:
        pool_.retire(slot);
        carry_on(slot);
        return true;
      case Intake::Refused:
        break;
    }
    return false;
  }

  void test_ran(WorkerSlot& slot, Event event) {
    const std::size_t position = slot.assigned.front();
    const bool ends_worker = ends_its_worker(event.result.failures);
    if (ends_worker) {
      end_after_test(pool_, slot);
    }
    finish(
        position,
        finished_record(ledger_.test_at(position), slot, std::move(event), request_.require_checks),
        slot);
    slot.running = false;
    slot.assigned.pop_front();
    if (ends_worker) {
      release(slot);
      carry_on(slot);
      return;
    }
    hand_out(slot);  // which starts the next test it holds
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
      if (!slot.process || !slot.running) {
        continue;
      }
      switch (deadline_passed(slot.elapsed(), slot.slow_noted, limits_)) {
        case Deadline::Timeout:
          end_worker(slot, Stop::TimedOut);
          break;
        case Deadline::Slow:
          slot.slow_noted = true;
          ledger_.slow(slot.assigned.front(), limits_.slow_seconds);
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
    pool_.end_strays(slot);
    if (slot.running) {
      end_running_test(
          slot, cause_of_end(ledger_.test_at(slot.assigned.front()), status, slot.exiting_how,
                             slot.stopped, request_.timeout_seconds));
    } else {
      outcome_.errors.push_back(ended_between_tests(slot, status));
    }
    release(slot);
    carry_on(slot);
  }

  // The test the slot's worker ran when it ended fails with `cause`.
  void end_running_test(WorkerSlot& slot, Failure cause) {
    const std::size_t position = slot.assigned.front();
    finish(position, ended_under(ledger_.test_at(position), slot, std::move(cause)), slot);
    slot.assigned.pop_front();
    slot.running = false;
  }

  // The slot's worker is gone: the tests it was sent and did not start go back to the schedule.
  void release(WorkerSlot& slot) {
    schedule_.put_back(slot.assigned);
    slot.assigned.clear();
    slot.strays.clear();  // killed, and named under its test if one ran
    slot.process.reset();
    slot.exit.reset();
  }

  // A fresh worker for the slot while tests remain and the run was not stopped.
  void carry_on(WorkerSlot& slot) {
    if (!schedule_.empty() && !ledger_.stopped() && start_worker(pool_, slot, outcome_.errors)) {
      hand_out(slot);
    }
  }

  void stop_all(int signo) {
    outcome_.interruption = Interruption{signo, signal_name(signo)};
    const std::string by = "interrupted by " + outcome_.interruption->name;
    ledger_.stop("the run was " + by);
    for (WorkerSlot& slot : slots_) {
      if (slot.process) {
        read_from(slot);  // tests that ended before the signal count
      }
      if (!slot.process) {
        continue;
      }
      end_after_test(pool_, slot);
      if (slot.running) {
        end_running_test(
            slot, failure_at(ledger_.test_at(slot.assigned.front()), FailureKind::Interrupted, by));
      }
      release(slot);
    }
  }

  const DispatchRequest& request_;
  TimeLimits limits_;
  std::size_t depth_;
  Ledger& ledger_;
  Schedule schedule_;
  WorkerPool pool_;
  std::vector<WorkerSlot>& slots_;
  RunOutcome outcome_;
  WakePacer pacer_;
};

}  // namespace

RunOutcome dispatch(std::span<const TestDescription* const> tests, const DispatchRequest& request,
                    Ledger& ledger) {
  if (ledger.size() == 0) {
    ledger.close({});
    return {};
  }
  Dispatcher dispatcher{tests, request, ledger};
  return dispatcher.run();
}

}  // namespace quillmere_test_harness::detail
