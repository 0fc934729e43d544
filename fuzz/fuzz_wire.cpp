// Fuzzes the decoder of what a worker writes to its dispatcher, on arbitrary bytes arriving in
// arbitrary pieces, as a pipe may deliver them.
// Input: one byte that seeds the lengths of the pieces (1 to 32 bytes each), then the bytes of
// the pipe. The bytes are decoded once whole and once piece by piece, each time taking events
// until the decoder wants more or refuses the rest.
// Properties, beyond running clean under the sanitizers:
//  - Incomplete leaves the buffer as it was, and only when it holds less than a header or less
//    than the payload its header announces;
//  - Malformed empties the buffer, and never before a whole header;
//  - Complete takes exactly the one frame its header announces off the front, and the event is
//    of the frame's kind (a note with its one failure, failures of known kinds);
//  - a complete event encoded again is a frame of the same length that decodes, alone, to the
//    same event;
//  - the pieces change nothing: the same events, the same end, the same bytes left over.

#include "wire.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace detail = quillmere_test_harness::detail;
using detail::Decoded;
using detail::EventKind;

constexpr std::size_t HEADER = 5;  // the kind byte and the payload's length

void require(bool property) {
  if (!property) {
    std::abort();  // libFuzzer reports the input that broke a property
  }
}

// The frame's whole length as its header gives it (little-endian), 64 bits wide so that no
// length announced can wrap.
std::uint64_t announced_frame(std::string_view buffer) {
  std::uint64_t size = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    size |= std::uint64_t{static_cast<std::uint8_t>(buffer[1 + k])} << (8 * k);
  }
  return HEADER + size;
}

bool same_failure(const detail::Failure& a, const detail::Failure& b) {
  const bool same_equality = a.equality.has_value() == b.equality.has_value() &&
                             (!a.equality || (a.equality->expression == b.equality->expression &&
                                              a.equality->left == b.equality->left &&
                                              a.equality->right == b.equality->right));
  return a.kind == b.kind && a.message == b.message && a.details == b.details && a.file == b.file &&
         a.line == b.line && same_equality;
}

bool same_event(const detail::Event& a, const detail::Event& b) {
  if (a.result.failures.size() != b.result.failures.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.result.failures.size(); ++k) {
    if (!same_failure(a.result.failures[k], b.result.failures[k])) {
      return false;
    }
  }
  return a.kind == b.kind && a.index == b.index &&
         a.result.checks_passed == b.result.checks_passed &&
         a.result.passed_checks == b.result.passed_checks &&
         a.capture_ends.stdout_end == b.capture_ends.stdout_end &&
         a.capture_ends.stderr_end == b.capture_ends.stderr_end && a.text == b.text;
}

std::string encoded(const detail::Event& event) {
  switch (event.kind) {
    case EventKind::Note:
      return detail::encode_note(event.result.failures.front());
    case EventKind::Exiting:
      return detail::encode_exiting(event.text);
    case EventKind::Finished:
      return detail::encode_finished(event.index, event.result, event.capture_ends);
    case EventKind::CleanEnd:
      return detail::encode_clean_end();
  }
  std::abort();  // a complete event of no kind the worker writes
}

void check_event(const detail::Event& event, char kind_byte, std::uint64_t frame_size) {
  require(static_cast<char>(event.kind) == kind_byte);
  require(event.kind != EventKind::Note || event.result.failures.size() == 1);
  for (const detail::Failure& failure : event.result.failures) {
    require(failure.kind <= detail::LAST_FAILURE_KIND);
  }
  std::string again = encoded(event);
  require(again.size() == frame_size);
  Decoded decoded = detail::take_event(again);
  require(decoded.status == Decoded::Status::Complete && again.empty());
  require(same_event(decoded.event, event));
}

// One take, checked against the buffer it was made from.
Decoded checked_take(std::string& buffer) {
  const std::string before = buffer;
  Decoded decoded = detail::take_event(buffer);
  const bool has_header = before.size() >= HEADER;
  switch (decoded.status) {
    case Decoded::Status::Incomplete:
      require(buffer == before);
      require(!has_header || before.size() < announced_frame(before));
      break;
    case Decoded::Status::Malformed:
      require(buffer.empty() && has_header);
      break;
    case Decoded::Status::Complete: {
      require(has_header && before.size() >= announced_frame(before));
      const std::uint64_t frame = announced_frame(before);
      require(std::string_view{buffer} == std::string_view{before}.substr(frame));
      check_event(decoded.event, before[0], frame);
      break;
    }
    default:
      std::abort();  // no other status is documented
  }
  return decoded;
}

struct Outcome {
  std::vector<detail::Event> events;
  bool malformed = false;
  std::string left_over;
};

// Takes events off `buffer` until it wants more bytes or is refused.
void drain(std::string& buffer, Outcome& outcome) {
  for (;;) {
    Decoded decoded = checked_take(buffer);
    if (decoded.status == Decoded::Status::Incomplete) {
      return;
    }
    if (decoded.status == Decoded::Status::Malformed) {
      outcome.malformed = true;
      return;
    }
    outcome.events.push_back(std::move(decoded.event));
  }
}

Outcome decoded_whole(std::string_view stream) {
  Outcome outcome;
  std::string buffer{stream};
  drain(buffer, outcome);
  outcome.left_over = std::move(buffer);
  return outcome;
}

// Refused bytes void the stream: the dispatcher ends the worker and reads no more of it.
Outcome decoded_in_pieces(std::string_view stream, std::uint8_t seed) {
  Outcome outcome;
  std::string buffer;
  std::uint8_t state = seed;
  while (!stream.empty() && !outcome.malformed) {
    state = static_cast<std::uint8_t>(state * 73U + 41U);  // a full-period generator mod 256
    const std::size_t length = std::min<std::size_t>(1U + (state >> 3U), stream.size());
    buffer.append(stream.substr(0, length));
    stream.remove_prefix(length);
    drain(buffer, outcome);
  }
  outcome.left_over = std::move(buffer);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view stream{reinterpret_cast<const char*>(data + 1), size - 1};
  const Outcome whole = decoded_whole(stream);
  const Outcome pieces = decoded_in_pieces(stream, data[0]);
  require(whole.malformed == pieces.malformed && whole.left_over == pieces.left_over);
  require(whole.events.size() == pieces.events.size());
  for (std::size_t k = 0; k < whole.events.size(); ++k) {
    require(same_event(whole.events[k], pieces.events[k]));
  }
  return 0;
}
