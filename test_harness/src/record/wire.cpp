/*
 * Frames the messages between the run and its workers. A command is a bare 32-bit index. Each
 * event is a kind byte, a 32-bit payload size and the payload, all integers little-endian. Writer
 * appends the fields and Reader takes them back in the same order. take_event takes whole events
 * off the front of a stream buffer one at a time. It answers Incomplete until a whole frame has
 * arrived, and Malformed, dropping the buffer, when the size is past MAX_PAYLOAD or the payload is
 * not exactly one event of its kind.
 */
#include "wire.hpp"

#include <optional>
#include <utility>

namespace quillmere_test_harness::detail {
namespace {

// One kind byte, then four size bytes.
constexpr std::size_t HEADER = 5;
// No honest event comes near it: the worker bounds what it sends as the reports do
// (report_bounds.hpp), a few MiB at most.
constexpr std::uint32_t MAX_PAYLOAD = 256U << 20U;

class Writer {
 public:
  void u8(std::uint8_t value) { out_ += static_cast<char>(value); }
  // Lowest byte first: 0x01020304 is written as 04 03 02 01.
  void u32(std::uint32_t value) {
    for (unsigned shift = 0; shift < 32; shift += 8) {
      u8(static_cast<std::uint8_t>(value >> shift));
    }
  }
  // Low half, then high half, so all eight bytes come out little-endian.
  void u64(std::uint64_t value) {
    u32(static_cast<std::uint32_t>(value));
    u32(static_cast<std::uint32_t>(value >> 32U));
  }
  // Size-prefixed with no terminator, so a text may hold any bytes, zero bytes included.
  void text(std::string_view value) {
    u32(static_cast<std::uint32_t>(value.size()));
    out_.append(value);
  }
  // The field order must match Reader::failure exactly; the equality's fields follow only when its
  // flag byte is 1.
  void failure(const Failure& failure) {
    u8(static_cast<std::uint8_t>(failure.kind));
    text(failure.message);
    text(failure.details);
    text(failure.file);
    u32(failure.line);
    u8(failure.equality ? 1 : 0);
    if (failure.equality) {
      text(failure.equality->expression);
      u64(failure.equality->left);
      u64(failure.equality->right);
    }
  }
  [[nodiscard]] std::string bytes() const { return out_; }
  // The payload is written as a text, so its size prefix is the header's size field; an empty
  // payload frames as five bytes, the kind and four zeros.
  std::string framed(EventKind kind) const {
    Writer frame;
    frame.u8(static_cast<std::uint8_t>(kind));
    frame.text(out_);
    return std::move(frame.out_);
  }

 private:
  std::string out_;
};

// Thrown by the reader at the first byte that cannot be part of an event.
struct Malformed {};

// Takes fields off the front of a view and throws Malformed when one runs short, so decode catches
// once instead of checking every field.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  std::uint8_t u8() {
    if (in_.empty()) {
      throw Malformed{};
    }
    const auto value = static_cast<std::uint8_t>(in_.front());
    in_.remove_prefix(1);
    return value;
  }
  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
      value |= static_cast<std::uint32_t>(u8()) << shift;
    }
    return value;
  }
  std::uint64_t u64() {
    const std::uint64_t low = u32();
    return low | (static_cast<std::uint64_t>(u32()) << 32U);
  }
  std::string text() {
    const std::uint32_t size = u32();
    // The size is checked against what is left before copying, so a false size cannot read past
    // the payload.
    if (size > in_.size()) {
      throw Malformed{};
    }
    std::string value{in_.substr(0, size)};
    in_.remove_prefix(size);
    return value;
  }
  Failure failure() {
    Failure failure{};
    const std::uint8_t kind = u8();
    // Kinds past LAST_FAILURE_KIND are refused, so the cast always names a listed kind.
    if (kind > static_cast<std::uint8_t>(LAST_FAILURE_KIND)) {
      throw Malformed{};
    }
    failure.kind = static_cast<FailureKind>(kind);
    failure.message = text();
    failure.details = text();
    failure.file = text();
    failure.line = u32();
    // Any byte other than 0 means an equality follows.
    if (u8() != 0) {
      FailedEquality equality;
      equality.expression = text();
      equality.left = u64();
      equality.right = u64();
      failure.equality = std::move(equality);
    }
    return failure;
  }
  [[nodiscard]] bool done() const { return in_.empty(); }

 private:
  std::string_view in_;
};

