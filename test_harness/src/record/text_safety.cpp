#include "text_safety.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace quillmere_test_harness::detail {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// How safe_text() writes one character of the text it is given.
enum class Form : std::uint8_t {
  Plain,        // as it is
  ByteEscape,   // "\x1b": C0 controls and DEL
  PointEscape,  // "\u0085": C1 controls, U+FFFE and U+FFFF
  Replaced,     // U+FFFD: a byte that starts no valid sequence
};

struct Unit {
  std::size_t length;  // bytes of the text it takes
  Form form;
  std::uint32_t value;  // the byte or the code point, when escaped

  // The bytes it takes in the safe text.
  [[nodiscard]] std::size_t shown() const {
    switch (form) {
      case Form::Plain:
        return length;
      case Form::ByteEscape:
        return 4;
      case Form::PointEscape:
        return 6;
      case Form::Replaced:
        return REPLACEMENT.size();
    }
    return length;
  }
};

std::string hex_escape(char prefix, std::uint32_t value, int digits) {
  constexpr std::array<char, 16> HEX{'0', '1', '2', '3', '4', '5', '6', '7',
                                     '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string out{'\\', prefix};
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += HEX[(value >> static_cast<unsigned>(shift)) & 0xFU];
  }
  return out;
}

// The length of the valid UTF-8 sequence at the start of `text` and its code point, or 0.
std::size_t valid_sequence(std::string_view text, std::uint32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1FU;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0FU;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07U;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0U) != 0x80U) {
      return 0;
    }
    code_point = (code_point << 6U) | (next & 0x3FU);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < minimum || code_point > 0x10FFFF || surrogate) {
    return 0;
  }
  return length;
}

// The first character of a text that is not empty, as safe_text() writes it.
Unit next_unit(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) {
    const bool control = (byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F;
    return {1, control ? Form::ByteEscape : Form::Plain, byte};
  }
  std::uint32_t code_point = 0;
  const std::size_t length = valid_sequence(text, code_point);
  if (length == 0) {
    return {1, Form::Replaced, byte};
  }
  // C1 controls act on terminals too; XML 1.0 allows neither U+FFFE nor U+FFFF.
  const bool escaped =
      (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0xFFFE || code_point == 0xFFFF;
  return {length, escaped ? Form::PointEscape : Form::Plain, code_point};
}

// The bytes of the longest start of `text`, in whole characters, whose safe text fits in
// `limit`.
std::size_t shown_start(std::string_view text, std::size_t limit) {
  std::size_t taken = 0;
  std::size_t shown = 0;
  while (taken < text.size()) {
    const Unit unit = next_unit(text.substr(taken));
    if (shown + unit.shown() > limit) {
      break;
    }
    shown += unit.shown();
    taken += unit.length;
  }
  return taken;
}

constexpr std::string_view NOTE_START = "\n[";
constexpr std::string_view NOTE_END = " more bytes not shown]\n";

// A text that ends in a note of bytes not shown: the text before the note, and its count.
struct Noted {
  std::string_view before;
  std::uint64_t hidden = 0;
};

Noted split_note(std::string_view text) {
  if (text.size() < NOTE_START.size() + 1 + NOTE_END.size() || !text.ends_with(NOTE_END)) {
    return {text, 0};
  }
  const std::string_view head = text.substr(0, text.size() - NOTE_END.size());
  std::size_t digits = 0;
  while (digits < head.size() && digits < 20 && head[head.size() - 1 - digits] >= '0' &&
         head[head.size() - 1 - digits] <= '9') {
    ++digits;
  }
  const std::string_view number = head.substr(head.size() - digits);
  const std::string_view before = head.substr(0, head.size() - digits);
  std::uint64_t hidden = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), hidden);
  if (digits == 0 || error != std::errc{} || end != number.data() + number.size() ||
      !before.ends_with(NOTE_START)) {
    return {text, 0};
  }
  return {before.substr(0, before.size() - NOTE_START.size()), hidden};
}

// How a cut to `limit` leaves `text`: whole, or its first `kept` bytes and the note.
struct Cut {
  bool needed;
  std::size_t kept;
  std::uint64_t hidden;
};

Cut cut_of(std::string_view text, std::size_t limit) {
  // A text cut before keeps its note when what stands before the note fits.
  const Noted noted = split_note(text);
  const std::size_t kept = shown_start(noted.before, limit);
  if (kept == noted.before.size()) {
    return {false, text.size(), 0};
  }
  return {true, kept, noted.before.size() - kept + noted.hidden};
}

}  // namespace

std::string safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Unit unit = next_unit(text);
    switch (unit.form) {
      case Form::Plain:
        out.append(text.substr(0, unit.length));
        break;
      case Form::ByteEscape:
        out += hex_escape('x', unit.value, 2);
        break;
      case Form::PointEscape:
        out += hex_escape('u', unit.value, 4);
        break;
      case Form::Replaced:
        out += REPLACEMENT;
        break;
    }
    text.remove_prefix(unit.length);
  }
  return out;
}

std::size_t shown_size(std::string_view text) {
  std::size_t shown = 0;
  while (!text.empty()) {
    const Unit unit = next_unit(text);
    shown += unit.shown();
    text.remove_prefix(unit.length);
  }
  return shown;
}

std::string not_shown_note(std::uint64_t hidden) {
  return std::string{NOTE_START} + std::to_string(hidden) + std::string{NOTE_END};
}

void cut_to_shown_limit(std::string& text, std::size_t limit) {
  const Cut cut = cut_of(text, limit);
  if (cut.needed) {
    text.resize(cut.kept);
    text += not_shown_note(cut.hidden);
  }
}

std::string shown_part(std::string_view text, std::size_t limit) {
  const Cut cut = cut_of(text, limit);
  if (!cut.needed) {
    return std::string{text};
  }
  std::string part;
  part.reserve(cut.kept + NOT_SHOWN_NOTE_MAX);
  part.append(text.substr(0, cut.kept));
  part += not_shown_note(cut.hidden);
  return part;
}

std::string shown_join(std::span<const std::string_view> parts, std::size_t limit) {
  // Past `limit` bytes, a text's safe text is past `limit` too: the rest is only counted.
  std::string joined;
  std::uint64_t skipped = 0;
  for (const std::string_view part : parts) {
    const std::size_t room = joined.size() <= limit ? limit + 1 - joined.size() : 0;
    const std::size_t taken = std::min(part.size(), room);
    joined.append(part.substr(0, taken));
    skipped += part.size() - taken;
  }
  if (skipped != 0) {
    joined += not_shown_note(skipped);
  }
  cut_to_shown_limit(joined, limit);
  return joined;
}

}  // namespace quillmere_test_harness::detail
