#pragma once

// What a run tells as it goes. The dispatcher and the run without workers call these; the run
// keeps the records and hands every event to the reporters.

#include "run_record.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quillmere_test_harness::detail {

class TestEvents {
 public:
  // Once for every test that runs, at its first try.
  virtual void test_started(const TestDescription& test) = 0;
  // The test has run past --slow (`seconds`) and goes on.
  virtual void test_slow(const TestDescription& test, double seconds) = 0;
  // Once for every test handed to the run, whether it ran or not.
  virtual void test_finished(TestRecord record) = 0;

 protected:
  ~TestEvents() = default;
};

// A signal that stopped the run.
struct Interruption {
  int signal;
  std::string name;  // "SIGINT"
};

// How a run of tests ended, beyond the tests' own records.
struct RunOutcome {
  std::optional<Interruption> interruption;
  std::vector<std::string> errors;  // what went wrong outside any test (a worker's own end)
};

}  // namespace quillmere_test_harness::detail
