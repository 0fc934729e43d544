/*
 * Starts, retires and waits for the dispatcher's workers, one slot per job. spawn starts a
 * WorkerProcess whose launch lists every other worker's pipes and captures to close. retire kills
 * a worker's group and keeps the process in retired_ until reap_retired sees it end. end_strays
 * files each leftover under a slot, and wait turns the soonest test limit into one timed wait on
 * all pipes and signals.
 */
#include "worker_pool.hpp"

#include "dispatcher.hpp"
#include "platform.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace quillmere_test_harness::detail {

WorkerPool::WorkerPool(std::size_t slots, std::span<const TestDescription* const> tests,
                       const DispatchRequest& request)
    : tests_(tests), request_(request), slots_(slots) {}

bool WorkerPool::any_worker() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const WorkerSlot& slot) { return slot.process.has_value(); });
}

std::optional<std::string> WorkerPool::spawn(WorkerSlot& slot) {
  // A fresh worker has claimed no try again yet; unclaimed_retries counts only slots whose flag is
  // set.
  slot.claims_retry = false;
  if (request_.capture && !slot.ready_captures()) {
    return "cannot make a file to capture a test's output: " + errno_text();
  }
  auto started = WorkerProcess::start(launch_for(slot), signals_);
  if (auto* error = std::get_if<std::string>(&started)) {
    return std::move(*error);
  }
  slot.started(std::move(std::get<WorkerProcess>(started)));
  return std::nullopt;
}

void WorkerPool::retire(WorkerSlot& slot) {
  reap_retired();  // where no signal tells of their ends (Windows) too
  // On POSIX kill(-pid) reaches the whole group, the worker itself included, but nothing waits
  // here: the process is reaped later from retired_.
  slot.process->kill_group();
  retired_.push_back(std::move(*slot.process));
  // The slot is left without a process, so any_worker and wait treat it as empty.
  slot.process.reset();
}

void WorkerPool::reap_retired() {
  // try_reap yields a status once the process has ended; removing the entry destroys the
  // WorkerProcess and with it its pipes.
  retired_.remove_if([](WorkerProcess& worker) { return worker.try_reap().has_value(); });
}

void WorkerPool::end_strays(WorkerSlot& dying) {
  strays_.worker_lost();
  // Live and retired workers are the run's own children, so they are passed in to be skipped
  // rather than killed as strays.
  std::vector<int> workers;
  for (const WorkerSlot& slot : slots_) {
    if (slot.process) {
      workers.push_back(slot.process->id());
    }
  }
  for (const WorkerProcess& worker : retired_) {
    workers.push_back(worker.id());
  }
  // Two workers may end at once: a stray goes to the one that shows it started it, or with
  // the stray whose group it is in (a zombie shows nothing else).
  std::vector<std::pair<int, WorkerSlot*>> owners;
  // Example: if stray 501 is found in group 500 after 500 was given to slot B, 501 goes to B too;
  // the dying slot is never asked, being the default.
  const auto look = [&](int pid) {
    const int group = process_group_of(pid);
    for (const auto& [owned, slot] : owners) {
      if (owned == group) {
        owners.emplace_back(pid, slot);
        return;
      }
    }
    for (WorkerSlot& slot : slots_) {
      if (&slot != &dying && slot.owns_stray(pid)) {
        owners.emplace_back(pid, &slot);
        return;
      }
    }
  };
  for (const Leftover& stray : strays_.end_strays(workers, look)) {
    const auto owner = std::find_if(owners.begin(), owners.end(),
                                    [&](const auto& entry) { return entry.first == stray.pid; });
    (owner != owners.end() ? *owner->second : dying).strays.push_back(stray);
  }
}

std::size_t WorkerPool::unclaimed_retries(std::size_t waiting) const {
  const auto claimed = static_cast<std::size_t>(std::count_if(
      slots_.begin(), slots_.end(), [](const WorkerSlot& slot) { return slot.claims_retry; }));
  // Saturates: 2 waiting with 3 claimed gives 0, not a wrapped size_t.
  return waiting > claimed ? waiting - claimed : 0;
}

Activity WorkerPool::wait(TimeLimits limits) const {
  std::vector<const WorkerProcess*> workers;
  std::optional<double> soonest;
  for (const WorkerSlot& slot : slots_) {
    // A null entry keeps index k of the wait's readable flags lined up with slots_[k].
    workers.push_back(slot.process ? &*slot.process : nullptr);
    if (slot.process && slot.running) {
      if (const auto left = seconds_to_deadline(slot.elapsed(), slot.slow_noted, limits)) {
        soonest = std::min(soonest.value_or(*left), *left);
      }
    }
  }
  std::optional<std::chrono::milliseconds> timeout;
  if (soonest) {
    // Truncated to milliseconds plus one, so the wait ends just past the limit, not before it:
    // 0.0025 s gives 3 ms. With no running test under a limit, the wait has no timeout.
    timeout = std::chrono::milliseconds(static_cast<std::int64_t>(*soonest * 1000.0) + 1);
  }
  return wait_for_activity(workers, timeout);
}

// What a worker for `slot` starts with: its captures, and every descriptor of the run's that it
// must not hold (the other workers' pipes and captures, the reports' files).
WorkerLaunch WorkerPool::launch_for(const WorkerSlot& slot) const {
  WorkerLaunch launch{tests_,
                      request_.capture ? slot.capture_out() : nullptr,
                      request_.capture ? slot.capture_err() : nullptr,
                      request_.stdout_carries_report,
                      request_.keep_passed_checks,
                      request_.private_fds};
  std::vector<int>& close = launch.close_in_worker;
  for (const WorkerSlot& other : slots_) {
    if (other.process) {
      const std::vector<int> fds = other.process->descriptors();
      close.insert(close.end(), fds.begin(), fds.end());
    }
    // The slot's own captures stay open: the new worker writes its output to them.
    if (&other != &slot && other.capture_out() != nullptr) {
      close.push_back(other.capture_out()->descriptor());
      close.push_back(other.capture_err()->descriptor());
    }
  }
  for (const WorkerProcess& worker : retired_) {
    const std::vector<int> fds = worker.descriptors();
    close.insert(close.end(), fds.begin(), fds.end());
  }
  return launch;
}

}  // namespace quillmere_test_harness::detail
