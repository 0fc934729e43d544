/*
 * Turns the dispatcher's state into decisions as plain functions of their arguments. The exception
 * is next_handout, which takes positions out of the Schedule it is given, so each Handout it
 * returns has to be sent.
 */
#include "dispatch_rules.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace quillmere_test_harness::detail {

std::size_t handout_depth(unsigned jobs, unsigned retries, bool fail_fast) {
  // For example, jobs 1 with retries 0 and no fail-fast gives the maximum size_t, so
  // next_handout's loop stops only when the first tries run out. Every other case gives 1.
  return jobs == 1 && retries == 0 && !fail_fast ? std::numeric_limits<std::size_t>::max() : 1;
}

bool worker_waits_for_its_next_test(SlotPlan slot) {
  // unfinished includes the running test, so a count of 0 or 1 with no FINISH sent means the
  // worker goes idle after it.
  return !slot.finish_sent && slot.unfinished < 2;
}

Handout next_handout(SlotPlan slot, Schedule& schedule, std::size_t depth, bool stopping,
                     std::size_t unclaimed_retries, bool worker_per_test) {
  Handout handout;
  if (slot.finish_sent) {
    return handout;
  }
  if (stopping) {
    handout.finish = true;
    return handout;
  }
  // A retry goes only to a worker that has been sent nothing, followed at once by FINISH, so the
  // retry is its only test.
  if (slot.unfinished == 0 && slot.fresh && schedule.retries_waiting() != 0) {
    handout.positions.push_back(schedule.take_retry());
    handout.finish = true;
    return handout;
  }
  if (worker_per_test) {
    if (slot.fresh && schedule.has_first_tries()) {
      handout.positions.push_back(schedule.take());
    }
    handout.finish = true;
    return handout;
  }
  // A worker that has run tests and holds none retires, and claims_retry marks this, so that a
  // fresh replacement picks up the waiting retry.
  if (slot.unfinished == 0 && unclaimed_retries != 0) {
    handout.finish = true;
    handout.claims_retry = true;
    return handout;
  }
  while (slot.unfinished + handout.positions.size() < depth && schedule.has_first_tries()) {
    handout.positions.push_back(schedule.take());
  }
  // FINISH is sent along with the last first try, which saves another round trip.
  handout.finish = !schedule.has_first_tries();
  return handout;
}

Intake intake_of(const Event& event, std::optional<std::uint32_t> running, bool finish_sent,
                 bool holds_tests) {
  switch (event.kind) {
    case EventKind::Note:
      return running ? Intake::Note : Intake::Refused;
    case EventKind::Exiting:
      return Intake::Exiting;
    case EventKind::Finished:
      return running && event.index == *running ? Intake::TestRan : Intake::Refused;
    case EventKind::CleanEnd:
      // A clean end is accepted only after FINISH was sent and every test sent has been done.
      return finish_sent && !holds_tests ? Intake::EndedAsAgreed : Intake::Refused;
  }
  return Intake::Refused;
}

Deadline deadline_passed(double elapsed, bool slow_noted, TimeLimits limits) {
  if (limits.timeout_seconds > 0.0 && elapsed >= limits.timeout_seconds) {
    return Deadline::Timeout;
  }
  if (limits.slow_seconds > 0.0 && !slow_noted && elapsed >= limits.slow_seconds) {
    return Deadline::Slow;
  }
  return Deadline::None;
}

std::optional<double> seconds_to_deadline(double elapsed, bool slow_noted, TimeLimits limits) {
  std::optional<double> soonest;
  // Once the slow notice is given, its limit becomes 0 and is skipped, leaving only the timeout.
  for (const double limit : {limits.timeout_seconds, slow_noted ? 0.0 : limits.slow_seconds}) {
    if (limit > 0.0) {
      // This is clamped at 0, so a limit already passed gives 0 rather than a negative wait.
      const double left = std::max(0.0, limit - elapsed);
      soonest = std::min(soonest.value_or(left), left);
    }
  }
  return soonest;
}

Failure cause_of_end(const TestDescription& test, ExitStatus status, std::string_view exiting_how,
                     Stop stopped, double timeout_seconds) {
  std::string cause = describe(status);
  if (status.kind == ExitStatus::Kind::Exited && !exiting_how.empty()) {
    cause += " by " + std::string{exiting_how};
  }
  Failure failure = failure_at(test, FailureKind::ProcessEnded, cause);
  switch (stopped) {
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

}  // namespace quillmere_test_harness::detail
