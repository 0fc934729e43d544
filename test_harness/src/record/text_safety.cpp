#include "text_safety.hpp"

#include <array>
#include <cstdint>

namespace quillmere_test_harness::detail {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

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

}  // namespace

std::string safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
        out += hex_escape('x', byte, 2);
      } else {
        out += static_cast<char>(byte);
      }
      text.remove_prefix(1);
      continue;
    }
    std::uint32_t code_point = 0;
    const std::size_t length = valid_sequence(text, code_point);
    if (length == 0) {
      out += REPLACEMENT;
      text.remove_prefix(1);
    } else if (code_point >= 0x80 && code_point <= 0x9F) {
      out += hex_escape('u', code_point, 4);  // C1 controls act on terminals too
      text.remove_prefix(length);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

std::string not_shown_note(std::uint64_t hidden) {
  return "\n[" + std::to_string(hidden) + " more bytes not shown]\n";
}

void cut_to_shown_limit(std::string& text) {
  if (text.size() > SHOWN_TEXT_LIMIT) {
    const std::size_t hidden = text.size() - SHOWN_TEXT_LIMIT;
    text.resize(SHOWN_TEXT_LIMIT);
    text += not_shown_note(hidden);
  }
}

}  // namespace quillmere_test_harness::detail
