#pragma once

// The JUnit report: one <testcase> per entry the run reports, skipped and unstarted ones
// included, with the test's group as classname and its source position as file and line.
// Failed checks and changed process state are <failure>s; escaping exceptions, ended
// processes, timeouts and interruptions are <error>s, whose type says which; the counts agree
// with the elements. A test's captured output stands in <system-out> and <system-err>. Every
// text is made well-formed XML whatever bytes the test produced.

#include "run_record.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillmere_test_harness::detail {

std::string junit_document(std::string_view suite, const std::vector<TestRecord>& records);

}  // namespace quillmere_test_harness::detail
