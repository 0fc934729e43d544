#pragma once

// The dispatcher's rules, apart from its processes so that each can be tested alone: what a
// worker is sent next, what an event from it means, which limit a running test has passed, and
// why a test failed when its worker ended under it.

#include "run_record.hpp"
#include "schedule.hpp"
#include "wire.hpp"
#include "worker_process.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::detail {

// Why the dispatcher stopped a worker itself.
enum class Stop : std::uint8_t { None, TimedOut, PipeClosed, Malformed };

// What a slot's worker has been sent, as far as handing out goes.
struct SlotPlan {
  std::size_t unfinished = 0;  // tests sent that it has not finished
  bool fresh = false;          // nothing sent to it yet
  bool finish_sent = false;    // told to take no more
};

struct Handout {
  std::vector<std::size_t> positions;  // to send, in order
  bool finish = false;                 // then FINISH
  bool claims_retry = false;           // it finishes so that a fresh worker takes a try again
};

// How many unfinished tests a worker holds at most. One worker without retries or --fail-fast
// gets the whole queue, so that no test waits for a round trip; otherwise one at a time, so
// that no test waits behind a slow one while a worker is idle, a try again goes before every
// first try, and nothing starts after the failure that stops a --fail-fast run.
std::size_t handout_depth(unsigned jobs, unsigned retries, bool fail_fast);

// The worker will wait for the dispatcher when the test it runs ends: it holds no test after it
// and no end. The dispatcher may pause between wakes only while no worker would.
bool worker_waits_for_its_next_test(SlotPlan slot);

// What to send a worker now. A stopping run starts nothing. A try again goes alone to a fresh
// worker; so does each first try with `worker_per_test`. A worker that holds nothing finishes
// when a try again waits that no other slot's fresh worker will take (`unclaimed_retries`), so
// that its fresh successor takes it. Otherwise first tries up to `depth`, and FINISH once none
// are left.
Handout next_handout(SlotPlan slot, Schedule& schedule, std::size_t depth, bool stopping,
                     std::size_t unclaimed_retries, bool worker_per_test);

// What an event from a worker means, given the table index of the test it runs (if any).
enum class Intake : std::uint8_t { Note, Exiting, TestRan, EndedAsAgreed, Refused };
Intake intake_of(const Event& event, std::optional<std::uint32_t> running, bool finish_sent,
                 bool holds_tests);

struct TimeLimits {
  double timeout_seconds = 0.0;  // 0: none
  double slow_seconds = 0.0;     // 0: no notice
};

// Which limit a test running for `elapsed` seconds has just passed.
enum class Deadline : std::uint8_t { None, Slow, Timeout };
Deadline deadline_passed(double elapsed, bool slow_noted, TimeLimits limits);
// Seconds until its next limit, or nothing when none is ahead.
std::optional<double> seconds_to_deadline(double elapsed, bool slow_noted, TimeLimits limits);

// Why the test its worker was running failed, from how the worker ended: `status`, the exit it
// announced (`exiting_how`: "exit()"), and why the dispatcher stopped it, if it did.
Failure cause_of_end(const TestDescription& test, ExitStatus status, std::string_view exiting_how,
                     Stop stopped, double timeout_seconds);

}  // namespace quillmere_test_harness::detail
