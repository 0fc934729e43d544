#pragma once

// The exit statuses of a test executable: 0 when every selected test passed, 101 otherwise
// (128 + the signal's number when a signal stopped the run).

namespace quillmere_test_harness {

inline constexpr int EXIT_ALL_PASSED = 0;
inline constexpr int EXIT_FAILURE_STATUS = 101;

}  // namespace quillmere_test_harness
