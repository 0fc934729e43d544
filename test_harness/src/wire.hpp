#pragma once

// What a worker and its supervisor say to each other over their two pipes.
//
// Supervisor to worker: 4-byte table indexes to run in turn, then FINISH. Worker to supervisor:
// framed events (a test begins when the one before it finished, so only ends are sent), each a kind
// byte, a 4-byte length and that many bytes of payload. Integers are little-endian whatever the
// machine, so the format is the same everywhere.

#include "run_record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

inline constexpr std::uint32_t FINISH = 0xFFFFFFFFU;

enum class EventKind : std::uint8_t {
  Note = 'N',      // a failure the worker reports before it dies (a check on another thread)
  Exiting = 'X',   // text: the test called exit() or quick_exit()
  Finished = 'F',  // index and TestResult: the test ran to its end
  CleanEnd = 'E',  // nothing more will come: the worker ends with status 0
};

struct Event {
  EventKind kind;
  std::uint32_t index = 0;
  TestResult result;  // Finished; Note holds its failure in result.failures
  std::string text;   // Exiting
};

std::string encode_command(std::uint32_t index);
std::uint32_t decode_command(std::string_view four_bytes);

std::string encode_note(const Failure& failure);
std::string encode_exiting(std::string_view how);
std::string encode_finished(std::uint32_t index, const TestResult& result);
std::string encode_clean_end();

// Takes one whole event off the front of `buffer`; nullopt while it holds only part of one.
// A malformed event (a test that wrote into the pipe) gives an Event of kind CleanEnd with
// text "malformed".
std::optional<Event> take_event(std::string& buffer);

}  // namespace quillmere_test_harness::detail
