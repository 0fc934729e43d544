#pragma once

// What every program of the harness benchmark shares: the tests' names, "bench::tests::t00000"
// on, in one array made as the program starts (10,000 tests cost the compiler nothing: no
// function each, no table evaluated at compile time), how many of them run
// (QUILLMERE_BENCH_TESTS, default 26, at most MAX_TESTS) and the body they share, which sleeps
// QUILLMERE_BENCH_SLEEP_MS milliseconds when that is set.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace quillmere_bench {

inline constexpr std::size_t MAX_TESTS = 10000;
inline constexpr std::string_view NAME_PREFIX = "bench::tests::t";
inline constexpr std::size_t NAME_DIGITS = 5;
inline constexpr std::size_t NAME_SIZE = NAME_PREFIX.size() + NAME_DIGITS;

inline const auto NAMES = [] {
  std::array<char, MAX_TESTS * NAME_SIZE> chars{};
  for (std::size_t k = 0; k < MAX_TESTS; ++k) {
    char* name = chars.data() + k * NAME_SIZE;
    for (const char c : NAME_PREFIX) {
      *name++ = c;
    }
    std::size_t number = k;
    for (std::size_t digit = NAME_DIGITS; digit-- > 0;) {
      name[digit] = static_cast<char>('0' + number % 10);
      number /= 10;
    }
  }
  return chars;
}();

inline std::string_view name_of(std::size_t k) {
  return {NAMES.data() + k * NAME_SIZE, NAME_SIZE};
}

inline std::size_t number_from(const char* variable, std::size_t fallback, std::size_t most) {
  const char* const text = std::getenv(variable);
  if (text == nullptr) {
    return fallback;
  }
  const auto value = static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
  return value < most ? value : most;
}

inline std::size_t test_count() {
  return number_from("QUILLMERE_BENCH_TESTS", 26, MAX_TESTS);
}

inline const std::size_t SLEEP_MS = number_from("QUILLMERE_BENCH_SLEEP_MS", 0, 1000);

inline void test_body() {
  if (SLEEP_MS != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(SLEEP_MS));
  }
}

}  // namespace quillmere_bench
