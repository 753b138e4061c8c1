/*
 * Converts between bytes and hexadecimal text. decode_hex reads two digits per byte and fails with
 * a text naming the first bad digit and its zero-based position; encode_hex writes lower-case
 * digits.
 */
#include "support/hex.hpp"

#include <fmt/format.h>

namespace talvoren::support {
namespace {

// The decoder's texts, in one place.
namespace text {
constexpr std::string_view odd_length = "Odd number of digits";
constexpr std::string_view invalid_character = "Invalid character '{}' at position {}";
constexpr std::string_view invalid_byte = "Invalid character '\\x{:02x}' at position {}";
}  // namespace text

std::string invalid_character_text(char c, std::size_t position) {
  const auto byte = static_cast<unsigned char>(c);
  // Printable ASCII is shown as itself and any other byte as two hex digits, so byte 0x01 at
  // position 3 gives Invalid character '\x01' at position 3.
  if (byte >= 0x20 && byte < 0x7F) {
    return fmt::format(text::invalid_character, c, position);
  }
  return fmt::format(text::invalid_byte, byte, position);
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
  // Checked first so that text[i + 1] always exists inside the loop.
  if (text.size() % 2 != 0) {
    return failure(std::string(text::odd_length));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit_value(text[i]);
    if (high < 0) return failure(invalid_character_text(text[i], i));
    const int low = digit_value(text[i + 1]);
    if (low < 0) return failure(invalid_character_text(text[i + 1], i + 1));
    // "a7" gives 10 << 4 | 7 = 167.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::string encode_hex(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
  return out;
}

}  // namespace talvoren::support
