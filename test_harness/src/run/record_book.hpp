/*
 * Serves as the TestEvents sink the ledger reports to: start and slow events go straight to the
 * reports, while a finished record is reported, counted in the tally and stored at its test's
 * table index.
 */
#pragma once

// What a run keeps as it goes: every test's record, in table order, and the tally; each event
// handed on to the reports.

#include "reporter.hpp"
#include "tally.hpp"
#include "test_events.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmere_test_harness::detail {

class RecordBook final : public TestEvents {
 public:
  RecordBook(std::span<const TestDescription* const> tests, Reporter& reports)
      : records_(tests.size()), reports_(reports) {
    for (std::size_t k = 0; k < tests.size(); ++k) {
      index_.emplace(tests[k], k);
    }
  }
  void test_started(const TestDescription& test) override { reports_.test_started(test); }
  void test_slow(const TestDescription& test, double seconds) override {
    reports_.test_slow(test, seconds);
  }
  void test_finished(TestRecord record) override {
    reports_.test_finished(record);
    tally_.count(record);
    // at() throws for a test that was not in the table given at construction; a second record for
    // the same test replaces the first.
    const std::size_t index = index_.at(record.test);
    records_[index] = std::move(record);
  }
  Tally& tally() { return tally_; }
  std::vector<TestRecord> in_table_order() {
    std::vector<TestRecord> all;
    // Records are moved out, so call this once, at the run's end; tests that have no record are
    // left out.
    for (std::optional<TestRecord>& record : records_) {
      if (record) {
        all.push_back(std::move(*record));
      }
    }
    return all;
  }

 private:
  std::vector<std::optional<TestRecord>> records_;
  Tally tally_;
  Reporter& reports_;
  std::unordered_map<const TestDescription*, std::size_t> index_;
};

}  // namespace quillmere_test_harness::detail
