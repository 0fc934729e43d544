#pragma once

// The dispatcher's workers: a slot for each job, the processes started in them, those that
// ended as agreed and wait to be reaped, the run's stop signals and its strays. The pool starts,
// retires and waits for workers; what they are sent and what becomes of their tests the
// dispatcher decides.

#include "dispatch_rules.hpp"
#include "worker_process.hpp"
#include "worker_slot.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

struct DispatchRequest;

class WorkerPool {
 public:
  WorkerPool(std::size_t slots, std::span<const TestDescription* const> tests,
             const DispatchRequest& request);

  [[nodiscard]] std::vector<WorkerSlot>& slots() { return slots_; }
  [[nodiscard]] bool any_worker() const;

  // A fresh worker in `slot`, or why none could start.
  [[nodiscard]] std::optional<std::string> spawn(WorkerSlot& slot);
  // Its worker ended as agreed: stopped with whatever its tests left running, reaped when the
  // run ends, so that the run does not wait for its teardown.
  void retire(WorkerSlot& slot);
  // Lets go of the retired workers that have ended, and of their pipes.
  void reap_retired();
  // The worker of `dying` ended under a test or was stopped: what its tests left came to the
  // run. Kills it, each in the strays of the slot whose worker started it (`dying`'s when it
  // shows none).
  void end_strays(WorkerSlot& dying);

  // Of `waiting` tries again, those no slot is finishing its worker for, so that a fresh one
  // takes it.
  [[nodiscard]] std::size_t unclaimed_retries(std::size_t waiting) const;
  // Waits for a worker, a signal, or the soonest limit of a running test.
  [[nodiscard]] Activity wait(TimeLimits limits) const;

 private:
  [[nodiscard]] WorkerLaunch launch_for(const WorkerSlot& slot) const;

  std::span<const TestDescription* const> tests_;
  const DispatchRequest& request_;
  StrayProcesses strays_;  // before the workers: it outlives them
  StopSignals signals_;
  std::vector<WorkerSlot> slots_;
  std::list<WorkerProcess> retired_;  // until reaped; those left, when the pool ends
};

}  // namespace quillmere_test_harness::detail
