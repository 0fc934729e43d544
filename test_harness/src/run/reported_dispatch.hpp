#pragma once

// A run with workers, its reports' writes held between the dispatcher's waits: the tests end in
// the workers, so no crash takes this process's writes along, and a run of short tests takes one
// write a wake where each test's line took its own.

#include "dispatcher.hpp"
#include "ledger.hpp"
#include "reporters.hpp"

#include <quillmere_test_harness/test_description.hpp>

#include <span>

namespace quillmere_test_harness::detail {

inline RunOutcome dispatch_reported(std::span<const TestDescription* const> tests,
                                    DispatchRequest request, Ledger& ledger, Reports& reports) {
  reports.hold_writes();
  request.before_waiting = [&reports] { reports.write_held(); };
  return dispatch(tests, request, ledger);
}

}  // namespace quillmere_test_harness::detail