// The event of `kind` in `payload`, or nothing when the bytes are not one.
std::optional<Event> decode(EventKind kind, std::string_view payload) {
  Reader reader{payload};
  Event event{};
  event.kind = kind;
  try {
    switch (kind) {
      case EventKind::Note:
        event.result.failures.push_back(reader.failure());
        break;
      case EventKind::Exiting:
        event.text = reader.text();
        break;
      case EventKind::Finished: {
        event.index = reader.u32();
        event.result.checks_passed = reader.u64();
        const std::uint32_t failures = reader.u32();
        for (std::uint32_t k = 0; k < failures; ++k) {
          event.result.failures.push_back(reader.failure());
        }
        event.result.failures_not_shown = reader.u64();
        const std::uint32_t passed = reader.u32();
        for (std::uint32_t k = 0; k < passed; ++k) {
          event.result.passed_checks.push_back(reader.text());
        }
        event.result.passed_checks_not_shown = reader.u64();
        event.capture_ends.stdout_end = reader.u64();
        event.capture_ends.stderr_end = reader.u64();
        break;
      }
      case EventKind::CleanEnd:
        break;
      // A kind byte naming no event is refused.
      default:
        return std::nullopt;
    }
  } catch (const Malformed&) {
    return std::nullopt;
  }
  // Bytes left over make the payload more than one event, so it is refused.
  if (!reader.done()) {
    return std::nullopt;
  }
  return event;
}

}  // namespace

// A command has no frame: just the index's four bytes.
std::string encode_command(std::uint32_t index) {
  Writer writer;
  writer.u32(index);
  return writer.bytes();
}

// Reads only the first COMMAND_SIZE bytes; a shorter view makes Reader throw Malformed, which is
// not caught here.
std::uint32_t decode_command(std::string_view four_bytes) {
  return Reader{four_bytes.substr(0, COMMAND_SIZE)}.u32();
}

std::string encode_note(const Failure& failure) {
  Writer writer;
  writer.failure(failure);
  return writer.framed(EventKind::Note);
}

std::string encode_exiting(std::string_view how) {
  Writer writer;
  writer.text(how);
  return writer.framed(EventKind::Exiting);
}

// Counts are written as 32-bit numbers, and the field order must match decode's Finished case.
std::string encode_finished(std::uint32_t index, const TestResult& result, CaptureEnds ends) {
  Writer writer;
  writer.u32(index);
  writer.u64(result.checks_passed);
  writer.u32(static_cast<std::uint32_t>(result.failures.size()));
  for (const Failure& failure : result.failures) {
    writer.failure(failure);
  }
  writer.u64(result.failures_not_shown);
  writer.u32(static_cast<std::uint32_t>(result.passed_checks.size()));
  for (const std::string& check : result.passed_checks) {
    writer.text(check);
  }
  writer.u64(result.passed_checks_not_shown);
  writer.u64(ends.stdout_end);
  writer.u64(ends.stderr_end);
  return writer.framed(EventKind::Finished);
}

std::string encode_clean_end() {
  return Writer{}.framed(EventKind::CleanEnd);
}

Decoded take_event(std::string& buffer) {
  if (buffer.size() < HEADER) {
    return {Decoded::Status::Incomplete, {}};
  }
  // The size is checked before waiting for the payload, so a header claiming, say, 300 MiB is
  // refused at once rather than buffered.
  const std::uint32_t size = Reader{std::string_view{buffer}.substr(1, 4)}.u32();
  if (size > MAX_PAYLOAD) {
    buffer.clear();
    return {Decoded::Status::Malformed, {}};
  }
  if (buffer.size() < HEADER + size) {
    return {Decoded::Status::Incomplete, {}};
  }
  // The kind byte is taken raw; decode refuses any value it does not list.
  const auto kind = static_cast<EventKind>(buffer[0]);
  const std::string_view payload = std::string_view{buffer}.substr(HEADER, size);
  std::optional<Event> event = decode(kind, payload);
  if (!event) {
    // Frames cannot be found again after a bad one, so every byte buffered is dropped with it.
    buffer.clear();
    return {Decoded::Status::Malformed, {}};
  }
  // The frame is erased only once decoded, so a caller can call again until Incomplete to take
  // each buffered event.
  buffer.erase(0, HEADER + size);
  return {Decoded::Status::Complete, std::move(*event)};
}

}  // namespace quillmere_test_harness::detail
