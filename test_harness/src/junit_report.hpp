#pragma once

// The JUnit report: one <testcase> per entry the run reports, skipped ones included, with the
// test's group as classname and its source position as file and line. Failed checks are
// <failure>s, escaping exceptions and ended processes <error>s; the counts agree with them.

#include "run_record.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::detail {

std::string junit_document(std::string_view suite, const std::vector<TestRecord>& records);

// The document for a run that ends inside `running`: the records so far, then `running` as an
// error whose cause is written between the parts (once as the message, once as the text).
struct JUnitCrashParts {
  std::string before_cause;
  std::string between_causes;
  std::string after_cause;
};
JUnitCrashParts junit_crash_parts(std::string_view suite, const std::vector<TestRecord>& records,
                                  const TestDescription& running);

}  // namespace quillmere_test_harness::detail
