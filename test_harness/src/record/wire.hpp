#pragma once

// What a worker and its dispatcher say to each other over their two pipes.
//
// Dispatcher to worker: 4-byte table indexes to run in turn, then FINISH. Worker to dispatcher:
// framed events (a test begins when the one before it finished, so only ends are sent), each a
// kind byte, a 4-byte length and that many bytes of payload. Integers are little-endian whatever
// the machine, so the format is the same everywhere.

#include "run_record.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere_test_harness::detail {

inline constexpr std::uint32_t FINISH = 0xFFFFFFFFU;
inline constexpr std::size_t COMMAND_SIZE = 4;

enum class EventKind : std::uint8_t {
  Note = 'N',      // a failure the worker reports before it dies (a check on another thread)
  Exiting = 'X',   // text: the test called exit() or quick_exit()
  Finished = 'F',  // index, TestResult (bounded) and where the test's output ends in the captures
  CleanEnd = 'E',  // nothing more will come: the worker ends with status 0
};

// How far a test's output reaches in the capture files: it began where the one before ended.
struct CaptureEnds {
  std::uint64_t stdout_end = 0;
  std::uint64_t stderr_end = 0;
};

struct Event {
  EventKind kind;
  std::uint32_t index = 0;   // Finished
  TestResult result;         // Finished; Note holds its failure in result.failures
  CaptureEnds capture_ends;  // Finished
  std::string text;          // Exiting
};

std::string encode_command(std::uint32_t index);
std::uint32_t decode_command(std::string_view four_bytes);

std::string encode_note(const Failure& failure);
std::string encode_exiting(std::string_view how);
std::string encode_finished(std::uint32_t index, const TestResult& result, CaptureEnds ends);
std::string encode_clean_end();

struct Decoded {
  enum class Status : std::uint8_t {
    Incomplete,  // the buffer holds only part of an event: read more
    Complete,    // `event` is the first event; it was taken off the buffer
    Malformed,   // not an event the worker wrote (a test wrote into the pipe): the buffer is void
  };
  Status status;
  Event event;
};

// Takes one whole event off the front of `buffer`.
Decoded take_event(std::string& buffer);

}  // namespace quillmere_test_harness::detail
