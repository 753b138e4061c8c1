/*
 * Converts between bytes and padded base64 with the '+' and '/' alphabet. Decoding is strict: the
 * length must be a multiple of 4, '=' is allowed only as the last one or two characters, and any
 * nonzero leftover bits are rejected.
 */
#include "support/base64.hpp"

#include <array>

namespace talvoren::support {
namespace {

constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1, so an '=' anywhere other than the
// counted padding fails decoding.
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
    values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}

constexpr std::array<std::int8_t, 256> VALUES = make_values();

int value_of(char c) { return VALUES[static_cast<unsigned char>(c)]; }

}  // namespace

// Empty text passes the length check and gives an empty vector.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    std::size_t padding = 0;
    if (last) {
      if (text[group + 3] == '=') ++padding;
      // A second '=' is counted only after a first one, so text ending in "=A" finds '=' in the
      // values loop and fails.
      if (padding == 1 && text[group + 2] == '=') ++padding;
    }
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4 - padding; ++i) {
      const int value = value_of(text[group + i]);
      if (value < 0) {
        return std::nullopt;
      }
      // Each character adds 6 bits; four give 24 bits, which are split into three bytes by
      // shifting right 16, 8 and 0.
      bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    if (padding == 0) {
      bytes.push_back(static_cast<std::uint8_t>(bits >> 16));
      bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
      bytes.push_back(static_cast<std::uint8_t>(bits));
    } else if (padding == 1) {
      // 18 bits carry two bytes; the two low bits must be zero.
      if ((bits & 0x3) != 0) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(bits >> 10));
      bytes.push_back(static_cast<std::uint8_t>(bits >> 2));
    } else {
      // 12 bits carry one byte; the four low bits must be zero.
      if ((bits & 0xF) != 0) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(bits >> 4));
    }
  }
  return bytes;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Rounds up to whole groups of four; for example 4 bytes give (4 + 2) / 3 × 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t bits = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    text += ALPHABET[bits >> 18 & 0x3F];
    text += ALPHABET[bits >> 12 & 0x3F];
    text += ALPHABET[bits >> 6 & 0x3F];
    text += ALPHABET[bits & 0x3F];
  }
  // The 0, 1 or 2 bytes left after the full groups: one byte gives two characters and "==", and
  // two bytes give three characters and "=".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t bits = std::uint32_t{bytes[i]} << 16;
    text += ALPHABET[bits >> 18 & 0x3F];
    text += ALPHABET[bits >> 12 & 0x3F];
    text += "==";
  } else if (rest == 2) {
    const std::uint32_t bits = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
    text += ALPHABET[bits >> 18 & 0x3F];
    text += ALPHABET[bits >> 12 & 0x3F];
    text += ALPHABET[bits >> 6 & 0x3F];
    text += '=';
  }
  return text;
}

}  // namespace talvoren::support
